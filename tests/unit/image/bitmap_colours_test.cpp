/*
 * Tests the bitmap decoder against bitmaps built in memory by the test_bitmaps helpers. Accepted
 * forms must decode to the expected colours, top row first. Rejected forms must report the
 * expected bitmap_problem along with its found and found_too values. The alpha decoder must give
 * alpha for the listed bit-field layouts and none for the others. Most cases are named table
 * entries run in a loop under SCOPED_TRACE, so a failure names its case without stopping the rest.
 * The face tests read a face-sized bitmap through a data_file, and each data_file is closed with
 * close_file once it has been read.
 */
#include "bitmap_colours.h"

#include "temporary_streams.h"
#include "test_bitmaps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace test_bitmaps;

// The 3 x 2 picture used by most cases, listed top row first. The decoder must give colours in
// this order whatever the row order in the file. None of the six is {7, 7, 7}, so a pixel left
// unwritten shows as a mismatch.
const std::vector<rgb_colour> small_colours = {
    {10, 20, 30}, {40, 50, 60},   {70, 80, 90},    // top row
    {1, 2, 3},    {200, 100, 50}, {255, 255, 255}, // bottom row
};

// A colour table of five colours, and the picture in its indices.
const std::vector<rgb_colour> small_table = {
    {0, 0, 0}, {10, 20, 30}, {200, 100, 50}, {1, 2, 3}, {255, 255, 255},
};
// Indices into small_table, top row first: 1, 1, 4 above 3, 2, 0. They reach entry 4, so five
// entries is the shortest table that holds them, and entry 0 is looked up too.
const std::vector<std::uint8_t> small_indices = {1, 1, 4, 3, 2, 0};
// small_indices looked up in small_table; for example, index 4 gives {255, 255, 255}. This is the
// expected output of the 8- and 4-bit cases and of the first RLE8 case.
const std::vector<rgb_colour> small_indexed_colours = {
    {10, 20, 30}, {10, 20, 30}, {255, 255, 255}, {1, 2, 3}, {200, 100, 50}, {0, 0, 0},
};

// Two colours for 1-bit pictures.
const std::vector<std::uint8_t> two_indices = {1, 0, 1, 0, 0, 1};
// two_indices looked up in the table {0, 0, 0}, {200, 100, 50}, where index 1 is the second entry.
const std::vector<rgb_colour> two_colours = {
    {200, 100, 50}, {0, 0, 0}, {200, 100, 50}, {0, 0, 0}, {0, 0, 0}, {200, 100, 50},
};

// Decodes into a buffer of shape.width * shape.height colours and returns the decoder's check, so
// callers can test both the problem and the pixels.
bitmap_check decode(std::string bytes, std::vector<rgb_colour>& colours,
                    bitmap_shape shape = small) {
    // Every pixel is set to {7, 7, 7} first, so one the decoder never writes cannot pass by
    // chance.
    colours.assign(shape.width * shape.height, rgb_colour{7, 7, 7});
    // The decoder takes a non-const pointer, so a copy is kept to show that the input is left as
    // it was.
    const std::string before = bytes;
    const bitmap_check check = decode_bitmap_colours(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                                     bytes.size(), shape, colours.data());
    EXPECT_EQ(bytes, before) << "the bytes are as they were";
    return check;
}

// One accepted bitmap: its name for SCOPED_TRACE, its file bytes, and the colours it must give,
// top row first. The colour count also fixes the shape: two rows, half the count wide.
struct accepted_case {
    std::string what;
    std::string bytes;
    std::vector<rgb_colour> colours;
};

// Bitmaps whose pixels hold their colours at 16, 24 and 32 bits, in header sizes of 12, 40, 52,
// 56, 108 and 124 bytes, with gaps, unused tables, fill variants and many mask layouts. Where
// masks keep fewer than 8 bits of a colour, the expected colours come from kept with the same
// masks. Masks of 8 bits or more give small_colours back exactly.
std::vector<accepted_case> direct_cases() {
    const bitmap_form plain;
    std::vector<accepted_case> cases;
    const auto add = [&](const std::string& what, const std::string& bytes,
                         const std::vector<rgb_colour>& colours) {
        cases.push_back({what, bytes, colours});
    };
    // Six header sizes in two row orders, less top-down for the 12-byte header, make eleven cases.
    for (const std::uint32_t info_size : {12u, 40u, 52u, 56u, 108u, 124u}) {
        for (const bool top_down : {false, true}) {
            if (info_size == 12 && top_down) {
                continue; // its height has no sign
            }
            bitmap_form form = plain;
            form.info_size = info_size;
            form.top_down = top_down;
            add("24-bit, " + std::to_string(info_size) + "-byte header" +
                    (top_down ? ", top-down" : ""),
                direct_bitmap(form, small_colours), small_colours);
        }
    }
    // Five bytes between the headers and the pixels, so the pixels must be found by the file
    // header's offset.
    bitmap_form gap = plain;
    gap.gap = 5;
    add("24-bit, a gap before the pixel data", direct_bitmap(gap, small_colours), small_colours);
    // Three table entries in a 24-bit bitmap, which looks nothing up in them; they only move the
    // pixels further in.
    bitmap_form table = plain;
    table.table_entries = 3;
    add("24-bit, a colour table that is not used", direct_bitmap(table, small_colours),
        small_colours);
    // Fill bytes of 0 instead of the form's usual fill, so the decoded colours must not depend on
    // the fill value.
    bitmap_form zero_fill;
    zero_fill.fill = 0;
    add("24-bit zero fill", direct_bitmap(zero_fill, small_colours), small_colours);
    bitmap_form no_fill; // 4 x 2: rows of 12 bytes
    no_fill.width = 4;
    // One more colour at the end of each row turns the 3 x 2 picture into 4 x 2, still top row
    // first.
    std::vector<rgb_colour> four_wide(small_colours);
    four_wide.insert(four_wide.begin() + 3, rgb_colour{9, 8, 7});
    four_wide.push_back(rgb_colour{6, 5, 4});
    add("24-bit without fill", direct_bitmap(no_fill, four_wide), four_wide);
    // Bytes after the last row are ignored, not an error.
    add("24-bit, bytes after the last row", direct_bitmap(plain, small_colours) + "trailing",
        small_colours);

    // A 16-bit bitmap without bit-field compression is read with the 5-5-5 layout.
    add("16-bit 5-5-5", direct_bitmap(plain_direct(16), small_colours),
        kept(small_colours, masks555));
    // Not bit fields: the masks in the header are not used, the alpha mask
    // of 16 bits neither.
    bitmap_form v5_16 = plain_direct(16, 124);
    v5_16.masks = {0x7C00, 0x03E0, 0x001F, 0xFFFF0000};
    v5_16.write_masks = true;
    add("16-bit 5-5-5, 124-byte header with an alpha mask in it",
        direct_bitmap(v5_16, small_colours), kept(small_colours, masks555));
    bitmap_form v4_16 = plain_direct(16, 108);
    v4_16.masks = {0x7C00, 0x03E0, 0x001F};
    v4_16.write_masks = true;
    add("16-bit 5-5-5, 108-byte header", direct_bitmap(v4_16, small_colours),
        kept(small_colours, masks555));
    // Top-down and after a gap: the rows must be located by the pixel offset and read in the
    // reverse order.
    bitmap_form top_down16 = plain_direct(16, 108);
    top_down16.top_down = true;
    top_down16.gap = 2;
    add("16-bit top-down after a gap", direct_bitmap(top_down16, small_colours),
        kept(small_colours, masks555));
    // With 5-6-5, green has six bits and red and blue five, so the expected green differs from the
    // 5-5-5 cases.
    const std::vector<std::uint32_t> masks565 = {0xF800, 0x07E0, 0x001F};
    add("16-bit bit fields 5-6-5", direct_bitmap(bit_fields(16, masks565), small_colours),
        kept(small_colours, masks565));
    // Headers of 56 and 52 bytes carry the masks inside the info header itself, not after it.
    add("16-bit bit fields 5-6-5 in a 56-byte header",
        direct_bitmap(bit_fields(16, masks565, 56), small_colours), kept(small_colours, masks565));
    add("16-bit bit fields 5-6-5 in a 52-byte header",
        direct_bitmap(bit_fields(16, masks565, 52), small_colours), kept(small_colours, masks565));
    // Compression 6 stores four masks after a 40-byte header. The alpha mask must leave the
    // colours unchanged.
    const std::vector<std::uint32_t> masks4444 = {0x0F00, 0x00F0, 0x000F, 0xF000};
    add("16-bit alpha bit fields 4-4-4-4",
        direct_bitmap(bit_fields(16, masks4444, 40, 6), small_colours),
        kept(small_colours, masks4444));
    // In plain 32-bit pixels the fourth byte is not a colour, so setting it must not change the
    // result.
    add("32-bit plain, alpha byte set", direct_bitmap(plain_direct(32), small_colours),
        small_colours);
    add("32-bit plain, 124-byte header", direct_bitmap(plain_direct(32, 124), small_colours),
        small_colours);
    // These masks put red in the lowest byte, the reverse of the plain 32-bit order, so the test
    // shows the masks are actually used.
    const std::vector<std::uint32_t> masks_rgba = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    add("32-bit bit fields, red low, with an alpha mask in a 108-byte header",
        direct_bitmap(bit_fields(32, masks_rgba, 108), small_colours), small_colours);
    add("32-bit alpha bit fields after a 40-byte header",
        direct_bitmap(bit_fields(32, masks_rgba, 40, 6), small_colours), small_colours);
    const std::vector<std::uint32_t> masks_bgr = {0x0000FF00, 0x00FF0000, 0xFF000000};
    add("32-bit bit fields, high bytes", direct_bitmap(bit_fields(32, masks_bgr), small_colours),
        small_colours);
    // Six-bit fields at bits 20, 10 and 0, none on a byte boundary, so each field must be found
    // from its mask rather than by byte position.
    const std::vector<std::uint32_t> masks_10 = {0x3F << 20, 0x3F << 10, 0x3F};
    add("32-bit bit fields of 6 bits", direct_bitmap(bit_fields(32, masks_10), small_colours),
        kept(small_colours, masks_10));
    // 10:10:10:2, as writers of more than 8 bits a colour save it: each colour
    // its mask's top 8 bits.
    const std::vector<std::uint32_t> masks_10_10_10 = {0x3FF00000, 0x000FFC00, 0x000003FF,
                                                       0xC0000000};
    add("32-bit bit fields 10-10-10-2",
        direct_bitmap(bit_fields(32, masks_10_10_10, 124), small_colours), small_colours);
    add("32-bit alpha bit fields 10-10-10-2 after a 40-byte header",
        direct_bitmap(bit_fields(32, masks_10_10_10, 40, 6), small_colours), small_colours);
    // A 16-bit red field is wider than 8 bits, yet small_colours come back exactly, as with the
    // 10-bit fields above.
    const std::vector<std::uint32_t> masks_16_8_8 = {0xFFFF0000, 0x0000FF00, 0x000000FF};
    add("32-bit bit fields of 16, 8 and 8 bits",
        direct_bitmap(bit_fields(32, masks_16_8_8), small_colours), small_colours);
    // The three masks together cover all 32 bits and are accepted. A single mask of all 32 bits is
    // among the rejected cases.
    const std::vector<std::uint32_t> masks_12_11_9 = {0xFFF00000, 0x000FFE00, 0x000001FF};
    add("32-bit bit fields of 12, 11 and 9 bits, every bit used",
        direct_bitmap(bit_fields(32, masks_12_11_9), small_colours), small_colours);
    // Masks, an unused two-entry table and a gap together, each pushing the pixel data further
    // from the headers.
    bitmap_form fields_gap = bit_fields(16, masks565);
    fields_gap.gap = 6;
    fields_gap.table_entries = 2;
    add("16-bit bit fields, a colour table and a gap", direct_bitmap(fields_gap, small_colours),
        kept(small_colours, masks565));
    return cases;
}

// Bitmaps of 8, 4 and 1 bit per pixel, stored as table indices. The 8- and 4-bit ones store
// small_indices against small_table and must give small_indexed_colours whatever the header size,
// row order, table length, colours_used or gap. The 1-bit ones use a two-colour table.
std::vector<accepted_case> indexed_cases() {
    const bitmap_form plain8 = with_bits(bitmap_form{}, 8);
    std::vector<accepted_case> cases;
    const auto add = [&](const std::string& what, const bitmap_form& form) {
        cases.push_back(
            {what, indexed_bitmap(form, small_table, small_indices), small_indexed_colours});
    };
    add("8-bit, full table", plain8);
    bitmap_form top_down = plain8;
    top_down.top_down = true;
    add("8-bit top-down", top_down);
    bitmap_form five = plain8;
    // colours_used and the written table both hold five entries, well under the 256 an 8-bit table
    // can have.
    five.colours_used = 5;
    five.table_entries = 5;
    add("8-bit, five colours", five);
    bitmap_form five_gap = five;
    five_gap.gap = 7;
    add("8-bit, a gap after the table", five_gap);
    // A 1000-byte gap, longer than the 8 bytes of pixel data, which are two rows of 3 indices each
    // filled to 4.
    bitmap_form long_gap = plain8;
    long_gap.gap = 1000;
    add("8-bit, full table and a long gap", long_gap);
    // The file holds nine table entries while colours_used says five, and the pixels must still
    // come out right.
    bitmap_form unused = five;
    unused.table_entries = 9;
    add("8-bit, table longer than its colours", unused);
    for (const std::uint32_t info_size : {12u, 52u, 56u, 108u, 124u}) {
        bitmap_form form = five;
        form.info_size = info_size;
        // A 12-byte header has no colours_used field, so here its table is written with all 256
        // entries. core_short below has a shorter one.
        form.table_entries = info_size == 12 ? 256 : 5;
        add("8-bit, five colours, " + std::to_string(info_size) + "-byte header", form);
    }
    bitmap_form core_short = with_bits(bitmap_form{}, 8);
    core_short.info_size = 12;
    core_short.table_entries = 5; // the table fills the room
    add("8-bit, 12-byte header, five colours", core_short);
    bitmap_form four = with_bits(bitmap_form{}, 4);
    add("4-bit, full table", four);
    bitmap_form four_five = four;
    four_five.colours_used = 5;
    four_five.table_entries = 5;
    four_five.top_down = true;
    add("4-bit, five colours, top-down", four_five);
    bitmap_form four_core = four;
    four_core.info_size = 12;
    add("4-bit, 12-byte header", four_core);
    bitmap_form four_v5 = four;
    four_v5.info_size = 124;
    four_v5.gap = 3;
    add("4-bit, 124-byte header, a gap", four_v5);

    const std::vector<rgb_colour> two_table = {{0, 0, 0}, {200, 100, 50}};
    const bitmap_form one = with_bits(bitmap_form{}, 1);
    cases.push_back({"1-bit", indexed_bitmap(one, two_table, two_indices), two_colours});
    bitmap_form one_core = one;
    one_core.info_size = 12;
    // A 12-byte header stores the height without a sign, so this form is kept bottom-up.
    one_core.top_down = false;
    cases.push_back(
        {"1-bit, 12-byte header", indexed_bitmap(one_core, two_table, two_indices), two_colours});
    // A single-entry table and index 0 only, which must give six pixels of entry 0.
    bitmap_form one_colour = one;
    one_colour.colours_used = 1;
    one_colour.table_entries = 1;
    cases.push_back({"1-bit, one colour", indexed_bitmap(one_colour, two_table, {0}),
                     std::vector<rgb_colour>(6, rgb_colour{0, 0, 0})});
    return cases;
}

// Run-length coded bitmaps: RLE8 (compression 1) at 8 bits and RLE4 (compression 2) at 4 bits,
// each given as the code bytes. Pixels no code writes must come out as table entry 0. The data may
// also stop at the last pixel without any end-of-line or end-of-bitmap escape.
std::vector<accepted_case> run_length_cases() {
    bitmap_form rle8 = with_bits(bitmap_form{}, 8);
    rle8.compression = 1;
    rle8.colours_used = 5;
    rle8.table_entries = 5;
    bitmap_form rle4 = with_bits(bitmap_form{}, 4);
    rle4.compression = 2;
    bitmap_form rle8_v5 = rle8;
    rle8_v5.info_size = 124;
    rle8_v5.gap = 9;
    // Entry 0 of small_table, which is the colour of pixels the codes skip.
    const rgb_colour zero = small_table[0];
    const auto colour = [](std::size_t i) { return small_table[i]; };
    // In the second case, 0 2 2 1 is a delta of two right and one up, from the bottom row's start
    // to the top row's third pixel. There 1 4 writes one pixel of entry 4, and the other five stay
    // entry 0. In the RLE4 case, 0 2 1 0 moves from x 2 to x 3, the row's end, so that row's last
    // pixel stays entry 0. The string lengths are passed so that embedded zero bytes are kept.
    return {
        // Bottom row: 3, 2, 0 (absolute run with its pad byte); top row: 1,
        // 1 (a run), 4.
        {"RLE8: absolute run, end of line, runs, end of bitmap",
         run_length_bitmap(rle8, small_table, std::string("\0\3\3\2\0\0\0\0\2\1\1\4\0\1", 14)),
         small_indexed_colours},
        {"RLE8 after a 124-byte header and a gap: a delta, unset pixels are entry 0",
         run_length_bitmap(rle8_v5, small_table, std::string("\0\2\2\1\1\4\0\1", 8)),
         {zero, zero, colour(4), zero, zero, zero}},
        {"RLE8 without the end of bitmap after the last row",
         run_length_bitmap(rle8, small_table, std::string("\3\2\0\0\3\1\0\0", 8)),
         {colour(1), colour(1), colour(1), colour(2), colour(2), colour(2)}},
        {"RLE8 that ends right after the last pixel, without any escape",
         run_length_bitmap(rle8, small_table, std::string("\3\2\0\0\3\1", 6)),
         {colour(1), colour(1), colour(1), colour(2), colour(2), colour(2)}},
        // Bottom row: 3, 2 (a run of two nibbles), then 0 by delta; top row:
        // 1, 1, 4 (absolute, one byte and its pad).
        {"RLE4: runs, delta, absolute run",
         run_length_bitmap(rle4, small_table,
                           std::string("\2\x32\0\2\1\0\0\0\0\3\x11\x40\0\1", 14)),
         {colour(1), colour(1), colour(4), colour(3), colour(2), zero}},
    };
}

// Decodes every accepted case at the shape its expected colours give; for example, four_wide's
// eight colours give 4 x 2.
TEST(DecodeBitmapColours, AcceptedFormsGiveTheirColoursTopRowFirst) {
    std::vector<accepted_case> cases = direct_cases();
    for (std::vector<accepted_case> more : {indexed_cases(), run_length_cases()}) {
        cases.insert(cases.end(), more.begin(), more.end());
    }
    for (const accepted_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<rgb_colour> colours;
        const bitmap_shape shape{c.colours.size() / 2, 2};
        const bitmap_check check = decode(c.bytes, colours, shape);
        EXPECT_EQ(check.problem, bitmap_problem::none);
        EXPECT_EQ(colours, c.colours);
    }
}

// One rejected bitmap and what its check must report. Some problems fill found and found_too with
// the offending values: width and height, compression and bit depth, an index, or a header size.
// The others leave both at 0.
struct rejected_case {
    const char* what;
    std::string bytes;
    bitmap_problem problem;
    std::int64_t found;
    std::int64_t found_too;
};

// Returns a copy of bytes with value written at offset at through put_le32, so each case changes
// one field of a good bitmap.
std::string with_le32(std::string bytes, std::size_t at, std::uint32_t value) {
    put_le32(bytes, at, value);
    return bytes;
}

std::string with_le16(std::string bytes, std::size_t at, std::uint32_t value) {
    put_le16(bytes, at, value);
    return bytes;
}

// Builds good bitmaps, then breaks each one by cutting it short or by overwriting a field at its
// BMP offset. The offsets are 10 pixel offset, 14 info header size, 18 width, 22 height, 26
// planes, 28 bits per pixel, 30 compression, 46 colours used, and 54 onward for masks after a
// 40-byte header. In a 12-byte header the width, height and planes sit at 18, 20 and 22.
std::vector<rejected_case> rejected_cases() {
    const bitmap_form plain;
    const std::string good24 = direct_bitmap(plain, small_colours);
    const bitmap_form plain8 = with_bits(plain, 8);
    const std::string good8 = indexed_bitmap(plain8, small_table, small_indices);
    bitmap_form five_colours = plain8;
    five_colours.colours_used = 5;
    five_colours.table_entries = 5;
    // Five table entries of 4 bytes end at 14 + 40 + 20 = 74, so an offset of 70 points into the
    // table, and 50 points into the 40-byte info header.
    const std::string good8_short_table = indexed_bitmap(five_colours, small_table, small_indices);
    bitmap_form wide = plain;
    wide.width = 4;
    bitmap_form tall_top_down = plain;
    tall_top_down.height = 3;
    tall_top_down.top_down = true;
    // small_indices with the index at position 4 raised to 5, one past a five-colour table; found
    // must be that 5.
    std::vector<std::uint8_t> index_five(small_indices);
    index_five[4] = 5;
    bitmap_form core = plain;
    core.info_size = 12;
    const std::string good_core = direct_bitmap(core, small_colours);
    bitmap_form four_five = with_bits(plain, 4);
    four_five.colours_used = 5;
    four_five.table_entries = 5;
    bitmap_form one_colour = with_bits(plain, 1);
    one_colour.colours_used = 1;
    one_colour.table_entries = 1;
    // A 12-byte header with no table, so the pixels start right after the headers and no colour
    // fits between them.
    bitmap_form core8 = with_bits(plain, 8);
    core8.info_size = 12;
    core8.table_entries = 0;
    bitmap_form rle8 = five_colours;
    rle8.compression = 1;
    const std::string good_rle8 =
        run_length_bitmap(rle8, small_table, std::string("\3\1\0\0\3\2\0\1", 8));
    bitmap_form rle4 = with_bits(plain, 4);
    rle4.compression = 2;
    // Height -2 makes the RLE8 bitmap top-down, which run-length data may not be; found is the
    // compression, 1.
    const std::string rle_top_down = with_le32(good_rle8, 22, static_cast<std::uint32_t>(-2));
    // Three masks after the 40-byte header, at 54, 58 and 62, ending at byte 66. Cutting the file
    // at 65, or pointing the pixels at 60, therefore lands inside them.
    const std::string fields16 =
        direct_bitmap(bit_fields(16, {0xF800, 0x07E0, 0x001F}), small_colours);
    // 10-bit masks test the mask rules beyond 8 bits. 0x3FE00000 | 0x00080000 skips bit 20, and
    // 0x001FF800 shares bits 11 to 19 with green.
    const std::string fields32 =
        direct_bitmap(bit_fields(32, {0x3FF00000, 0x000FFC00, 0x000003FF}), small_colours);

    using p = bitmap_problem;
    // good24 is 14 + 40 + two rows of 12 bytes = 78 bytes. So 53 bytes end inside the info header,
    // 54 hold the headers only, and a header size of 124 would need 138 bytes. An unknown header
    // size is reported as info_header_size even at 0xFFFFFFFF. Heights come back as row counts: a
    // top-down 3 and the lowest value 0x80000000 both appear positive, as 3 and 2147483648, while
    // a negative width stays -3.
    return {
        {"empty file", "", p::not_a_bitmap, 0, 0},
        {"one byte", "B", p::not_a_bitmap, 0, 0},
        {"another signature", "BA" + good24.substr(2), p::not_a_bitmap, 0, 0},
        {"signature only", "BM", p::short_header, 0, 0},
        {"file header only", good24.substr(0, 14), p::short_header, 0, 0},
        {"ends inside the 40-byte info header", good24.substr(0, 53), p::short_header, 0, 0},
        {"ends inside the 12-byte info header", good_core.substr(0, 25), p::short_header, 0, 0},
        {"ends inside the 124-byte info header", with_le32(good24, 14, 124), p::short_header, 0, 0},
        {"ends inside the masks after a 40-byte header", fields16.substr(0, 65), p::short_header, 0,
         0},
        {"16-byte header", with_le32(good24, 14, 16), p::info_header_size, 16, 0},
        {"64-byte header", with_le32(good24, 14, 64), p::info_header_size, 64, 0},
        {"huge header size", with_le32(good24, 14, 0xFFFFFFFF), p::info_header_size, 0xFFFFFFFF, 0},
        {"two planes", with_le16(good24, 26, 2), p::not_a_bitmap, 0, 0},
        {"two planes, 12-byte header", with_le16(good_core, 22, 2), p::not_a_bitmap, 0, 0},
        {"wider", direct_bitmap(wide, small_colours), p::dimensions, 4, 2},
        {"taller, top-down", direct_bitmap(tall_top_down, small_colours), p::dimensions, 3, 3},
        {"negative width", with_le32(good24, 18, static_cast<std::uint32_t>(-3)), p::dimensions, -3,
         2},
        {"zero height", with_le32(good24, 22, 0), p::dimensions, 3, 0},
        {"lowest height", with_le32(good24, 22, 0x80000000), p::dimensions, 3, 0x80000000},
        {"12-byte header, 65535 rows", with_le16(good_core, 20, 0xFFFF), p::dimensions, 3, 65535},
        {"2-bit", with_le16(good8, 28, 2), p::bit_depth, 2, 0},
        {"0-bit", with_le16(good24, 28, 0), p::bit_depth, 0, 0},
        {"48-bit", with_le16(good24, 28, 48), p::bit_depth, 48, 0},
        {"JPEG inside", with_le32(good24, 30, 4), p::compression, 4, 0},
        {"PNG inside", with_le32(good24, 30, 5), p::compression, 5, 0},
        {"unknown compression", with_le32(good24, 30, 7), p::compression, 7, 0},
        {"RLE8 of 24-bit pixels", with_le32(good24, 30, 1), p::compression_bit_depth, 1, 24},
        {"RLE8 of 4-bit pixels", with_le32(with_le16(good8, 28, 4), 30, 1),
         p::compression_bit_depth, 1, 4},
        {"RLE4 of 8-bit pixels", with_le32(good8, 30, 2), p::compression_bit_depth, 2, 8},
        {"bit fields of 24-bit pixels", with_le32(good24, 30, 3), p::compression_bit_depth, 3, 24},
        {"alpha bit fields of 8-bit pixels", with_le32(good8, 30, 6), p::compression_bit_depth, 6,
         8},
        {"RLE8 top-down", rle_top_down, p::top_down_run_length, 1, 0},
        {"an empty mask", with_le32(fields16, 58, 0), p::bit_masks, 0, 0},
        {"a mask with a gap", with_le32(fields16, 54, 0xF000 | 0x0400), p::bit_masks, 0, 0},
        {"overlapping masks", with_le32(fields16, 54, 0x07C0), p::bit_masks, 0, 0},
        {"a 10-bit mask with a gap", with_le32(fields32, 54, 0x3FE00000 | 0x00080000), p::bit_masks,
         0, 0},
        {"overlapping 10-bit masks", with_le32(fields32, 58, 0x001FF800), p::bit_masks, 0, 0},
        {"a mask of all 32 bits", with_le32(fields32, 54, 0xFFFFFFFF), p::bit_masks, 0, 0},
        {"an empty mask beside 10-bit ones", with_le32(fields32, 62, 0), p::bit_masks, 0, 0},
        {"257 colours", with_le32(good8, 46, 257), p::colour_table, 0, 0},
        {"17 colours, 4-bit", with_le32(with_le16(good8, 28, 4), 46, 17), p::colour_table, 0, 0},
        {"pixel data inside the table", with_le32(good8_short_table, 10, 14 + 40 + 16),
         p::colour_table, 0, 0},
        {"pixel data inside the info header", with_le32(good8, 10, 50), p::colour_table, 0, 0},
        {"12-byte header, no room for a colour", indexed_bitmap(core8, small_table, small_indices),
         p::colour_table, 0, 0},
        {"24-bit pixel data inside the header", with_le32(good24, 10, 50), p::pixel_data_offset, 0,
         0},
        {"16-bit pixel data inside the masks", with_le32(fields16, 10, 60), p::pixel_data_offset, 0,
         0},
        {"24-bit last fill byte missing", good24.substr(0, good24.size() - 1), p::short_pixel_data,
         0, 0},
        {"8-bit last row missing", good8.substr(0, good8.size() - 4), p::short_pixel_data, 0, 0},
        {"8-bit pixel data far beyond the file", with_le32(good8, 10, 0xFFFFFF00),
         p::short_pixel_data, 0, 0},
        {"24-bit headers only", good24.substr(0, 54), p::short_pixel_data, 0, 0},
        {"RLE8 cut short", good_rle8.substr(0, good_rle8.size() - 3), p::run_length_cut_short, 0,
         0},
        {"RLE8 data beyond the file", with_le32(good_rle8, 10, 0x7FFFFFFF), p::run_length_cut_short,
         0, 0},
        {"RLE8 past its row", run_length_bitmap(rle8, small_table, std::string("\4\1\0\1", 4)),
         p::run_length_past_rows, 0, 0},
        {"RLE4 past the last row",
         run_length_bitmap(rle4, small_table, std::string("\0\2\0\2\1\x11\0\1", 8)),
         p::run_length_past_rows, 0, 0},
        {"index beyond five colours", indexed_bitmap(five_colours, small_table, index_five),
         p::index_outside_table, 5, 0},
        {"4-bit index beyond five colours", indexed_bitmap(four_five, small_table, index_five),
         p::index_outside_table, 5, 0},
        {"1-bit index beyond one colour", indexed_bitmap(one_colour, small_table, {0, 1}),
         p::index_outside_table, 1, 0},
        {"RLE8 index beyond five colours",
         run_length_bitmap(rle8, small_table, std::string("\3\5\0\1", 4)), p::index_outside_table,
         5, 0},
    };
}

// The unused colours buffer from decode needs no shape argument, since every rejected case is
// checked at the small shape.
TEST(DecodeBitmapColours, RejectedFormsNameTheirProblem) {
    for (const rejected_case& c : rejected_cases()) {
        SCOPED_TRACE(c.what);
        std::vector<rgb_colour> colours;
        const bitmap_check check = decode(c.bytes, colours);
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.found, c.found);
        EXPECT_EQ(check.found_too, c.found_too);
    }
}

TEST(DecodeBitmapColours, FillBytesAreNotIndices) {
    // Fill bytes of 0xEE lie beyond a five-colour table, and are not read as
    // pixels, at 8 and at 4 bits.
    for (const std::uint32_t bits : {8u, 4u, 1u}) {
        SCOPED_TRACE(bits);
        bitmap_form form = with_bits(bitmap_form{}, bits);
        // One-bit pictures get two colours, because a single-entry table would reject index 1 in
        // two_indices.
        form.colours_used = bits == 1 ? 2 : 5;
        form.table_entries = form.colours_used;
        std::vector<rgb_colour> colours;
        const std::vector<std::uint8_t> indices = bits == 1 ? two_indices : small_indices;
        EXPECT_EQ(decode(indexed_bitmap(form, small_table, indices), colours).problem,
                  bitmap_problem::none);
    }
}

// 96 x 120 faces, as the packer reads them from a file.

face_colours gradient_face() {
    // Red cycles every 251 pixels, green is the row and blue the column, so every pixel's place
    // shows in its colour and a shifted or flipped row is caught.
    face_colours colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = rgb_colour{static_cast<std::uint8_t>(i % 251),
                                static_cast<std::uint8_t>(i / face_width),
                                static_cast<std::uint8_t>(i % face_width)};
    }
    return colours;
}

// A 24-bit face-sized form. Rows of 3 x 96 = 288 bytes need no fill, so the file is 54 + 288 x 120
// = 34614 bytes, the size asserted below.
bitmap_form face_form() {
    bitmap_form form;
    form.width = face_width;
    form.height = face_height;
    return form;
}

TEST(ReadFaceColours, ReadsA24BitFaceBitmap) {
    const face_colours expected = gradient_face();
    const std::string bytes =
        direct_bitmap(face_form(), std::vector<rgb_colour>(expected.begin(), expected.end()));
    ASSERT_EQ(bytes.size(), 34614u);
    // data_stream_of gives a data_file over the bytes, and each one is closed with close_file
    // after the reads.
    data_file file = data_stream_of(bytes);
    face_colours colours{};
    EXPECT_EQ(read_face_colours(file, colours).problem, bitmap_problem::none);
    EXPECT_EQ(colours, expected);
    close_file(file);
}

TEST(ReadFaceColours, ReadsAFaceWhosePixelDataStartAfterSeveralMebibytes) {
    // The pixel data after a large profile, where the file header puts them:
    // the file is read whole, in reads that grow.
    const face_colours expected = gradient_face();
    // A 124-byte header, then gaps of just under 1 MiB, exactly 1 MiB, and a little over 5 MiB
    // before the pixels.
    bitmap_form form = face_form();
    form.info_size = 124;
    for (const std::size_t gap : {std::size_t{1024 * 1024 - 14 - 124 - 3 * face_cell_size},
                                  std::size_t{1024 * 1024}, std::size_t{5 * 1024 * 1024 + 7}}) {
        form.gap = gap;
        const std::string bytes =
            direct_bitmap(form, std::vector<rgb_colour>(expected.begin(), expected.end()));
        data_file file = data_stream_of(bytes);
        face_colours colours{};
        EXPECT_EQ(read_face_colours(file, colours).problem, bitmap_problem::none) << gap;
        EXPECT_EQ(colours, expected) << gap;
        close_file(file);

        // One byte less, and the last pixel row is cut short.
        data_file shorter = data_stream_of(bytes.substr(0, bytes.size() - 1));
        EXPECT_EQ(read_face_colours(shorter, colours).problem, bitmap_problem::short_pixel_data)
            << gap;
        close_file(shorter);
    }
}

// Files of zero bytes and around one mebibyte must come back byte for byte. An empty file still
// gives a value, not an empty optional.
TEST(ReadBitmapBytes, ReadsTheWholeFileWhateverItsSize) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1024 * 1024 - 1},
                                   std::size_t{1024 * 1024}, std::size_t{3 * 1024 * 1024 + 5}}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // i * 7 % 251 gives bytes that vary, so a misplaced or repeated read shows.
            bytes[i] = static_cast<char>(i * 7 % 251);
        }
        data_file file = data_stream_of(bytes);
        const auto read = read_bitmap_bytes(file);
        ASSERT_TRUE(read.has_value()) << size;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->data()), read->size()), bytes)
            << size;
        close_file(file);
    }
    EXPECT_EQ(picture_file_read_limit, std::size_t{257} * 1024 * 1024);
}

// The small 3 x 2 bitmap is well formed but not face-sized, so the check names dimensions with
// width 3 and height 2.
TEST(ReadFaceColours, ChecksTheFaceSize) {
    data_file file = data_stream_of(direct_bitmap(bitmap_form{}, small_colours));
    face_colours colours{};
    const bitmap_check check = read_face_colours(file, colours);
    EXPECT_EQ(check.problem, bitmap_problem::dimensions);
    EXPECT_EQ(check.found, 3);
    EXPECT_EQ(check.found_too, 2);
    close_file(file);
}

} // namespace

namespace {

// A bitmap of the small shape whose pixels are the stored values given, top
// row first, 16 or 32 bits each as the form says.
std::string stored_pixels_bitmap(const bitmap_form& form,
                                 const std::vector<std::uint32_t>& pixels) {
    // pixels holds the values top row first, so row * width + x picks each one. Each pixel is
    // written as its low 16 bits, then at 32 bits its high 16.
    const std::string rows = pixel_rows(form, [&](std::size_t row) {
        std::string line;
        for (std::size_t x = 0; x < form.width; ++x) {
            const std::uint32_t value = pixels[row * form.width + x];
            append_le16(line, value & 0xFFFF);
            if (form.bits == 32) {
                append_le16(line, value >> 16);
            }
        }
        return line;
    });
    return assemble(form, "", rows);
}

// One alpha test: a form, the raw pixel values top row first, and the alpha values
// decode_bitmap_alpha must give in the same order.
struct alpha_case {
    std::string what;
    bitmap_form form;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> alpha; // empty: no alpha
};

// Alpha is expected from bit fields with a separate, unbroken alpha mask, whether compression 3 in
// a 56-, 108- or 124-byte header or compression 6 after a 40-byte one. No alpha is expected from a
// 40- or 52-byte header without an alpha mask, from plain compression, from an alpha mask over
// red, or from one with a gap, even though high bytes are set.
std::vector<alpha_case> alpha_cases() {
    const std::vector<std::uint32_t> argb = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // Alpha is the top byte: 0x80102030 gives 128 and 0x0AFFFFFF gives 10.
    const std::vector<std::uint32_t> argb_pixels = {0x00102030, 0x80102030, 0xFF102030,
                                                    0xFFFFFFFF, 0x0AFFFFFF, 0x00000000};
    const std::vector<std::uint8_t> argb_alpha = {0, 128, 255, 255, 10, 0};
    std::vector<alpha_case> cases;
    for (const std::uint32_t info_size : {56u, 108u, 124u}) {
        for (const bool top_down : {false, true}) {
            bitmap_form form = bit_fields(32, argb, info_size);
            form.top_down = top_down;
            cases.push_back({"32-bit bit fields with an alpha mask, " + std::to_string(info_size) +
                                 "-byte header" + (top_down ? ", top-down" : ""),
                             form, argb_pixels, argb_alpha});
        }
    }
    cases.push_back({"32-bit alpha bit fields after a 40-byte header", bit_fields(32, argb, 40, 6),
                     argb_pixels, argb_alpha});
    // 4 bits of alpha widen as the colours do: 8 is 0x88.
    cases.push_back({"16-bit alpha bit fields 4-4-4-4",
                     bit_fields(16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 40, 6),
                     {0x0123, 0x8123, 0xF123, 0x1FFF, 0x0000, 0xFFFF},
                     {0x00, 0x88, 0xFF, 0x11, 0x00, 0xFF}});
    // When every alpha value is 0, the call must return false with no alpha, not six transparent
    // pixels.
    cases.push_back({"alpha 0 everywhere: opaque",
                     bit_fields(32, argb, 124),
                     {0x00102030, 0x00405060, 0x00FFFFFF, 0, 0, 0x00010101},
                     {}});
    // High bytes of 0x80, 0x00, 0xFF, 0x01 and 0x7F, which would show as alpha in any case that
    // wrongly reads them.
    const std::vector<std::uint32_t> set_high_byte = {0x80102030, 0x80102030, 0x00102030,
                                                      0xFF000000, 0x01000000, 0x7F000000};
    cases.push_back({"32-bit bit fields without an alpha mask (40-byte header)",
                     bit_fields(32, {0x00FF0000, 0x0000FF00, 0x000000FF}),
                     set_high_byte,
                     {}});
    cases.push_back({"32-bit bit fields in a 52-byte header, which has no alpha mask",
                     bit_fields(32, {0x00FF0000, 0x0000FF00, 0x000000FF}, 52),
                     set_high_byte,
                     {}});
    bitmap_form plain = plain_direct(32, 124);
    plain.masks = argb;
    plain.write_masks = true;
    cases.push_back({"32-bit without bit fields: the masks in the header are not used",
                     plain,
                     set_high_byte,
                     {}});
    cases.push_back({"an alpha mask over the red mask",
                     bit_fields(32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FF0000}, 124),
                     set_high_byte,
                     {}});
    // 0xC3000000 covers bits 24, 25, 30 and 31, not one run, so no alpha is read from it.
    cases.push_back({"an alpha mask with a gap",
                     bit_fields(32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xC3000000}, 124),
                     set_high_byte,
                     {}});
    return cases;
}

} // namespace

TEST(DecodeBitmapAlpha, AlphaMasksAndTheirAbsence) {
    for (alpha_case& test : alpha_cases()) {
        std::string bytes = stored_pixels_bitmap(test.form, test.pixels);
        // alpha starts as {9, 9}, so each case must replace it wholly, or empty it when there is
        // no alpha.
        std::vector<std::uint8_t> alpha = {9, 9}; // from a picture read before
        const bool found = decode_bitmap_alpha(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size(), small, alpha);
        EXPECT_EQ(found, !test.alpha.empty()) << test.what;
        EXPECT_EQ(alpha, test.alpha) << test.what;
    }
}

// A bitmap too short to read gives no alpha and an emptied vector, even though one pixel's alpha
// byte is 0x80.
TEST(DecodeBitmapAlpha, NoneFromABitmapThatIsNotRead) {
    const std::vector<std::uint32_t> argb = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    std::string bytes =
        stored_pixels_bitmap(bit_fields(32, argb, 124), {0, 0, 0, 0, 0, 0x80000000});
    bytes.resize(bytes.size() - 1); // the last row cut short
    std::vector<std::uint8_t> alpha = {9};
    EXPECT_FALSE(decode_bitmap_alpha(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     bytes.size(), small, alpha));
    EXPECT_TRUE(alpha.empty());
}
