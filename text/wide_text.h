#pragma once
// Program text (CP932 bytes) as the UTF-16 text that the wide Windows
// functions take, and back: the console's wide-character output and input,
// and every path. The conversion is always code page 932, whatever code pages
// the system has, so the programs behave the same on every Windows language.
// Windows only; the Windows side of the platform seam is its one user.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct wide_text {
    std::wstring text;
    // False when some bytes were no CP932 character.
    bool whole = true;
};

// Converts CP932 text character by character. A character is a single byte,
// or a lead byte (81-9F, E0-FC) with a valid second byte (40-7E, 80-FC) after
// it. It is valid when code page 932 gives it a character; the single bytes
// 80, A0 and FD-FF, which Shift-JIS leaves unused, are never valid. Each
// character that is not valid stands in text as U+30FB (the code page's own
// stand-in, as a Japanese console shows it), and whole is false.
wide_text wide_from_cp932(std::string_view bytes);

struct cp932_text {
    std::string text;
    // False when some character had no CP932 form.
    bool whole = true;
};

// Converts UTF-16 text character by character. Only an exact CP932 form
// counts: one that wide_from_cp932 turns back into the same character, never a
// look-alike (e for é, or the backslash for ¥). A character without one,
// and every surrogate (CP932 has no character beyond the BMP), becomes '?',
// which no Windows file name holds; whole is then false.
cp932_text cp932_from_wide(std::wstring_view text);

// Console text: the characters of the CP932 bytes, each line feed as CR LF
// as a text-mode stream writes it; a lone CR stays a lone CR.
std::wstring console_wide_text(std::string_view bytes);

// The classic limit of the file functions, in characters of the absolute
// path: creating a directory leaves room for an 8.3 name within MAX_PATH (260).
inline constexpr std::size_t classic_path_limit = 248;

// The longest path that the wide file functions take, in UTF-16 units with
// the extended-length prefix: 32767 with the terminating null. The system
// keeps a path's length in 16 bits of bytes; a longer one would be cut short
// to some other path on its way to the file system.
inline constexpr std::size_t longest_wide_function_path = 32766;

// What the wide file functions are given for a path, given also its absolute
// form: the path itself while the absolute form stays under the classic
// limit, so that short paths behave as they always have; beyond it, the
// absolute form with the extended-length prefix \\?\ (\\?\UNC\ for a network
// path), which has no such limit. Nothing when that is longer than
// longest_wide_function_path.
std::optional<std::wstring> wide_function_path(const std::wstring& path,
                                               const std::wstring& absolute_path);
