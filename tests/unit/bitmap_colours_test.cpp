#include "bitmap_colours.h"

#include "temporary_streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void append_le16(std::string& bytes, std::uint32_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8 & 0xFF);
}

void append_le32(std::string& bytes, std::uint32_t value) {
    append_le16(bytes, value & 0xFFFF);
    append_le16(bytes, value >> 16);
}

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::string field;
    append_le32(field, value);
    bytes.replace(at, 4, field);
}

void put_le16(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::string field;
    append_le16(field, value);
    bytes.replace(at, 2, field);
}

// Small pictures, top row first: 3 x 2, so that every row of either depth
// needs fill bytes (8-bit: 3 + 1, 24-bit: 9 + 3).
constexpr bitmap_shape small{3, 2};

const std::vector<rgb_colour> small_colours = {
    {10, 20, 30}, {40, 50, 60},   {70, 80, 90},    // top row
    {1, 2, 3},    {200, 100, 50}, {255, 255, 255}, // bottom row
};

// A colour table of five colours, and the picture in its indices.
const std::vector<rgb_colour> small_table = {
    {0, 0, 0}, {10, 20, 30}, {200, 100, 50}, {1, 2, 3}, {255, 255, 255},
};
const std::vector<std::uint8_t> small_indices = {1, 1, 4, 3, 2, 0};

const std::vector<rgb_colour> small_indexed_colours = {
    {10, 20, 30}, {10, 20, 30}, {255, 255, 255}, {1, 2, 3}, {200, 100, 50}, {0, 0, 0},
};

// How a test bitmap is laid out. The defaults make the plain 24-bit form that
// mugcut24 writes.
struct bitmap_form {
    std::uint32_t bits = 24;
    std::uint32_t info_size = 40;
    bool top_down = false;
    std::size_t width = small.width;
    std::size_t height = small.height;
    // 8-bit: the colours used field, and the entries written in the table.
    std::uint32_t colours_used = 0;
    std::size_t table_entries = 256;
    // Bytes between the colour table (or the info header) and the pixel data.
    std::size_t gap = 0;
    std::uint8_t fill = 0xEE; // the value of the row fill bytes and the gap
};

std::string headers(const bitmap_form& form, std::size_t pixel_offset, std::size_t image_size) {
    std::string bytes = "BM";
    append_le32(bytes, static_cast<std::uint32_t>(pixel_offset + image_size));
    append_le32(bytes, 0);
    append_le32(bytes, static_cast<std::uint32_t>(pixel_offset));
    append_le32(bytes, form.info_size);
    append_le32(bytes, static_cast<std::uint32_t>(form.width));
    const auto height = static_cast<std::int32_t>(form.height);
    append_le32(bytes, static_cast<std::uint32_t>(form.top_down ? -height : height));
    append_le16(bytes, 1);
    append_le16(bytes, form.bits);
    append_le32(bytes, 0); // uncompressed
    append_le32(bytes, static_cast<std::uint32_t>(image_size));
    append_le32(bytes, 2835);
    append_le32(bytes, 2835);
    append_le32(bytes, form.colours_used);
    append_le32(bytes, 0);
    // The fields of the larger headers: masks, colour space, intent, profile.
    for (std::size_t at = 40; at < form.info_size; at += 4) {
        append_le32(bytes, static_cast<std::uint32_t>(0x01010101 * (at % 7)));
    }
    return bytes;
}

std::size_t row_size(const bitmap_form& form) {
    return (form.width * form.bits + 31) / 32 * 4;
}

// The rows in the file's order, each pixel as bytes_of gives it, with fill.
template <typename pixel_bytes>
std::string pixel_rows(const bitmap_form& form, pixel_bytes bytes_of) {
    std::string rows;
    for (std::size_t k = 0; k < form.height; ++k) {
        const std::size_t row = form.top_down ? k : form.height - 1 - k;
        std::string line;
        for (std::size_t x = 0; x < form.width; ++x) {
            line += bytes_of(row * form.width + x);
        }
        line.resize(row_size(form), static_cast<char>(form.fill));
        rows += line;
    }
    return rows;
}

std::string bitmap24(const bitmap_form& form, const std::vector<rgb_colour>& colours) {
    const std::string rows = pixel_rows(form, [&](std::size_t i) {
        const rgb_colour c = colours[i % colours.size()];
        return std::string{static_cast<char>(c.blue), static_cast<char>(c.green),
                           static_cast<char>(c.red)};
    });
    const std::size_t offset = 14 + form.info_size + form.gap;
    return headers(form, offset, rows.size()) +
           std::string(form.gap, static_cast<char>(form.fill)) + rows;
}

std::string bitmap8(const bitmap_form& form, const std::vector<rgb_colour>& table,
                    const std::vector<std::uint8_t>& indices) {
    std::string colour_table;
    for (std::size_t i = 0; i < form.table_entries; ++i) {
        // Entries beyond the colours given are a grey that no test expects.
        const rgb_colour c = i < table.size() ? table[i] : rgb_colour{123, 123, 123};
        colour_table += std::string{static_cast<char>(c.blue), static_cast<char>(c.green),
                                    static_cast<char>(c.red), '\x5A'};
    }
    const std::string rows = pixel_rows(form, [&](std::size_t i) {
        return std::string(1, static_cast<char>(indices[i % indices.size()]));
    });
    const std::size_t offset = 14 + form.info_size + colour_table.size() + form.gap;
    return headers(form, offset, rows.size()) + colour_table +
           std::string(form.gap, static_cast<char>(form.fill)) + rows;
}

bitmap_form indexed(bitmap_form form) {
    form.bits = 8;
    return form;
}

bitmap_check decode(const std::string& bytes, std::vector<rgb_colour>& colours,
                    bitmap_shape shape = small) {
    return decode_bitmap_colours(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                 shape, colours);
}

struct accepted_case {
    const char* what;
    std::string bytes;
    std::vector<rgb_colour> colours;
};

std::vector<accepted_case> accepted_cases() {
    const bitmap_form plain;
    bitmap_form top_down;
    top_down.top_down = true;
    bitmap_form v4;
    v4.info_size = 108;
    bitmap_form v5_top_down;
    v5_top_down.info_size = 124;
    v5_top_down.top_down = true;
    bitmap_form no_fill_needed; // 4 x 2: 12-byte and 4-byte rows
    no_fill_needed.width = 4;
    bitmap_form zero_fill;
    zero_fill.fill = 0;
    bitmap_form five_colours = indexed(plain);
    five_colours.colours_used = 5;
    five_colours.table_entries = 5;
    bitmap_form gap_after_table = five_colours;
    gap_after_table.gap = 7;
    bitmap_form most_gap = indexed(plain); // the largest the decoder takes
    most_gap.gap = 3;
    bitmap_form v5_indexed = five_colours;
    v5_indexed.info_size = 124;
    bitmap_form v4_indexed_top_down = indexed(top_down);
    v4_indexed_top_down.info_size = 108;
    bitmap_form unused_entries = five_colours; // the table holds more than it uses
    unused_entries.table_entries = 9;

    std::vector<rgb_colour> four_wide(small_colours);
    four_wide.insert(four_wide.begin() + 3, rgb_colour{9, 8, 7});
    four_wide.push_back(rgb_colour{6, 5, 4});

    return {
        {"24-bit bottom-up, 3-byte fill", bitmap24(plain, small_colours), small_colours},
        {"24-bit top-down", bitmap24(top_down, small_colours), small_colours},
        {"24-bit, 108-byte header", bitmap24(v4, small_colours), small_colours},
        {"24-bit, 124-byte header, top-down", bitmap24(v5_top_down, small_colours), small_colours},
        {"24-bit zero fill", bitmap24(zero_fill, small_colours), small_colours},
        {"24-bit without fill", bitmap24(no_fill_needed, four_wide), four_wide},
        {"24-bit, bytes after the last row", bitmap24(plain, small_colours) + "trailing bytes",
         small_colours},
        {"8-bit, full table, 1-byte fill", bitmap8(indexed(plain), small_table, small_indices),
         small_indexed_colours},
        {"8-bit top-down", bitmap8(indexed(top_down), small_table, small_indices),
         small_indexed_colours},
        {"8-bit, five colours", bitmap8(five_colours, small_table, small_indices),
         small_indexed_colours},
        {"8-bit, gap after the table", bitmap8(gap_after_table, small_table, small_indices),
         small_indexed_colours},
        {"8-bit, full table and a 3-byte gap", bitmap8(most_gap, small_table, small_indices),
         small_indexed_colours},
        {"8-bit, 124-byte header", bitmap8(v5_indexed, small_table, small_indices),
         small_indexed_colours},
        {"8-bit, 108-byte header, top-down",
         bitmap8(v4_indexed_top_down, small_table, small_indices), small_indexed_colours},
        {"8-bit, table longer than its colours",
         bitmap8(unused_entries, small_table, small_indices), small_indexed_colours},
    };
}

TEST(DecodeBitmapColours, AcceptedFormsGiveTheirColoursTopRowFirst) {
    for (const accepted_case& c : accepted_cases()) {
        SCOPED_TRACE(c.what);
        std::vector<rgb_colour> colours;
        const bitmap_shape shape{c.colours.size() / 2, 2};
        const bitmap_check check = decode(c.bytes, colours, shape);
        EXPECT_EQ(check.problem, bitmap_problem::none);
        EXPECT_EQ(colours, c.colours);
    }
}

struct rejected_case {
    const char* what;
    std::string bytes;
    bitmap_problem problem;
    std::int64_t found;
    std::int64_t found_too;
};

std::string with_le32(std::string bytes, std::size_t at, std::uint32_t value) {
    put_le32(bytes, at, value);
    return bytes;
}

std::string with_le16(std::string bytes, std::size_t at, std::uint32_t value) {
    put_le16(bytes, at, value);
    return bytes;
}

std::vector<rejected_case> rejected_cases() {
    const bitmap_form plain;
    const std::string good24 = bitmap24(plain, small_colours);
    const std::string good8 = bitmap8(indexed(plain), small_table, small_indices);
    bitmap_form five_colours = indexed(plain);
    five_colours.colours_used = 5;
    five_colours.table_entries = 5;
    const std::string good8_short_table = bitmap8(five_colours, small_table, small_indices);
    bitmap_form too_much_gap = indexed(plain);
    too_much_gap.gap = 4;
    bitmap_form gap24 = plain;
    gap24.gap = 4;
    bitmap_form wide = plain;
    wide.width = 4;
    bitmap_form tall_top_down = plain;
    tall_top_down.height = 3;
    tall_top_down.top_down = true;
    std::vector<std::uint8_t> index_five(small_indices);
    index_five[4] = 5;

    using p = bitmap_problem;
    return {
        {"empty file", "", p::not_a_bitmap, 0, 0},
        {"one byte", "B", p::not_a_bitmap, 0, 0},
        {"another signature", "BA" + good24.substr(2), p::not_a_bitmap, 0, 0},
        {"signature only", "BM", p::short_header, 0, 0},
        {"file header only", good24.substr(0, 14), p::short_header, 0, 0},
        {"ends inside the 40-byte info header", good24.substr(0, 53), p::short_header, 0, 0},
        {"ends inside the 124-byte info header", with_le32(good24, 14, 124), p::short_header, 0, 0},
        {"12-byte core header", with_le32(good24, 14, 12), p::info_header_size, 12, 0},
        {"56-byte header", with_le32(good24, 14, 56), p::info_header_size, 56, 0},
        {"64-byte header", with_le32(good24, 14, 64), p::info_header_size, 64, 0},
        {"huge header size", with_le32(good24, 14, 0xFFFFFFFF), p::info_header_size, 0xFFFFFFFF, 0},
        {"two planes", with_le16(good24, 26, 2), p::not_a_bitmap, 0, 0},
        {"wider", bitmap24(wide, small_colours), p::dimensions, 4, 2},
        {"taller, top-down", bitmap24(tall_top_down, small_colours), p::dimensions, 3, 3},
        {"negative width", with_le32(good24, 18, static_cast<std::uint32_t>(-3)), p::dimensions, -3,
         2},
        {"zero height", with_le32(good24, 22, 0), p::dimensions, 3, 0},
        {"lowest height", with_le32(good24, 22, 0x80000000), p::dimensions, 3, 0x80000000},
        {"32-bit", with_le16(good24, 28, 32), p::bit_depth, 32, 0},
        {"16-bit", with_le16(good24, 28, 16), p::bit_depth, 16, 0},
        {"4-bit", with_le16(good8, 28, 4), p::bit_depth, 4, 0},
        {"1-bit", with_le16(good8, 28, 1), p::bit_depth, 1, 0},
        {"8-bit run-length", with_le32(good8, 30, 1), p::compression, 1, 0},
        {"24-bit bit fields", with_le32(good24, 30, 3), p::compression, 3, 0},
        {"PNG inside", with_le32(good24, 30, 5), p::compression, 5, 0},
        {"257 colours", with_le32(good8, 46, 257), p::colour_table, 0, 0},
        {"pixel data inside the table", with_le32(good8_short_table, 10, 14 + 40 + 16),
         p::colour_table, 0, 0},
        {"pixel data inside the info header", with_le32(good8, 10, 50), p::colour_table, 0, 0},
        {"gap beyond what the decoder takes", bitmap8(too_much_gap, small_table, small_indices),
         p::pixel_data_offset, 0, 0},
        {"24-bit pixel data after a gap", bitmap24(gap24, small_colours), p::pixel_data_offset, 0,
         0},
        {"24-bit pixel data inside the header", with_le32(good24, 10, 50), p::pixel_data_offset, 0,
         0},
        {"24-bit last fill byte missing", good24.substr(0, good24.size() - 1), p::short_pixel_data,
         0, 0},
        {"8-bit last row missing", good8.substr(0, good8.size() - 4), p::short_pixel_data, 0, 0},
        {"8-bit pixel data far beyond the table", with_le32(good8, 10, 0xFFFFFF00),
         p::pixel_data_offset, 0, 0},
        {"24-bit headers only", good24.substr(0, 54), p::short_pixel_data, 0, 0},
        {"index beyond five colours", bitmap8(five_colours, small_table, index_five),
         p::index_outside_table, 5, 0},
    };
}

TEST(DecodeBitmapColours, RejectedFormsNameTheirProblem) {
    for (const rejected_case& c : rejected_cases()) {
        SCOPED_TRACE(c.what);
        std::vector<rgb_colour> colours;
        const bitmap_check check = decode(c.bytes, colours);
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.found, c.found);
        EXPECT_EQ(check.found_too, c.found_too);
        EXPECT_TRUE(colours.empty());
    }
}

TEST(DecodeBitmapColours, FillBytesAreNotIndices) {
    // Fill bytes of 0xEE lie beyond a five-colour table, and are not read as
    // pixels.
    bitmap_form form = indexed(bitmap_form{});
    form.colours_used = 5;
    form.table_entries = 5;
    std::vector<rgb_colour> colours;
    EXPECT_EQ(decode(bitmap8(form, small_table, small_indices), colours).problem,
              bitmap_problem::none);
}

// 96 x 120 faces, as the packer reads them from a file.

face_colours gradient_face() {
    face_colours colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = rgb_colour{static_cast<std::uint8_t>(i % 251),
                                static_cast<std::uint8_t>(i / face_width),
                                static_cast<std::uint8_t>(i % face_width)};
    }
    return colours;
}

bitmap_form face_form() {
    bitmap_form form;
    form.width = face_width;
    form.height = face_height;
    return form;
}

TEST(ReadFaceColours, ReadsA24BitFaceBitmap) {
    const face_colours expected = gradient_face();
    const std::string bytes =
        bitmap24(face_form(), std::vector<rgb_colour>(expected.begin(), expected.end()));
    ASSERT_EQ(bytes.size(), 34614u);
    data_file file = data_stream_of(bytes);
    face_colours colours{};
    EXPECT_EQ(read_face_colours(file, colours).problem, bitmap_problem::none);
    EXPECT_EQ(colours, expected);
    close_file(file);
}

TEST(ReadFaceColours, ReadsNoFurtherThanItsLimit) {
    // A bitmap followed by more than the limit: the bytes beyond it are
    // never needed.
    const face_colours expected = gradient_face();
    const std::string bytes =
        bitmap24(face_form(), std::vector<rgb_colour>(expected.begin(), expected.end())) +
        std::string(2 * face_bitmap_read_limit, 'x');
    data_file file = data_stream_of(bytes);
    face_colours colours{};
    EXPECT_EQ(read_face_colours(file, colours).problem, bitmap_problem::none);
    EXPECT_EQ(colours, expected);
    EXPECT_EQ(std::ftell(file.stream), static_cast<long>(face_bitmap_read_limit));
    close_file(file);
}

TEST(ReadFaceColours, ChecksTheFaceSize) {
    data_file file = data_stream_of(bitmap24(bitmap_form{}, small_colours));
    face_colours colours{};
    const bitmap_check check = read_face_colours(file, colours);
    EXPECT_EQ(check.problem, bitmap_problem::dimensions);
    EXPECT_EQ(check.found, 3);
    EXPECT_EQ(check.found_too, 2);
    close_file(file);
}

} // namespace
