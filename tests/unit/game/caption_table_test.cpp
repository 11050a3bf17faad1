/*
 * Checks the face caption tables: the CP932 table against known captions at named faces, numbered
 * runs of new-officer captions, and limits on byte and character length. It also checks that a
 * UTF-8 table mirrors the CP932 one character for character. A local CP932 splitter supplies the
 * character boundaries that the length and UTF-8 checks rely on. Faces are plain indices into both
 * tables, bounded by caption_count.
 */
#include "caption_table.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Splits CP932 text into its characters; an empty result means the text is
// not proper CP932 (a lone or misplaced second byte, a control byte, a lead
// byte without a valid second byte).
std::vector<std::string> cp932_characters(const std::string& text) {
    // Walks the bytes in turn. A lead byte takes the next byte as a two-byte character, and
    // printable ASCII or half-width katakana takes one byte. Any other byte abandons the whole
    // split, so a partial result is never returned.
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        if (lead) {
            // A lead byte at the very end has no second byte, so the text is rejected rather than
            // split short.
            if (i + 1 >= text.size()) {
                return {};
            }
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if (!((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFC))) {
                return {};
            }
            characters.push_back(text.substr(i, 2));
            i += 2;
        } else if ((byte >= 0x20 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xDF)) {
            characters.push_back(text.substr(i, 1));
            i += 1;
        } else {
            return {};
        }
    }
    return characters;
}

// Gives two ASCII digits with a leading zero for numbers 0 to 99: 7 gives "07" and 38 gives "38".
std::string two_digits(int number) {
    return std::string(1, static_cast<char>('0' + number / 10)) +
           static_cast<char>('0' + number % 10);
}

struct caption_case {
    int face;
    std::string caption;
};

TEST(CaptionTable, NamedFacesOfThePkEdition) {
    const std::vector<caption_case> cases = {
        {520, "新武将00"}, {589, "新武将69"}, {590, "新武将00"}, {619, "新武将29"},
        {620, "虎"},       {623, "民：男性"}, {624, "民：女性"}, {628, "民：男性"},
        {629, "武官"},     {633, "女性"},     {643, "民：商人"}, {644, "民：釣り人"},
        {645, "隠士"},     {646, "隠士"},     {647, "隠士"},     {648, "武将"},
        {649, "新武将70"}, {668, "新武将89"}, {669, "新武将30"}, {677, "新武将38"},
    };
    // Wrapping in std::string compares the table's C strings by content, not by pointer.
    for (const caption_case& c : cases) {
        EXPECT_EQ(std::string(caption_table[c.face]), c.caption) << "face " << c.face;
    }
}

TEST(CaptionTable, FolkCaptionsUseTheFullWidthColon) {
    // 民 96 AF, full-width colon 81 46, 男 92 6A, 性 90 AB.
    EXPECT_EQ(std::string(caption_table[623]), "\x96\xaf\x81\x46\x92\x6a\x90\xab");
    // Each listed folk face must begin with the same four prefix bytes, whatever follows them.
    for (const int face : {623, 624, 625, 626, 627, 628, 640, 641, 642, 643, 644}) {
        EXPECT_EQ(std::string(caption_table[face]).substr(0, 4), "\x96\xaf\x81\x46")
            << "face " << face;
    }
}

struct numbered_range {
    int first_face;
    int last_face;
    int first_number;
};

TEST(CaptionTable, NewOfficersCountUpByOne) {
    // Each run numbers its captions from first_number upward. Face 600 lies in the second run: 600
    // - 590 + 0 = 10, so its caption is the prefix followed by "10". Numbers repeat across runs,
    // e.g. 00 at both 520 and 590.
    const std::vector<numbered_range> ranges = {
        {520, 589, 0},
        {590, 619, 0},
        {649, 668, 70},
        {669, 677, 30},
    };
    // 新武将 as CP932 bytes.
    const std::string prefix = "\x90\x56\x95\x90\x8f\xab";
    for (const numbered_range& r : ranges) {
        for (int face = r.first_face; face <= r.last_face; ++face) {
            EXPECT_EQ(std::string(caption_table[face]),
                      prefix + two_digits(r.first_number + face - r.first_face))
                << "face " << face;
        }
    }
}

TEST(CaptionTable, EveryCaptionIsShortProperCp932Text) {
    for (int face = 0; face < caption_count; ++face) {
        // ASSERT ends the test at the first null entry, before a std::string would be built from
        // it.
        ASSERT_NE(caption_table[face], nullptr) << "face " << face;
        const std::string caption = caption_table[face];
        EXPECT_GE(caption.size(), 2u) << "face " << face;
        EXPECT_LE(caption.size(), 10u) << "face " << face;
        // An empty split stands for both empty text and improper CP932, and either one fails the
        // lower bound below.
        const std::vector<std::string> characters = cp932_characters(caption);
        EXPECT_GE(characters.size(), 1u) << "face " << face << " is not CP932";
        EXPECT_LE(characters.size(), 5u) << "face " << face;
    }
}

// The UTF-8 table is the same list: each caption has as many characters,
// its ASCII ones the same bytes, and the 3-byte form of the Japanese ones.
TEST(CaptionTable, Utf8TableHoldsTheSameCaptions) {
    for (int face = 0; face < caption_count; ++face) {
        ASSERT_NE(caption_table_utf8[face], nullptr) << "face " << face;
        const std::string utf8 = reinterpret_cast<const char*>(caption_table_utf8[face]);
        const std::vector<std::string> characters = cp932_characters(caption_table[face]);
        EXPECT_EQ(count_utf8_characters(utf8), characters.size()) << "face " << face;
        // Walks both captions in step. Each CP932 character is paired with the UTF-8 character at
        // the same place, and at moves on by that character's UTF-8 length.
        std::size_t at = 0;
        for (const std::string& character : characters) {
            const std::size_t length = utf8_character_length(utf8, at);
            if (character.size() == 1) {
                EXPECT_EQ(utf8.substr(at, length), character) << "face " << face;
            } else {
                EXPECT_EQ(length, 3u) << "face " << face;
            }
            at += length;
        }
    }
    // Spot checks of the actual text at two faces, since the loop compares only lengths and ASCII
    // bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(caption_table_utf8[5])),
              reinterpret_cast<const char*>(u8"于禁"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(caption_table_utf8[620])),
              reinterpret_cast<const char*>(u8"虎"));
}

TEST(CaptionTable, OnePersonNameStandsAtTwoFaces) {
    std::map<std::string, std::vector<int>> faces_by_name;
    const std::vector<std::pair<int, int>> person_ranges = {{0, 519}, {621, 622}, {634, 639}};
    for (const auto& [first, last] : person_ranges) {
        for (int face = first; face <= last; ++face) {
            // Keys are the CP932 captions, so identical byte strings gather their faces in one
            // list.
            faces_by_name[caption_table[face]].push_back(face);
        }
    }
    std::vector<std::vector<int>> repeated;
    for (const auto& [name, faces] : faces_by_name) {
        if (faces.size() > 1) {
            repeated.push_back(faces);
        }
    }
    // Exactly one name may repeat, and only at two faces; a second shared name or a third face
    // fails.
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].size(), 2u);
}

} // namespace
