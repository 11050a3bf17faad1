/*
 * Checks match_face_bitmap, which takes a bitmap file's bytes and fills a face cell with palette
 * indices, against a reference built in two steps: decode_bitmap_colours turns the bitmap into
 * colours, and match_face_colours turns those into indices given the original cell. face_cases
 * encodes the original with repainted areas in direct, bit-field, indexed, small-header and RLE8
 * forms, using a palette that holds each colour twice, and each form must give the reference's
 * cell and nearest count. The other tests check four things. An untouched face keeps the original
 * indices. The first index past a colour table is named as whole decoding names it. A header
 * problem comes back in the result's check. read_face_indices on a file gives what the in-memory
 * call gives.
 */
#include "face_indices.h"

#include "temporary_streams.h"
#include "test_bitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace test_bitmaps;

// A palette with each colour twice (indices i and i + 128), so that rules 1
// and 2 give different indices for the same colour.
face_palette doubled_palette() {
    // There are palette_entry_count entries of four bytes each: blue, green, red, then the entry's
    // own index as the fourth byte. Entry 5 and entry 133 both get blue 10, green 250 and red 185,
    // and they differ only in that fourth byte. Green, 255 - colour, already differs for each of
    // the 128 colours, so red may wrap past 255 without making two colours equal.
    face_palette palette{};
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        const std::size_t colour = i % 128;
        palette[4 * i] = static_cast<std::uint8_t>(2 * colour);       // blue
        palette[4 * i + 1] = static_cast<std::uint8_t>(255 - colour); // green
        palette[4 * i + 2] = static_cast<std::uint8_t>(colour * 37);  // red
        palette[4 * i + 3] = static_cast<std::uint8_t>(i);
    }
    return palette;
}

// Entries are stored blue first, so the three bytes are read back to front to give the colour red
// first. The fourth byte is no part of the colour.
rgb_colour palette_colour(const face_palette& palette, std::size_t index) {
    return rgb_colour{palette[4 * index + 2], palette[4 * index + 1], palette[4 * index]};
}

// The original cell: every index, in a pattern that changes from row to row.
face_cell original_cell() {
    face_cell cell{};
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t x = 0; x < face_width; ++x) {
            // Row 2, column 5 holds (2 * 7 + 5 * 3) % 256 = 29.
            cell[row][x] = static_cast<std::uint8_t>((row * 7 + x * 3) % 256);
        }
    }
    return cell;
}

// The face's pixels as indices into a table of at most `colours` entries:
// the original's where untouched, other indices in a repainted block, and
// rows that nobody touched at the top and the bottom.
std::vector<std::uint8_t> repainted_indices(const face_cell& original, std::size_t colours) {
    std::vector<std::uint8_t> indices;
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t x = 0; x < face_width; ++x) {
            // The repainted block is rows 30 to 89 and columns 20 to 69, where the index is (row +
            // x) % 251; elsewhere it is the original's. Every index is then reduced modulo colours
            // so that it fits the table. Row 30, column 20 gives 50, which a 16-colour table turns
            // into 2 and a 2-colour table into 0.
            const bool repainted = row >= 30 && row < 90 && x >= 20 && x < 70;
            const std::size_t index = repainted ? (row + x) % 251 : original[row][x];
            indices.push_back(static_cast<std::uint8_t>(index % colours));
        }
    }
    return indices;
}

// Colours of the original's palette indices, with a repainted block of
// colours that the palette has (at another index) and colours it has not.
std::vector<rgb_colour> repainted_colours(const face_palette& palette, const face_cell& original) {
    std::vector<rgb_colour> colours;
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t x = 0; x < face_width; ++x) {
            rgb_colour colour = palette_colour(palette, original[row][x]);
            // Rows 40 to 79, columns 10 to 49 take the palette colour at (row * x) % 256, a colour
            // the palette has but mostly not at the original's index there.
            if (row >= 40 && row < 80 && x >= 10 && x < 50) {
                colour = palette_colour(palette, (row * x) % 256);
            }
            // Rows 50 to 59, columns 30 to 89 are built from the position alone and overwrite the
            // block above where the two overlap, in columns 30 to 49. Row 50, column 30 gives {30,
            // 50, 80}, which need not be a palette colour.
            if (row >= 50 && row < 60 && x >= 30 && x < 90) {
                colour = rgb_colour{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(row),
                                    static_cast<std::uint8_t>(x + row)};
            }
            colours.push_back(colour);
        }
    }
    return colours;
}

// with_bits sets the bit depth on a default form, and then the width and height are set so that
// the bitmap holds exactly one face. The depth is 24 bits unless given.
bitmap_form face_form(std::uint32_t bits = 24) {
    bitmap_form form = with_bits(bitmap_form{}, bits);
    form.width = face_width;
    form.height = face_height;
    return form;
}

// Takes count colours starting at entry first and wraps at palette_entry_count. With first 128 and
// count 256, table index i holds the colour of palette entry (128 + i) % 256. doubled_palette
// makes that the same colour as entry i, so only the index at which a colour sits moves.
std::vector<rgb_colour> table_of(const face_palette& palette, std::size_t first,
                                 std::size_t count) {
    std::vector<rgb_colour> table;
    for (std::size_t i = 0; i < count; ++i) {
        table.push_back(palette_colour(palette, (first + i) % palette_entry_count));
    }
    return table;
}

// RLE8 data of the indices: one run of one pixel each, rows bottom first.
std::string run_length_data(const std::vector<std::uint8_t>& indices) {
    // Each pixel is written as a count of 1 followed by its index. Each row ends with the 0 0
    // end-of-line pair, and the data end with the 0 1 end-of-bitmap pair, so a row of w pixels
    // takes 2w + 2 bytes. The pairs are built with an explicit length because a literal would stop
    // at its first zero byte.
    std::string data;
    for (std::size_t k = 0; k < face_height; ++k) {
        // The indices are stored top row first, so k counts stored rows from the bottom, and k = 0
        // reads the last row.
        const std::size_t row = face_height - 1 - k;
        for (std::size_t x = 0; x < face_width; ++x) {
            data += '\1';
            data += static_cast<char>(indices[row * face_width + x]);
        }
        data += std::string("\0\0", 2);
    }
    return data + std::string("\0\1", 2);
}

// Flattens the cell row by row, top row first, which is the order repainted_indices produces and
// indexed_bitmap is given.
std::vector<std::uint8_t> indices_of(const face_cell& cell) {
    std::vector<std::uint8_t> indices;
    for (const face_row& row : cell) {
        indices.insert(indices.end(), row.begin(), row.end());
    }
    return indices;
}

// One bitmap file to test: what labels failures through SCOPED_TRACE, and bytes is the whole file.
struct face_case {
    std::string what;
    std::string bytes;
};

// Every case encodes the same original with a repainted area, varying the bit depth, the header,
// the row order or the colour table. This lets one test compare every form with decoding plus
// matching.
std::vector<face_case> face_cases() {
    const face_palette palette = doubled_palette();
    const face_cell original = original_cell();
    const std::vector<rgb_colour> colours = repainted_colours(palette, original);
    const std::vector<rgb_colour> whole_palette = table_of(palette, 0, 256);
    std::vector<face_case> cases;

    bitmap_form top_down = face_form();
    top_down.top_down = true;
    bitmap_form profile = face_form();
    profile.info_size = 124;
    profile.gap = 1000;
    bitmap_form form565 = face_form();
    // bit_fields returns a new form that replaces the one from face_form, so width and height are
    // set again below. Its masks give red 5 bits, green 6 and blue 5.
    form565 = bit_fields(16, {0xF800, 0x07E0, 0x001F});
    form565.width = face_width;
    form565.height = face_height;
    // The masks put red, green and blue in the low three bytes and alpha in the top byte.
    bitmap_form alpha32 = bit_fields(32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 56, 6);
    alpha32.width = face_width;
    alpha32.height = face_height;
    bitmap_form plain32 = face_form(32);
    plain32.masks = masks888;
    plain32.top_down = true;
    bitmap_form plain16 = face_form(16);
    plain16.masks = masks555;
    cases.push_back({"24 bits, bottom-up", direct_bitmap(face_form(), colours)});
    cases.push_back({"24 bits, top-down", direct_bitmap(top_down, colours)});
    cases.push_back({"24 bits after a profile", direct_bitmap(profile, colours)});
    cases.push_back({"16 bits, 5-6-5 bit fields", direct_bitmap(form565, colours)});
    cases.push_back({"16 bits, plain 5-5-5", direct_bitmap(plain16, colours)});
    cases.push_back({"32 bits, alpha bit fields", direct_bitmap(alpha32, colours)});
    cases.push_back({"32 bits, plain, top-down", direct_bitmap(plain32, colours)});

    // The indexed cases use repainted_indices reduced to the table's size, so every index names an
    // entry of its table.
    bitmap_form indexed8 = face_form(8);
    cases.push_back({"8 bits, the palette as the table, untouched",
                     indexed_bitmap(indexed8, whole_palette, indices_of(original))});
    cases.push_back({"8 bits, the palette as the table, repainted",
                     indexed_bitmap(indexed8, whole_palette, repainted_indices(original, 256))});
    // With the palette's second half first, each colour sits at a different index than in the
    // palette, so the match has to go by colour.
    cases.push_back(
        {"8 bits, the palette's second half first",
         indexed_bitmap(indexed8, table_of(palette, 128, 256), repainted_indices(original, 256))});
    bitmap_form few8 = indexed8;
    few8.colours_used = 40;
    few8.table_entries = 40;
    // The table is palette entries 5 to 44 with its last entry replaced by {1, 2, 3}. The indices
    // are reduced modulo 40, so pixels can use that replaced entry.
    cases.push_back({"8 bits, 40 colours of the palette and one of its own",
                     indexed_bitmap(
                         few8,
                         [&] {
                             std::vector<rgb_colour> t = table_of(palette, 5, 40);
                             t[39] = rgb_colour{1, 2, 3};
                             return t;
                         }(),
                         repainted_indices(original, 40))});
    bitmap_form core8 = indexed8;
    core8.info_size = 12;
    cases.push_back({"8 bits, OS/2 header",
                     indexed_bitmap(core8, whole_palette, repainted_indices(original, 256))});
    // The 4-bit case uses palette entries 120 to 135 with indices reduced modulo 16, and the 1-bit
    // case uses entries 3 and 4 with indices reduced modulo 2.
    cases.push_back({"4 bits", indexed_bitmap(face_form(4), table_of(palette, 120, 16),
                                              repainted_indices(original, 16))});
    cases.push_back({"1 bit", indexed_bitmap(face_form(1), table_of(palette, 3, 2),
                                             repainted_indices(original, 2))});
    // Compression 1 makes the pixel data the run_length_data encoding rather than rows of indices.
    bitmap_form rle8 = indexed8;
    rle8.compression = 1;
    cases.push_back({"RLE8", run_length_bitmap(rle8, table_of(palette, 128, 256),
                                               run_length_data(repainted_indices(original, 256)))});
    return cases;
}

// The reference decodes the whole bitmap to colours and then matches them against the original.
// The assertion stops any case whose bitmap does not decode, because its reference would be
// meaningless.
TEST(MatchFaceBitmap, GivesWhatDecodingAndMatchingTheWholeFaceGive) {
    const face_palette palette = doubled_palette();
    const palette_lookup lookup = make_palette_lookup(palette);
    const face_cell original = original_cell();
    for (const face_case& c : face_cases()) {
        SCOPED_TRACE(c.what);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        face_colours colours{};
        ASSERT_EQ(decode_bitmap_colours(bytes, c.bytes.size(),
                                        bitmap_shape{face_width, face_height}, colours.data())
                      .problem,
                  bitmap_problem::none);
        face_cell expected{};
        const std::size_t expected_nearest =
            match_face_colours(lookup, colours, original, expected);

        face_cell cell{};
        const face_indices_result result =
            match_face_bitmap(bytes, c.bytes.size(), lookup, original, cell);
        // The result must agree on the problem, the nearest count and every index of the cell.
        EXPECT_EQ(result.check.problem, bitmap_problem::none);
        EXPECT_EQ(result.nearest_count, expected_nearest);
        EXPECT_EQ(cell, expected);
    }
}

TEST(MatchFaceBitmap, AnUntouchedFaceKeepsTheOriginalIndices) {
    // Rule 1 in the quick test of whole rows, for the forms the splitters
    // write.
    const face_palette palette = doubled_palette();
    const palette_lookup lookup = make_palette_lookup(palette);
    const face_cell original = original_cell();
    // Each pixel is exactly the palette colour of its original index, so the count of nearest
    // matches must be 0.
    std::vector<rgb_colour> colours;
    for (const face_row& row : original) {
        for (const std::uint8_t index : row) {
            colours.push_back(palette_colour(palette, index));
        }
    }
    // One 24-bit direct bitmap, and one 8-bit bitmap whose table is the palette itself in the
    // palette's order.
    const std::string bitmaps[] = {
        direct_bitmap(face_form(), colours),
        indexed_bitmap(face_form(8), table_of(palette, 0, 256), indices_of(original)),
    };
    for (const std::string& bytes : bitmaps) {
        face_cell cell{};
        const face_indices_result result =
            match_face_bitmap(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                              lookup, original, cell);
        EXPECT_EQ(result.check.problem, bitmap_problem::none);
        EXPECT_EQ(result.nearest_count, 0u);
        EXPECT_EQ(cell, original);
    }
}

// One bitmap with indices past its table, together with the index the check must name.
struct outside_case {
    std::string what;
    std::string bytes;
    std::int64_t index; // the one the message names
};

// Two indices past a table of 40 colours: 45 in the top row, 41 in the
// bottom row.
std::vector<std::uint8_t> two_outside_indices() {
    // Every other pixel uses index 1, which is inside the 40-entry table.
    std::vector<std::uint8_t> indices(face_cell_size, 1);
    indices[5] = 45;
    indices[face_cell_size - 3] = 41;
    return indices;
}

// The expected index is the first one met in the order the pixels are checked. Bottom-up data
// store the bottom row first and so meet 41 first. Top-down data and RLE8, which is checked top
// row first, meet 45 first.
std::vector<outside_case> outside_cases() {
    const std::vector<rgb_colour> table = table_of(doubled_palette(), 0, 40);
    bitmap_form bottom_up = face_form(8);
    bottom_up.colours_used = 40;
    bottom_up.table_entries = 40;
    bitmap_form top_down = bottom_up;
    top_down.top_down = true;
    bitmap_form rle8 = bottom_up;
    rle8.compression = 1;
    return {
        {"8 bits, bottom-up: the bottom row is stored first",
         indexed_bitmap(bottom_up, table, two_outside_indices()), 41},
        {"8 bits, top-down", indexed_bitmap(top_down, table, two_outside_indices()), 45},
        {"RLE8: the top row first, as the indices are decoded",
         run_length_bitmap(rle8, table, run_length_data(two_outside_indices())), 45},
    };
}

// match_face_bitmap and decode_bitmap_colours run on the same bytes, and both must name the same
// index.
TEST(MatchFaceBitmap, NamesTheFirstIndexPastTheTableAsTheWholeDecodingDoes) {
    const palette_lookup lookup = make_palette_lookup(doubled_palette());
    const face_cell original = original_cell();
    for (const outside_case& c : outside_cases()) {
        SCOPED_TRACE(c.what);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        face_cell cell{};
        const face_indices_result result =
            match_face_bitmap(bytes, c.bytes.size(), lookup, original, cell);
        EXPECT_EQ(result.check.problem, bitmap_problem::index_outside_table);
        EXPECT_EQ(result.check.found, c.index);
        face_colours colours{};
        const bitmap_check whole = decode_bitmap_colours(
            bytes, c.bytes.size(), bitmap_shape{face_width, face_height}, colours.data());
        EXPECT_EQ(whole.problem, bitmap_problem::index_outside_table);
        EXPECT_EQ(whole.found, c.index);
    }
}

// A default form holding one colour does not have the face's size. The problem and both found
// values must come back unchanged in result.check.
TEST(MatchFaceBitmap, AProblemOfTheHeadersIsTheChecksOwn) {
    const palette_lookup lookup = make_palette_lookup(doubled_palette());
    face_cell cell{};
    const std::string small_bitmap = direct_bitmap(bitmap_form{}, {rgb_colour{1, 2, 3}});
    const face_indices_result result =
        match_face_bitmap(reinterpret_cast<const std::uint8_t*>(small_bitmap.data()),
                          small_bitmap.size(), lookup, original_cell(), cell);
    EXPECT_EQ(result.check.problem, bitmap_problem::dimensions);
    EXPECT_EQ(result.check.found, 3);
    EXPECT_EQ(result.check.found_too, 2);
}

// The in-memory result is the reference. A nearest count above 0 shows that the repainted colours
// made some pixels need nearest matching, so the file route is compared on those pixels as well.
TEST(ReadFaceIndices, ReadsTheBitmapFromItsFile) {
    const face_palette palette = doubled_palette();
    const palette_lookup lookup = make_palette_lookup(palette);
    const face_cell original = original_cell();
    const std::string bytes = direct_bitmap(face_form(), repainted_colours(palette, original));
    face_cell expected{};
    const face_indices_result in_memory =
        match_face_bitmap(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), lookup,
                          original, expected);
    ASSERT_EQ(in_memory.check.problem, bitmap_problem::none);
    EXPECT_GT(in_memory.nearest_count, 0u);

    // data_stream_of gives the same bytes as a data file, which is closed once the comparison is
    // done.
    data_file file = data_stream_of(bytes);
    face_cell cell{};
    const face_indices_result result = read_face_indices(file, lookup, original, cell);
    EXPECT_EQ(result.check.problem, bitmap_problem::none);
    EXPECT_EQ(result.nearest_count, in_memory.nearest_count);
    EXPECT_EQ(cell, expected);
    close_file(file);
}

} // namespace
