#include "utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

struct length_case {
    const char* what;
    std::string text;
    // The length found at each character's start, in order; a byte that
    // begins no valid character is a character of length 1.
    std::vector<std::size_t> lengths;
};

TEST(Utf8CharacterLength, ValidFormsAndEveryByteThatBeginsNone) {
    const std::vector<length_case> cases = {
        // Valid characters of every length, at both ends of their ranges.
        {"ASCII", "a", {1}},
        {"NUL", std::string(1, '\0'), {1}},
        {"DEL", "\x7f", {1}},
        {"U+0080", "\xc2\x80", {2}},
        {"U+07FF", "\xdf\xbf", {2}},
        {"U+0800", "\xe0\xa0\x80", {3}},
        {"U+9854", "\xe9\xa1\x94", {3}},
        {"U+D7FF, the last before the surrogates", "\xed\x9f\xbf", {3}},
        {"U+E000, the first after the surrogates", "\xee\x80\x80", {3}},
        {"U+FFFF", "\xef\xbf\xbf", {3}},
        {"U+10000", "\xf0\x90\x80\x80", {4}},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", {4}},
        {"one of each length", "a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80", {1, 2, 3, 4}},
        // Overlong forms: the lead byte alone is a character, and so is each
        // continuation byte after it.
        {"overlong '/' in two bytes", "\xc0\xaf", {1, 1}},
        {"overlong U+007F in two bytes", "\xc1\xbf", {1, 1}},
        {"overlong U+07FF in three bytes", "\xe0\x9f\xbf", {1, 1, 1}},
        {"overlong U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", {1, 1, 1, 1}},
        // Surrogates.
        {"U+D800", "\xed\xa0\x80", {1, 1, 1}},
        {"U+DFFF", "\xed\xbf\xbf", {1, 1, 1}},
        // Beyond U+10FFFF, and the bytes that never occur.
        {"U+110000", "\xf4\x90\x80\x80", {1, 1, 1, 1}},
        {"lead F5", "\xf5\x80\x80\x80", {1, 1, 1, 1}},
        {"lead FF", "\xff", {1}},
        {"lead FE", "\xfe\x80", {1, 1}},
        // Sequences cut short, at the end of the text or by another byte.
        {"two-byte lead at the end", "\xc3", {1}},
        {"three-byte lead and one continuation at the end", "\xe3\x81", {1, 1}},
        {"four-byte lead and two continuations at the end", "\xf0\x9f\x98", {1, 1, 1}},
        {"three-byte sequence cut by ASCII",
         "\xe3\x81"
         "a",
         {1, 1, 1}},
        {"four-byte sequence cut by a lead byte", "\xf0\x9f\x98\xe3\x81\x82", {1, 1, 1, 3}},
        {"two-byte sequence cut by a backslash", "\xc3\\", {1, 1}},
        // Continuation bytes with no lead byte.
        {"lone continuation", "\x80", {1}},
        {"five continuations", "\x80\x81\xbf\xa0\x9f", {1, 1, 1, 1, 1}},
        {"continuation after a whole character", "\xc3\xa9\xa9", {2, 1}},
    };
    for (const length_case& c : cases) {
        std::vector<std::size_t> lengths;
        for (std::size_t position = 0; position < c.text.size(); position += lengths.back()) {
            lengths.push_back(utf8_character_length(c.text, position));
        }
        EXPECT_EQ(lengths, c.lengths) << c.what;
        EXPECT_EQ(count_utf8_characters(c.text), c.lengths.size()) << c.what;
    }
}

struct count_case {
    const char* what;
    std::string text;
    std::size_t characters;
};

TEST(CountUtf8Characters, CountsCharactersAndInvalidBytes) {
    const std::vector<count_case> cases = {
        {"empty", "", 0},
        {"ASCII", "kao001", 6},
        {"Japanese", "\xe9\xa1\x94\xe3\x81\x82\xe6\x97\xa5", 3},
        {"CP932 bytes", "\x83\x5c\x95\x5c", 4},
        {"a character in the middle", "a\xe9\xa1\x94z", 3},
        // Not only whether a byte is a continuation byte: five of them in a
        // row are five characters.
        {"five continuation bytes", "\x80\x80\x80\x80\x80", 5},
    };
    for (const count_case& c : cases) {
        EXPECT_EQ(count_utf8_characters(c.text), c.characters) << c.what;
    }
}

} // namespace
