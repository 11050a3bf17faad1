#pragma once
// The byte rules of UTF-8 text, as file names on POSIX are encoded.

#include <cstddef>
#include <string>

// The length of the valid UTF-8 character that starts at the position (RFC
// 3629: no overlong forms, no surrogates, nothing above U+10FFFF), or 1 when
// the byte there begins no valid character.
std::size_t utf8_character_length(const std::string& text, std::size_t position);

// The number of characters in UTF-8 text; a byte that begins no valid
// character counts as one character.
std::size_t count_utf8_characters(const std::string& text);
