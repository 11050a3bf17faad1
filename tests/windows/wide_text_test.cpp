// Unit tests of the text conversions behind the Windows seam (wide_text.h).
// GoogleTest is built for the native programs only, so this is a plain
// program: it prints every failed check and ends with status 1 when any
// failed. The whole-program tests run it under Wine (test_windows_text.py).
//
// The CP932 bytes are written as escapes, so that each case shows its bytes
// whatever the compiler's execution character set makes of a literal.

#include "wide_text.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <windows.h>

namespace {

using namespace std::literals;

int failed_checks = 0;

std::string shown(std::string_view bytes) {
    std::string text;
    char unit[4];
    for (const char byte : bytes) {
        std::snprintf(unit, sizeof unit, " %02X", static_cast<unsigned char>(byte));
        text += unit;
    }
    return "[" + text + " ]";
}

std::string shown(std::wstring_view wide) {
    std::string text;
    char unit[8];
    for (const wchar_t character : wide) {
        if (character >= 0x20 && character < 0x7F) {
            text.push_back(static_cast<char>(character));
        } else {
            std::snprintf(unit, sizeof unit, "<%04X>", static_cast<unsigned>(character));
            text += unit;
        }
    }
    return "\"" + text + "\"";
}

template <typename Value>
void expect_equal(const char* case_name, const char* what, const Value& got,
                  const Value& expected) {
    if (got != expected) {
        ++failed_checks;
        std::printf("FAILED %s: %s is %s, expected %s\n", case_name, what, shown(got).c_str(),
                    shown(expected).c_str());
    }
}

void expect_whole(const char* case_name, const char* what, bool whole, bool expected) {
    if (whole != expected) {
        ++failed_checks;
        std::printf("FAILED %s: %s is %s\n", case_name, what,
                    expected ? "not whole" : "whole, expected not whole");
    }
}

struct conversion_case {
    const char* name;
    std::string_view cp932;
    std::wstring_view wide;
};

// Characters that go to UTF-16 and come back as the same bytes.
const conversion_case round_trips[] = {
    {"ascii", "A~/:.z"sv, L"A~/:.z"sv},
    // 5C stays the backslash, 7E the tilde: no yen sign, no overline.
    {"backslash", "a\\b"sv, L"a\\b"sv},
    {"control-bytes", "\t\r\n\x1a"sv, L"\t\r\n\x1a"sv},
    {"half-width-katakana", "\xA1\xB1\xDF"sv, L"\uFF61\uFF71\uFF9F"sv},
    {"jis-symbols-and-kana", "\x81\x40\x82\xA0\x81\x60\x81\x46\x81\x5F"sv,
     L"\u3000\u3042\uFF5E\uFF1A\uFF3C"sv},
    // ソ, 表 and 能: their second byte is 5C, the byte of the backslash.
    {"second-byte-5c", "\x83\x5C\\\x95\x5C\\\x94\x5C"sv, L"\u30BD\\\u8868\\\u80FD"sv},
    {"jis-level-1", "\x88\x9F\x8A\xE7\x98\x72"sv, L"\u4E9C\u9854\u8155"sv},
    {"jis-level-2", "\x98\x9F\xEA\xA4"sv, L"\u5F0C\u7199"sv},
    {"nec-row-13", "\x87\x40\x87\x54\x87\x5F\x87\x82"sv, L"\u2460\u2160\u3349\u2116"sv},
    // 纊 at FA 5C: an IBM extension whose second byte is 5C.
    {"ibm-extensions", "\xFA\x40\xFA\x5C\xFC\x4B"sv, L"\u2170\u7E8A\u9ED1"sv},
    {"user-defined-area", "\xF0\x40\xF9\xFC"sv, L"\uE000\uE757"sv},
    {"mixed-path", "\x83\x66\x83\x58\x83\x4E\x83\x67\x83\x62\x83\x76\\kao\xB1.bmp"sv,
     L"\u30C7\u30B9\u30AF\u30C8\u30C3\u30D7\\kao\uFF71.bmp"sv},
};

struct one_way_case {
    const char* name;
    std::string_view cp932;
    std::wstring_view wide;
    // What the character converts back to: the code page's one form of it.
    std::string_view back;
};

// Characters that CP932 has twice: both forms read as the same character,
// which is written back in the form the code page prefers.
const one_way_case duplicates[] = {
    {"nec-selected-ibm-extension", "\xED\x40"sv, L"\u7E8A"sv, "\xFA\x5C"sv},
    {"nec-selected-small-numeral", "\xEE\xEF"sv, L"\u2170"sv, "\xFA\x40"sv},
    {"nec-row-13-because", "\x87\x9A"sv, L"\u2235"sv, "\x81\xE6"sv},
    {"nec-row-13-nearly-equal", "\x87\x90"sv, L"\u2252"sv, "\x81\xE0"sv},
    {"ibm-not-sign", "\xEE\xF9"sv, L"\uFFE2"sv, "\x81\xCA"sv},
};

// Bytes that are no CP932 character: each stands as U+30FB.
const conversion_case invalid_bytes[] = {
    {"lead-byte-at-end", "a\x81"sv, L"a\u30FB"sv},
    {"lead-byte-before-space", "\x81 b"sv, L"\u30FB b"sv},
    {"lead-byte-before-7f", "\x81\x7F"sv, L"\u30FB\x7F"sv},
    {"lead-byte-before-fd", "\x81\xFD"sv, L"\u30FB\u30FB"sv},
    {"unassigned-row", "\x85\x40"sv, L"\u30FB"sv},
    {"unassigned-in-level-2", "\xEA\xA5"sv, L"\u30FB"sv},
    {"past-ibm-extensions", "\xFC\x4C"sv, L"\u30FB"sv},
    {"unused-single-bytes", "\x80\xA0\xFD\xFE\xFF"sv, L"\u30FB\u30FB\u30FB\u30FB\u30FB"sv},
};

struct no_form_case {
    const char* name;
    std::wstring_view wide;
    std::string_view cp932;
};

// Characters with no CP932 form of their own become '?'.
const no_form_case no_forms[] = {
    // The code page's best fit would make these e and a backslash.
    {"e-acute", L"kao\u00E9.bmp"sv, "kao?.bmp"sv},
    {"yen-sign", L"a\u00A5b"sv, "a?b"sv},
    {"wave-dash", L"\u301C"sv, "?"sv},
    {"double-vertical-line", L"\u2016"sv, "?"sv},
    {"surrogate-pair", L"\U0001F600x"sv, "?x"sv},
    {"lone-first-half", L"\xD83Dx"sv, "?x"sv},
    {"lone-second-half", L"\xDE00"sv, "?"sv},
    // The code page writes these as the unused single bytes A0 and 80.
    {"private-use-f8f0", L"\uF8F0"sv, "?"sv},
    {"c1-control", L"\u0080"sv, "?"sv},
    {"in-japanese-name", L"\u9854\u00E9"sv, "\x8A\xE7?"sv},
};

void test_round_trips() {
    for (const conversion_case& c : round_trips) {
        const wide_text wide = wide_from_cp932(c.cp932);
        expect_equal(c.name, "UTF-16", wide.text, std::wstring(c.wide));
        expect_whole(c.name, "UTF-16", wide.whole, true);
        const cp932_text back = cp932_from_wide(c.wide);
        expect_equal(c.name, "CP932", back.text, std::string(c.cp932));
        expect_whole(c.name, "CP932", back.whole, true);
    }
}

void test_duplicates() {
    for (const one_way_case& c : duplicates) {
        const wide_text wide = wide_from_cp932(c.cp932);
        expect_equal(c.name, "UTF-16", wide.text, std::wstring(c.wide));
        expect_whole(c.name, "UTF-16", wide.whole, true);
        const cp932_text back = cp932_from_wide(c.wide);
        expect_equal(c.name, "CP932", back.text, std::string(c.back));
        expect_whole(c.name, "CP932", back.whole, true);
    }
}

void test_invalid_bytes() {
    for (const conversion_case& c : invalid_bytes) {
        const wide_text wide = wide_from_cp932(c.cp932);
        expect_equal(c.name, "UTF-16", wide.text, std::wstring(c.wide));
        expect_whole(c.name, "UTF-16", wide.whole, false);
    }
}

void test_characters_without_cp932_form() {
    for (const no_form_case& c : no_forms) {
        const cp932_text narrow = cp932_from_wide(c.wide);
        expect_equal(c.name, "CP932", narrow.text, std::string(c.cp932));
        expect_whole(c.name, "CP932", narrow.whole, false);
    }
}

// Every CP932 character that converts comes back from its UTF-16 form as a
// character that converts to the same UTF-16 again.
void test_every_cp932_character() {
    const auto check = [](const std::string& bytes) {
        const wide_text wide = wide_from_cp932(bytes);
        if (!wide.whole) {
            return;
        }
        const cp932_text back = cp932_from_wide(wide.text);
        const std::string name = "character" + shown(bytes);
        expect_whole(name.c_str(), "CP932", back.whole, true);
        expect_equal(name.c_str(), "UTF-16 again", wide_from_cp932(back.text).text, wide.text);
    };
    for (int first = 0; first <= 0xFF; ++first) {
        check(std::string(1, static_cast<char>(first)));
        for (int second = 0x40; second <= 0xFC; ++second) {
            check(std::string{static_cast<char>(first), static_cast<char>(second)});
        }
    }
}

// Every UTF-16 character (surrogates aside) that has a CP932 form is exactly
// that character again when the form is read back: no look-alike ever
// passes for a CP932 form.
void test_every_utf16_character() {
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            continue;
        }
        const std::wstring character(1, static_cast<wchar_t>(unit));
        const cp932_text narrow = cp932_from_wide(character);
        if (!narrow.whole) {
            expect_equal("utf-16 without form", "CP932", narrow.text, "?"s);
            continue;
        }
        const wide_text back = wide_from_cp932(narrow.text);
        const std::string name = "utf-16" + shown(character);
        expect_whole(name.c_str(), "UTF-16 again", back.whole, true);
        expect_equal(name.c_str(), "UTF-16 again", back.text, character);
    }
}

void test_console_text() {
    const conversion_case cases[] = {
        {"line-feed", "a\nb\n"sv, L"a\r\nb\r\n"sv},
        {"lone-carriage-return", "file ..........    \rfile  oo"sv,
         L"file ..........    \rfile  oo"sv},
        // As a text-mode stream writes it: the carriage return stays too.
        {"carriage-return-line-feed", "x\r\n"sv, L"x\r\r\n"sv},
        {"japanese", "\x8A\xAE\x97\xB9.\n"sv, L"\u5B8C\u4E86.\r\n"sv},
        {"second-byte-5c-path", "\x83\x5C\\kao000.bmp ok \r"sv, L"\u30BD\\kao000.bmp ok \r"sv},
        {"invalid-byte", "\x81\n"sv, L"\u30FB\r\n"sv},
    };
    for (const conversion_case& c : cases) {
        expect_equal(c.name, "console text", console_wide_text(c.cp932), std::wstring(c.wide));
    }
}

void test_paths_for_wide_functions() {
    // Absolute paths of 247 and 248 characters: "C:\\", the folder, "\\a".
    const std::wstring under_limit = L"C:\\" + std::wstring(classic_path_limit - 6, L'x') + L"\\a";
    const std::wstring at_limit = L"C:\\" + std::wstring(classic_path_limit - 5, L'x') + L"\\a";
    const std::wstring folder(classic_path_limit, L'x');
    // With the prefix \\?\, 32766 and 32767 characters; a network path gains
    // the four of \\?\UNC and loses one backslash.
    const std::wstring longest = L"C:\\" + std::wstring(longest_wide_function_path - 7, L'x');
    const std::wstring too_long = longest + L"x";
    const std::wstring longest_network =
        L"\\\\server\\s\\" + std::wstring(longest_wide_function_path - 17, L'x');
    struct path_case {
        const char* name;
        std::wstring path;
        std::wstring absolute;
        std::optional<std::wstring> expected;
    };
    const path_case cases[] = {
        {"short-relative", L"KAO_BMP", L"C:\\game\\KAO_BMP", L"KAO_BMP"},
        {"just-under-limit", L"a", under_limit, L"a"},
        {"at-limit", L"a", at_limit, L"\\\\?\\" + at_limit},
        {"long-relative", L"sub\\" + folder, L"D:\\games\\sub\\" + folder,
         L"\\\\?\\D:\\games\\sub\\" + folder},
        {"long-network-path", L"\\\\server\\share\\" + folder, L"\\\\server\\share\\" + folder,
         L"\\\\?\\UNC\\server\\share\\" + folder},
        {"long-already-extended", L"\\\\?\\C:\\" + folder, L"\\\\?\\C:\\" + folder,
         L"\\\\?\\C:\\" + folder},
        {"longest-the-system-takes", L"a", longest, L"\\\\?\\" + longest},
        {"one-unit-too-long", L"a", too_long, std::nullopt},
        {"longest-network-path", L"a", longest_network, L"\\\\?\\UNC" + longest_network.substr(1)},
        {"network-path-one-unit-too-long", L"a", longest_network + L"x", std::nullopt},
        {"already-extended-too-long", L"a", L"\\\\?\\" + too_long, std::nullopt},
    };
    for (const path_case& c : cases) {
        const std::optional<std::wstring> got = wide_function_path(c.path, c.absolute);
        if (got.has_value() != c.expected.has_value()) {
            ++failed_checks;
            std::printf("FAILED %s: path %s\n", c.name, got ? "given" : "refused");
        } else if (got) {
            expect_equal(c.name, "path", *got, *c.expected);
        }
    }
}

} // namespace

int main() {
    // The conversions never depend on these; the tests that run this program
    // under several system locales check that the locale took effect.
    std::printf("ANSI code page %u, OEM code page %u\n", GetACP(), GetOEMCP());
    test_round_trips();
    test_duplicates();
    test_invalid_bytes();
    test_characters_without_cp932_form();
    test_every_cp932_character();
    test_every_utf16_character();
    test_console_text();
    test_paths_for_wide_functions();
    std::printf("%d failed checks\n", failed_checks);
    return failed_checks == 0 ? 0 : 1;
}
