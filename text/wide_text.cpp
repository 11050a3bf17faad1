/*
 * Converts between CP932 bytes and UTF-16 one character at a time, always with code page 932.
 * character_length splits the bytes into characters. wide_character and cp932_character convert a
 * single character each, screening bytes before the code page sees them and accepting a narrow
 * form only when it reads back to the same character. wide_from_cp932 and cp932_from_wide put
 * U+30FB or '?' in place of failures and clear whole. console_wide_text adds a CR before each line
 * feed, and wide_function_path picks the plain path or the extended-length one.
 */
#include "wide_text.h"

#include "cp932.h"

#include <windows.h>

namespace {

constexpr UINT cp932 = 932;
constexpr wchar_t cp932_stand_in = 0x30FB;
constexpr char no_cp932_form = '?';

bool is_unused_single_byte(unsigned char byte) {
    return byte == 0x80 || byte == 0xA0 || byte >= 0xFD;
}

bool is_surrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// The number of bytes of the CP932 character that starts at the position.
std::size_t character_length(std::string_view bytes, std::size_t position) {
    // A lead byte at the end, or one followed by a byte outside the trail range (such as 81 20),
    // is a character of its own; the next byte then starts the next character.
    if (position + 1 < bytes.size() &&
        is_cp932_lead_byte(static_cast<unsigned char>(bytes[position])) &&
        is_cp932_trail_byte(static_cast<unsigned char>(bytes[position + 1]))) {
        return 2;
    }
    return 1;
}

// The UTF-16 character of one CP932 character; false when code page 932 has
// none for it.
bool wide_character(std::string_view character, wchar_t& wide) {
    const auto first = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) {
        if (first < 0x80) {
            // Code page 932 keeps ASCII as it is, 0x5C and 0x7E included.
            wide = static_cast<wchar_t>(first);
            return true;
        }
        // These are refused before the code page sees them, so a lone lead byte or an unused byte
        // always counts as invalid.
        if (is_cp932_lead_byte(first) || is_unused_single_byte(first)) {
            return false;
        }
    }
    wchar_t converted[2] = {};
    // MB_ERR_INVALID_CHARS makes the call fail rather than give a default character, so an
    // unassigned pair such as 85 40 returns 0 and is refused.
    const int count = MultiByteToWideChar(cp932, MB_ERR_INVALID_CHARS, character.data(),
                                          static_cast<int>(character.size()), converted, 2);
    if (count != 1) {
        return false;
    }
    wide = converted[0];
    return true;
}

// The exact CP932 form of one UTF-16 character (no surrogate); empty when it
// has none.
std::string cp932_character(wchar_t wide) {
    if (wide < 0x80) {
        return std::string(1, static_cast<char>(wide));
    }
    char converted[2] = {};
    BOOL stood_in = FALSE;
    // Without WC_NO_BEST_FIT_CHARS the code page puts look-alikes in: e for é,
    // and even the backslash, a separator, for ¥.
    const int count = WideCharToMultiByte(cp932, WC_NO_BEST_FIT_CHARS, &wide, 1, converted,
                                          sizeof converted, nullptr, &stood_in);
    // stood_in is set when the code page used its default character for lack of a form.
    if (count <= 0 || stood_in != FALSE) {
        return std::string();
    }
    std::string form(converted, static_cast<std::size_t>(count));
    wchar_t back = 0;
    // Reading the form back catches forms the code page writes that are not CP932 characters:
    // U+F8F0 comes out as the single byte A0, which wide_character refuses, so it gets no form.
    if (character_length(form, 0) != form.size() || !wide_character(form, back) || back != wide) {
        return std::string();
    }
    return form;
}

} // namespace

wide_text wide_from_cp932(std::string_view bytes) {
    wide_text result;
    result.text.reserve(bytes.size());
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t length = character_length(bytes, position);
        wchar_t wide = 0;
        if (wide_character(bytes.substr(position, length), wide)) {
            result.text.push_back(wide);
        } else {
            result.text.push_back(cp932_stand_in);
            result.whole = false;
        }
        position += length;
    }
    return result;
}

cp932_text cp932_from_wide(std::wstring_view text) {
    cp932_text result;
    // Two bytes per unit is enough for any result, because each unit gives at most a two-byte form
    // or one '?'.
    result.text.reserve(text.size() * 2);
    std::size_t position = 0;
    while (position < text.size()) {
        const wchar_t wide = text[position];
        std::size_t length = 1;
        std::string form;
        if (is_surrogate(wide)) {
            // A pair is one character, and has no CP932 form either.
            if (wide <= 0xDBFF && position + 1 < text.size() && text[position + 1] >= 0xDC00 &&
                text[position + 1] <= 0xDFFF) {
                length = 2;
            }
        } else {
            form = cp932_character(wide);
        }
        if (form.empty()) {
            result.text.push_back(no_cp932_form);
            result.whole = false;
        } else {
            result.text += form;
        }
        position += length;
    }
    return result;
}

std::wstring console_wide_text(std::string_view bytes) {
    const std::wstring characters = wide_from_cp932(bytes).text;
    std::wstring text;
    text.reserve(characters.size() + characters.size() / 8);
    for (const wchar_t character : characters) {
        // An existing CR before the LF is kept, so "x\r\n" becomes x CR CR LF.
        if (character == L'\n') {
            text.push_back(L'\r');
        }
        text.push_back(character);
    }
    return text;
}

namespace {

std::wstring extended_length_path(const std::wstring& path, const std::wstring& absolute_path) {
    // For example, an absolute path of 247 characters keeps the plain path, while one of 248 takes
    // the prefix.
    if (absolute_path.size() < classic_path_limit) {
        return path;
    }
    const std::wstring extended = L"\\\\?\\";
    // Paths that already carry \\?\, and device paths under \\.\, are used as they are.
    if (absolute_path.starts_with(extended) || absolute_path.starts_with(L"\\\\.\\")) {
        return absolute_path;
    }
    if (absolute_path.starts_with(L"\\\\")) {
        // \\server\share\... becomes \\?\UNC\server\share\...
        return extended + L"UNC" + absolute_path.substr(1);
    }
    return extended + absolute_path;
}

} // namespace

std::optional<std::wstring> wide_function_path(const std::wstring& path,
                                               const std::wstring& absolute_path) {
    std::wstring given = extended_length_path(path, absolute_path);
    if (given.size() > longest_wide_function_path) {
        return std::nullopt;
    }
    return given;
}
