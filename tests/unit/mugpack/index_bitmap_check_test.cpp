/*
 * Tests check_index_bitmap, which judges the start of a bitmap file. A 96×120, 8-bit,
 * uncompressed, bottom-up bitmap whose colour table holds the game's colours is taken. Other forms
 * and other tables are refused with what was found, a PNG signature is named, and headers that
 * state no form are taken. bitmap_head builds headers of any form with the game's colours as the
 * table, and checked runs the check on them. The file also covers the messages built from a check,
 * game_colours_of_table on 768- and 772-byte tables, and png_repaint_message.
 */
#include "index_bitmap_refusal.h"

#include "program_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The program's messages are compared as CP932 bytes.
std::string cp932(const program_text& text) {
    return text.cp932;
}

// Writes value little-endian in size bytes starting at at, so 0x1234 with size 2 gives 0x34 then
// 0x12, and any higher bytes are dropped. at + size must lie within bytes.
void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value,
            std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i) & 0xFF);
    }
}

// The game's colour of each index: a different function of it for each part.
rgb_colour game_colour(std::size_t i) {
    return rgb_colour{static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(255 - i),
                      static_cast<std::uint8_t>(i * 11 + 3)};
}

game_colours the_game_colours() {
    game_colours colours;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = game_colour(i);
    }
    return colours;
}

// The defaults are the form the check takes: 96×120, 8 bits, no compression, a 40-byte info header
// and 256 table entries.
struct head_form {
    std::int32_t width = 96;
    std::int32_t height = 120;
    std::uint32_t bits = 8;
    std::uint32_t compression = 0;
    std::uint32_t info_size = 40;
    std::uint32_t colours_used = 0;
    std::size_t table_entries = 256;
};

// The start of a bitmap as mugcut writes it (14 + 40 bytes of headers, then
// the game's colours, blue, green, red and a fourth byte), in the form given.
std::vector<std::uint8_t> bitmap_head(const head_form& form) {
    // A 12-byte info header is the core header, with 16-bit width, height, planes and bit count
    // and 3-byte table entries. The other sizes write 32-bit width and height, with the
    // compression at offset 30 and the colours used at 46.
    const bool core = form.info_size == 12;
    const std::size_t entry_size = core ? 3 : 4;
    const std::size_t table_at = 14 + form.info_size;
    std::vector<std::uint8_t> bytes(table_at + entry_size * form.table_entries, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    // Offset 10 holds where the pixel data begin. It is set to the whole length, so the pixels
    // would start right after the table, at 14 + 40 + 4 * 256 = 1078 for the default form.
    put_le(bytes, 10, static_cast<std::uint32_t>(bytes.size()), 4);
    put_le(bytes, 14, form.info_size, 4);
    if (core) {
        put_le(bytes, 18, static_cast<std::uint32_t>(form.width), 2);
        put_le(bytes, 20, static_cast<std::uint32_t>(form.height), 2);
        put_le(bytes, 22, 1, 2);
        put_le(bytes, 24, form.bits, 2);
    } else {
        put_le(bytes, 18, static_cast<std::uint32_t>(form.width), 4);
        // A negative height cast to 32 bits keeps its two's-complement bytes, so a height of -120
        // marks a top-down bitmap.
        put_le(bytes, 22, static_cast<std::uint32_t>(form.height), 4);
        put_le(bytes, 26, 1, 2);
        put_le(bytes, 28, form.bits, 2);
        put_le(bytes, 30, form.compression, 4);
        put_le(bytes, 46, form.colours_used, 4);
    }
    for (std::size_t i = 0; i < form.table_entries; ++i) {
        const rgb_colour colour = game_colour(i);
        std::uint8_t* entry = bytes.data() + table_at + entry_size * i;
        entry[0] = colour.blue;
        entry[1] = colour.green;
        entry[2] = colour.red;
        if (!core) {
            // The fourth byte differs from entry to entry (i ^ 0x5A), so any check that compared
            // it would refuse the table.
            entry[3] = static_cast<std::uint8_t>(i ^ 0x5A);
        }
    }
    return bytes;
}

// Passing std::nullopt as the colours checks the form alone.
index_bitmap_check checked(const std::vector<std::uint8_t>& head,
                           const std::optional<game_colours>& colours = the_game_colours()) {
    return check_index_bitmap(std::span<const std::uint8_t>(head), colours);
}

TEST(CheckIndexBitmap, TheSplittersBitmapIsTaken) {
    EXPECT_EQ(checked(bitmap_head({})).verdict, index_bitmap_verdict::taken);
    // Other headers of the same form, the fourth byte of each entry whatever it is.
    for (const std::uint32_t info_size : {12u, 52u, 56u, 108u, 124u}) {
        head_form form;
        form.info_size = info_size;
        EXPECT_EQ(checked(bitmap_head(form)).verdict, index_bitmap_verdict::taken) << info_size;
    }
}

TEST(CheckIndexBitmap, OtherFormsAreRefusedWithWhatWasFound) {
    struct form_case {
        head_form form;
        std::string text;
    };
    // Each case changes the default form in one or two ways. text is what the message must name
    // after the file name: the size, then the bit depth, then the compression.
    const std::vector<form_case> cases = {
        {{.bits = 24, .table_entries = 0}, "24bit"},
        {{.bits = 32, .table_entries = 0}, "32bit"},
        {{.bits = 32, .compression = 3, .table_entries = 0},
         cp932(PROGRAM_TEXT("32bit・ビットフィールド"))},
        {{.bits = 4, .table_entries = 16}, "4bit"},
        {{.compression = 1}, "RLE8"},
        {{.bits = 4, .compression = 2, .table_entries = 16},
         "4bit" + cp932(PROGRAM_TEXT("・")) + "RLE4"},
        {{.compression = 4}, "JPEG"},
        {{.compression = 9}, cp932(PROGRAM_TEXT("圧縮形式9"))},
        {{.width = 192, .height = 240}, cp932(PROGRAM_TEXT("192×240"))},
        {{.width = 192, .height = 240, .bits = 24, .table_entries = 0},
         cp932(PROGRAM_TEXT("192×240・24bit"))},
        {{.height = -120}, cp932(PROGRAM_TEXT("上から下への並び"))},
        {{.width = 96, .height = 119, .info_size = 12}, cp932(PROGRAM_TEXT("96×119"))},
    };
    for (const form_case& c : cases) {
        const index_bitmap_check check = checked(bitmap_head(c.form));
        EXPECT_EQ(check.verdict, index_bitmap_verdict::other_form) << c.text;
        // The colour-table file passed last does not appear in a refusal for another form.
        EXPECT_EQ(index_bitmap_refusal_message("F\\kao1.bmp", check, "F\\p.act"),
                  cp932(PROGRAM_TEXT("\nError:BMPファイル F\\kao1.bmp ")) + c.text +
                      cp932(PROGRAM_TEXT("のBMPです(96×120・8bit・無圧縮のBMPのみ)\n")));
    }
}

TEST(CheckIndexBitmap, AColourTableOtherThanTheGamesIsRefused) {
    std::vector<std::uint8_t> head = bitmap_head({});
    // The table starts at 54 (14 + 40), so this flips the green byte of entry 37, the second of
    // its blue, green and red bytes.
    head[54 + 4 * 37 + 1] ^= 1;
    const index_bitmap_check check = checked(head);
    EXPECT_EQ(check.verdict, index_bitmap_verdict::other_palette);
    EXPECT_EQ(check.palette_index, 37u);
    EXPECT_EQ(
        index_bitmap_refusal_message("F\\kao1.bmp", check, "F\\kao_palette.act"),
        cp932(PROGRAM_TEXT("\nError:BMPファイル F\\kao1.bmp BMPパレットの色番号37の色が "
                           "F\\kao_palette.act と違います(パレットの並びが変わっています)\n")));
    // Without the game's colours only the form is judged.
    EXPECT_EQ(checked(head, std::nullopt).verdict, index_bitmap_verdict::taken);
    // The last entry too, with the 3-byte entries of the core header.
    head_form core;
    core.info_size = 12;
    std::vector<std::uint8_t> core_head = bitmap_head(core);
    // With the core header the table starts at 26 (14 + 12) and entries take 3 bytes, so this
    // changes the blue byte of entry 255, the last one.
    core_head[26 + 3 * 255] ^= 0x80;
    EXPECT_EQ(checked(core_head).palette_index, 255u);
    EXPECT_EQ(checked(core_head).verdict, index_bitmap_verdict::other_palette);
}

TEST(CheckIndexBitmap, AShorterTableOfTheGamesColoursIsTaken) {
    head_form form;
    form.colours_used = 200;
    form.table_entries = 200;
    EXPECT_EQ(checked(bitmap_head(form)).verdict, index_bitmap_verdict::taken);
    // The count of colours says how much of the room before the pixels is the table.
    std::vector<std::uint8_t> head = bitmap_head({});
    // colours_used 100 makes only entries 0 to 99 the table, so the change to entry 150 (at 54 + 4
    // * 150) is never compared.
    put_le(head, 46, 100, 4);
    head[54 + 4 * 150] ^= 1;
    EXPECT_EQ(checked(head).verdict, index_bitmap_verdict::taken);
}

TEST(CheckIndexBitmap, HeadersThatTellNoFormAreTakenAsBefore) {
    // Too short to hold an info header, or with one of a size no bitmap has: the
    // packing loop reads them as it always did and names a short one.
    for (const std::size_t size : {0u, 1u, 13u, 14u, 17u, 30u}) {
        // None of these lengths holds the whole 40-byte info header.
        std::vector<std::uint8_t> head = bitmap_head({.bits = 24, .table_entries = 0});
        head.resize(size);
        EXPECT_EQ(checked(head).verdict, index_bitmap_verdict::taken) << size;
    }
    std::vector<std::uint8_t> head = bitmap_head({.bits = 24, .table_entries = 0});
    // 41 is written as the info header's size, a size that no bitmap header has.
    put_le(head, 14, 41, 4);
    EXPECT_EQ(checked(head).verdict, index_bitmap_verdict::taken);
    // No "BM" at the start is no reason: the form is what the header says.
    std::vector<std::uint8_t> unsigned_head = bitmap_head({.bits = 24, .table_entries = 0});
    unsigned_head[0] = 'X';
    EXPECT_EQ(checked(unsigned_head).verdict, index_bitmap_verdict::other_form);
    // Pixel data that begin inside the headers leave no table to compare.
    std::vector<std::uint8_t> no_table = bitmap_head({});
    // Setting offset 10 to 54 puts the pixels right after the headers. Byte 60 (54 + 4 + 2) would
    // be entry 1's red byte, and changing it leads to no refusal.
    put_le(no_table, 10, 54, 4);
    no_table[60] ^= 1;
    EXPECT_EQ(checked(no_table).verdict, index_bitmap_verdict::taken);
}

TEST(CheckIndexBitmap, APngIsNamedAsOne) {
    // These are the eight-byte PNG signature followed by 13, the length of the first chunk.
    const std::vector<std::uint8_t> png = {0x89, 'P',  'N', 'G', '\r', '\n',
                                           0x1A, '\n', 0,   0,   0,    13};
    const index_bitmap_check check = checked(png);
    EXPECT_EQ(check.verdict, index_bitmap_verdict::png);
    EXPECT_EQ(index_bitmap_refusal_message("F\\kao1.bmp", check, "F\\p.act"),
              cp932(PROGRAM_TEXT("\nError:BMPファイル F\\kao1.bmp 中身がPNGの画像です\n")));
}

TEST(GameColoursOfTable, TheSplittersTableWithOrWithoutItsCount) {
    // 768 bytes are 256 colours of three bytes each, read in order, so bytes 0, 1 and 2 give
    // colour 0.
    std::vector<std::uint8_t> table(768);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::optional<game_colours> colours = game_colours_of_table(table);
    ASSERT_TRUE(colours.has_value());
    EXPECT_EQ((*colours)[0], (rgb_colour{0, 7, 14}));
    EXPECT_EQ((*colours)[255],
              (rgb_colour{static_cast<std::uint8_t>(765 * 7), static_cast<std::uint8_t>(766 * 7),
                          static_cast<std::uint8_t>(767 * 7)}));
    // 772 bytes, the table followed by four more bytes, are also read, while each other length
    // gives no colours.
    table.resize(772);
    EXPECT_TRUE(game_colours_of_table(table).has_value());
    for (const std::size_t size : {0u, 767u, 769u, 773u, 1024u}) {
        table.resize(size);
        EXPECT_FALSE(game_colours_of_table(table).has_value()) << size;
    }
}

// The message names both the PNG and the bitmap it repaints.
TEST(PngRepaintMessage, NamesThePngAndItsBitmap) {
    EXPECT_EQ(png_repaint_message("F\\kao005.png", "kao005.bmp"),
              cp932(PROGRAM_TEXT("\nError:PNGファイル F\\kao005.png kao005.bmpを描き直した"
                                 "画像ですが、mugpackはPNGを読めません\n")));
}

} // namespace
