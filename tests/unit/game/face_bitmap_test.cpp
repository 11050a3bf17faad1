/*
 * Tests the face palette loader and the 8-bit and 24-bit face bitmap writers by running them on
 * temporary streams. Each palette comes from a synthetic palette file whose entries are simple
 * functions of their index, so the test can recompute every expected byte of the loaded palette
 * and of each bitmap. The tests pin the exact file sizes and header bytes, the bottom-up row
 * order, the red–blue exchange on load, the progress hook, which runs after each twelfth row, and
 * the piece reported when a stream accepts only part of the output. The progress and short-write
 * tests share the globals hooked_stream and hook_positions because the hook takes no argument, so
 * every case resets them before and after it runs. The last test checks that the in-memory
 * builders produce exactly the bytes the file writers produce.
 */
#include "face_bitmap.h"

#include "temporary_streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace {

// Builds a byte string from the listed values in order, one char per value, so expected headers
// and pixels can be written as hex.
std::string hex_bytes(std::initializer_list<unsigned> values) {
    std::string bytes;
    for (const unsigned value : values) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// Entry i of the test palette file: red, green, blue, extra all differ from
// entry to entry, and blue differs from red.
std::uint8_t file_red(std::size_t i) {
    // Casting to uint8_t keeps the low byte; only indices 0 to 255 are used, so red equals the
    // index.
    return static_cast<std::uint8_t>(i);
}
std::uint8_t file_green(std::size_t i) {
    return static_cast<std::uint8_t>(255 - i);
}
std::uint8_t file_blue(std::size_t i) {
    // Example: entry 5 has blue 38 and extra 66, while red is 5 and green is 250.
    return static_cast<std::uint8_t>((i * 7 + 3) % 256);
}
std::uint8_t file_extra(std::size_t i) {
    return static_cast<std::uint8_t>((i * 13 + 1) % 256);
}

// A palette file of the given size: the header, the 256 entries above, then
// `tail` repeated up to the size (or the bytes cut off at the size).
std::string palette_file(std::size_t size, const std::string& header = "PAL\x01",
                         char tail = '\x5a') {
    // The header comes first, so entry i starts at byte 4 + 4 * i for the four-byte headers these
    // tests pass.
    std::string bytes = header;
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        bytes.push_back(static_cast<char>(file_red(i)));
        bytes.push_back(static_cast<char>(file_green(i)));
        bytes.push_back(static_cast<char>(file_blue(i)));
        bytes.push_back(static_cast<char>(file_extra(i)));
    }
    // resize either pads the end with `tail` or truncates. For example, size 1027 drops the extra
    // byte of entry 255, and size 0 leaves nothing, not even the header.
    bytes.resize(size, tail);
    return bytes;
}

std::optional<face_palette> load_from(const std::string& bytes) {
    // The stream is closed here whether or not loading succeeded, so the caller gets only the
    // optional palette.
    data_file stream = data_stream_of(bytes);
    const auto palette = load_face_palette(stream);
    std::fclose(stream.stream);
    return palette;
}

face_palette test_palette() {
    // Dereferences without a check, so this relies on a full palette_file_size file always
    // loading. NeedsTheFirst1028Bytes checks that case.
    return *load_from(palette_file(palette_file_size));
}

// The portrait of the worked example: top row all index 5, every other row 0.
face_cell top_row_five_cell() {
    face_cell cell{};
    cell[0].fill(5);
    return cell;
}

// A portrait whose rows all differ and which uses every index, 200 and above
// included.
face_cell varied_cell() {
    face_cell cell{};
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t column = 0; column < face_width; ++column) {
            // Example: row 1, column 2 gives 3 + 10 + 2 = 15. The row * column term makes rows
            // differ by more than a fixed shift.
            cell[row][column] =
                static_cast<std::uint8_t>((row * 3 + column * 5 + row * column) % 256);
        }
    }
    return cell;
}

std::string write8(const face_palette& palette, const face_cell& cell) {
    // Passing nullptr as the hook means no progress calls. The EXPECT checks that no piece was
    // reported as short, and contents_of reads back everything written.
    data_file stream = data_file_on(std::tmpfile(), "temporary");
    EXPECT_EQ(write_face_bitmap8(stream, palette, cell, nullptr), std::nullopt);
    std::string bytes = contents_of(stream);
    std::fclose(stream.stream);
    return bytes;
}

std::string write24(const face_palette& palette, const face_cell& cell) {
    data_file stream = data_file_on(std::tmpfile(), "temporary");
    EXPECT_EQ(write_face_bitmap24(stream, palette, cell, nullptr), std::nullopt);
    std::string bytes = contents_of(stream);
    std::fclose(stream.stream);
    return bytes;
}

// The exact 14-byte file header and 40-byte info header expected from the 8-bit writer. Each info
// header is 24 listed bytes followed by 16 zero bytes. These are compared verbatim, never
// computed.
const std::string file_header8 =
    hex_bytes({0x42, 0x4D, 0x36, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x04, 0x00, 0x00});
const std::string info_header8 =
    hex_bytes({0x28, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00,
               0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x00}) +
    std::string(16, '\0');
// The 24-bit headers differ from the 8-bit ones because there is no colour table and the pixel
// data is larger.
const std::string file_header24 =
    hex_bytes({0x42, 0x4D, 0x36, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00});
const std::string info_header24 =
    hex_bytes({0x28, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00,
               0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x87, 0x00, 0x00}) +
    std::string(16, '\0');

std::uint8_t byte_at(const std::string& bytes, std::size_t offset) {
    // at() throws on an offset past the end, so a too-short bitmap fails the test rather than
    // reading garbage. The cast lets the result compare directly with file_blue and similar.
    return static_cast<std::uint8_t>(bytes.at(offset));
}

// ---------------------------------------------------------------------------
// Loading the palette

struct palette_size_case {
    std::size_t size;
    bool loads;
};

// 1028 is the 4-byte header plus 256 entries of 4 bytes. Any file shorter than that fails to load,
// and anything at or above it loads.
TEST(LoadFacePalette, NeedsTheFirst1028Bytes) {
    const std::vector<palette_size_case> cases = {
        {0, false}, {4, false}, {1027, false}, {1028, true}, {1029, true}, {2000, true},
    };
    for (const palette_size_case& c : cases) {
        EXPECT_EQ(load_from(palette_file(c.size)).has_value(), c.loads) << "size " << c.size;
    }
}

// In the loaded palette, entry i occupies bytes 4i to 4i+3 as blue, green, red, extra. The loader
// exchanges the file's first and third bytes and keeps the fourth.
TEST(LoadFacePalette, TurnsEachEntryIntoBlueGreenRedExtra) {
    const auto palette = load_from(palette_file(palette_file_size));
    ASSERT_TRUE(palette.has_value());
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        EXPECT_EQ((*palette)[4 * i + 0], file_blue(i)) << "entry " << i;
        EXPECT_EQ((*palette)[4 * i + 1], file_green(i)) << "entry " << i;
        EXPECT_EQ((*palette)[4 * i + 2], file_red(i)) << "entry " << i;
        EXPECT_EQ((*palette)[4 * i + 3], file_extra(i)) << "entry " << i;
    }
}

TEST(LoadFacePalette, ExchangesRedAndBlueOfTheWorkedExample) {
    // Entry 9: red 10, green 20, blue 30, extra 40.
    std::string bytes = palette_file(palette_file_size);
    // Byte offset 4 + 4 * 9 = 40 is entry 9, just after the 4-byte header.
    bytes.replace(4 + 4 * 9, 4, hex_bytes({0x0A, 0x14, 0x1E, 0x28}));
    const auto palette = load_from(bytes);
    ASSERT_TRUE(palette.has_value());
    const std::vector<std::uint8_t> entry(palette->begin() + 4 * 9, palette->begin() + 4 * 10);
    EXPECT_EQ(entry, (std::vector<std::uint8_t>{0x1E, 0x14, 0x0A, 0x28}));
}

// Both 2000-byte files differ from each other only past byte 1028, and both must match the
// exact-size load.
TEST(LoadFacePalette, IgnoresBytesAfterTheEntries) {
    const auto exact = load_from(palette_file(palette_file_size));
    const auto longer = load_from(palette_file(2000, "PAL\x01", '\xee'));
    const auto other_tail = load_from(palette_file(2000, "PAL\x01", '\x00'));
    ASSERT_TRUE(exact && longer && other_tail);
    EXPECT_EQ(*longer, *exact);
    EXPECT_EQ(*other_tail, *exact);
}

// Two unrelated 4-byte headers must give equal palettes and byte-identical 8-bit and 24-bit
// output, so nothing in the output depends on the header.
TEST(LoadFacePalette, HeaderHasNoEffectOnAnyBitmap) {
    const auto plain = load_from(palette_file(palette_file_size, std::string(4, '\0')));
    const auto other = load_from(palette_file(palette_file_size, "\xff\x12\x34\x56"));
    ASSERT_TRUE(plain && other);
    EXPECT_EQ(*plain, *other);
    const face_cell cell = varied_cell();
    EXPECT_EQ(write8(*plain, cell), write8(*other, cell));
    EXPECT_EQ(write24(*plain, cell), write24(*other, cell));
}

// ---------------------------------------------------------------------------
// The 8-bit face bitmap

TEST(WriteFaceBitmap8, WritesTheFixedHeadersAndThePaletteAsColourTable) {
    // 12598 = 14 file header + 40 info header + 1024 colour table + 120 rows × 96 bytes.
    const face_palette palette = test_palette();
    const std::string bytes = write8(palette, varied_cell());
    ASSERT_EQ(bytes.size(), 12598u);
    EXPECT_EQ(bytes.substr(0, 14), file_header8);
    EXPECT_EQ(bytes.substr(14, 40), info_header8);
    // The colour table is the loaded palette copied as is, already in blue, green, red, extra
    // order.
    EXPECT_EQ(bytes.substr(54, 1024),
              std::string(reinterpret_cast<const char*>(palette.data()), palette.size()));
}

TEST(WriteFaceBitmap8, StoresRowsBottomFirstWithIndicesUnchanged) {
    const face_cell cell = varied_cell();
    const std::string bytes = write8(test_palette(), cell);
    ASSERT_EQ(bytes.size(), 12598u);
    // File row k holds cell row 119 - k, starting at 1078 + 96 * k. The rows follow one another
    // with no gap, so the stride is exactly 96.
    for (std::size_t k = 0; k < face_height; ++k) {
        const face_row& row = cell[face_height - 1 - k];
        EXPECT_EQ(bytes.substr(1078 + 96 * k, 96),
                  std::string(reinterpret_cast<const char*>(row.data()), row.size()))
            << "file row " << k;
    }
}

TEST(WriteFaceBitmap8, PutsTheTopRowAtTheEndOfTheFile) {
    const std::string bytes = write8(test_palette(), top_row_five_cell());
    ASSERT_EQ(bytes.size(), 12598u);
    // 12502 = 12598 - 96 is where the last file row starts. Every earlier pixel byte is index 0,
    // because only the top cell row is non-zero.
    EXPECT_EQ(bytes.substr(1078, 12502 - 1078), std::string(12502 - 1078, '\0'));
    EXPECT_EQ(bytes.substr(12502), std::string(96, '\x05'));
}

TEST(WriteFaceBitmap8, SameSizeAndHeadersWhateverTheCell) {
    const face_palette palette = test_palette();
    face_cell all_ff{};
    for (face_row& row : all_ff) {
        row.fill(0xFF);
    }
    // An all-zero cell and an all-0xFF cell must share the first 1078 bytes, so the headers and
    // colour table never depend on the pixels.
    const std::string first = write8(palette, face_cell{});
    const std::string second = write8(palette, all_ff);
    ASSERT_EQ(first.size(), 12598u);
    ASSERT_EQ(second.size(), 12598u);
    EXPECT_EQ(first.substr(0, 1078), second.substr(0, 1078));
}

// ---------------------------------------------------------------------------
// The 24-bit face bitmap

TEST(WriteFaceBitmap24, WritesTheFixedHeadersAndNoColourTable) {
    const std::string bytes = write24(test_palette(), varied_cell());
    // 34614 = 54 header bytes + 120 rows × 288 bytes, where 288 = 96 pixels × 3. The pixel data
    // starts right at 54 because there is no colour table.
    ASSERT_EQ(bytes.size(), 34614u);
    EXPECT_EQ(bytes.substr(0, 14), file_header24);
    EXPECT_EQ(bytes.substr(14, 40), info_header24);
}

TEST(WriteFaceBitmap24, ReplacesEachIndexByBlueGreenRedOfItsEntry) {
    const face_cell cell = varied_cell();
    const std::string bytes = write24(test_palette(), cell);
    ASSERT_EQ(bytes.size(), 34614u);
    for (std::size_t k = 0; k < face_height; ++k) {
        for (std::size_t x = 0; x < face_width; ++x) {
            const std::size_t index = cell[face_height - 1 - k][x];
            // Example: file row 2, pixel 3 starts at 54 + 576 + 9 = 639. ASSERT rather than EXPECT
            // stops at the first wrong byte instead of reporting thousands of them.
            const std::size_t offset = 54 + 288 * k + 3 * x;
            ASSERT_EQ(byte_at(bytes, offset + 0), file_blue(index)) << "row " << k << " x " << x;
            ASSERT_EQ(byte_at(bytes, offset + 1), file_green(index)) << "row " << k << " x " << x;
            ASSERT_EQ(byte_at(bytes, offset + 2), file_red(index)) << "row " << k << " x " << x;
        }
    }
}

TEST(WriteFaceBitmap24, PutsTheTopRowAtTheEndOfTheFile) {
    const face_palette palette = test_palette();
    const std::string bytes = write24(palette, top_row_five_cell());
    ASSERT_EQ(bytes.size(), 34614u);
    std::string entry0_row;
    std::string entry5_row;
    for (std::size_t x = 0; x < face_width; ++x) {
        // Entry 0 is palette bytes 0 to 2 and entry 5 is bytes 20 to 22 (4 × 5), already in blue,
        // green, red order. hex_bytes turns them back into bytes.
        entry0_row += hex_bytes({palette[0], palette[1], palette[2]});
        entry5_row += hex_bytes({palette[20], palette[21], palette[22]});
    }
    // 34326 = 34614 - 288, the start of the last file row, which holds the top cell row of index
    // 5.
    EXPECT_EQ(bytes.substr(34326), entry5_row);
    for (std::size_t k = 0; k + 1 < face_height; ++k) {
        EXPECT_EQ(bytes.substr(54 + 288 * k, 288), entry0_row) << "file row " << k;
    }
}

struct index_colour_case {
    std::uint8_t index;
    std::string entry; // the palette file's entry: red, green, blue, extra
    std::string pixel; // blue, green, red
};

TEST(WriteFaceBitmap24, IndicesAreUnsigned) {
    const std::vector<index_colour_case> cases = {
        {9, hex_bytes({0x0A, 0x14, 0x1E, 0x28}), hex_bytes({0x1E, 0x14, 0x0A})},
        {200, hex_bytes({0xC1, 0xC2, 0xC3, 0xC4}), hex_bytes({0xC3, 0xC2, 0xC1})},
        {255, hex_bytes({0x01, 0x02, 0x03, 0x04}), hex_bytes({0x03, 0x02, 0x01})},
    };
    for (const index_colour_case& c : cases) {
        std::string file = palette_file(palette_file_size);
        // Widening to size_t before multiplying keeps 4 * 255 from being computed in uint8_t
        // arithmetic.
        file.replace(4 + 4 * std::size_t{c.index}, 4, c.entry);
        face_cell cell{};
        // Cell row 119, column 0 is written first, at byte 54. For index 200 the entry at byte 4 +
        // 800 must be used, not one chosen by a negative signed value.
        cell[119][0] = c.index; // the first pixel of the file
        const std::string bytes = write24(*load_from(file), cell);
        ASSERT_EQ(bytes.size(), 34614u);
        EXPECT_EQ(bytes.substr(54, 3), c.pixel) << "index " << int{c.index};
    }
}

TEST(WriteFaceBitmap8, ColourTableKeepsTheExtraByte) {
    std::string file = palette_file(palette_file_size);
    file.replace(4 + 4 * 9, 4, hex_bytes({0x0A, 0x14, 0x1E, 0x28}));
    const std::string bytes = write8(*load_from(file), face_cell{});
    ASSERT_EQ(bytes.size(), 12598u);
    // Entry 9 in the colour table sits at 54 + 36 = 90. All four bytes are kept, including the
    // extra byte 0x28, which the 24-bit writer drops.
    EXPECT_EQ(bytes.substr(54 + 4 * 9, 4), hex_bytes({0x1E, 0x14, 0x0A, 0x28}));
}

// ---------------------------------------------------------------------------
// Progress and failed writes

// The hook takes no argument: it reports through these.
data_file hooked_stream;
std::vector<long> hook_positions;

void record_position() {
    // Records where the stream stands when the hook fires, or -1 if hooked_stream is not open.
    hook_positions.push_back(hooked_stream.is_open() ? std::ftell(hooked_stream.stream) : -1);
}

using bitmap_writer = std::optional<bitmap_piece> (*)(data_file&, const face_palette&,
                                                      const face_cell&, progress_hook);

struct progress_case {
    const char* what;
    bitmap_writer write;
    // pixel_offset is the byte where the pixel rows begin, and row_size is the number of bytes in
    // one file row, for the writer in `write`.
    long pixel_offset;
    long row_size;
};

const std::vector<progress_case> both_writers = {
    {"8-bit", write_face_bitmap8, 1078, 96},
    {"24-bit", write_face_bitmap24, 54, 288},
};

TEST(FaceBitmapProgress, HookRunsAfterEveryTwelfthRow) {
    for (const progress_case& c : both_writers) {
        hooked_stream = data_file_on(std::tmpfile(), "temporary");
        hook_positions.clear();
        EXPECT_EQ(c.write(hooked_stream, test_palette(), varied_cell(), record_position),
                  std::nullopt);
        std::vector<long> expected;
        // Ten expected calls, one after each 12 rows. For the 8-bit writer the first is at 1078 +
        // 1152 = 2230 and the last at 12598, the end of the file, so each call comes after its
        // rows reach the stream.
        for (long rows = 12; rows <= 120; rows += 12) {
            expected.push_back(c.pixel_offset + rows * c.row_size);
        }
        EXPECT_EQ(hook_positions, expected) << c.what;
        std::fclose(hooked_stream.stream);
        // Resetting to an empty data_file makes a later stray hook call record -1 rather than read
        // a closed stream.
        hooked_stream = data_file{};
    }
}

// A stream that takes the first `budget` bytes written to it and refuses the
// rest. It is unbuffered, so a short write shows at the fwrite that made it.
struct limited_sink {
    std::size_t budget;
    std::string taken;
};

ssize_t limited_write(void* cookie, const char* bytes, std::size_t size) {
    auto* sink = static_cast<limited_sink*>(cookie);
    // taken never grows past budget, so room cannot wrap. Once the budget is used up, room is 0
    // and every further write is refused completely.
    const std::size_t room = sink->budget - sink->taken.size();
    const std::size_t count = size < room ? size : room;
    sink->taken.append(bytes, count);
    return static_cast<ssize_t>(count);
}

data_file open_limited(limited_sink& sink) {
    cookie_io_functions_t functions{};
    functions.write = limited_write;
    // Only the write function is set, so the stream can be written but not read back. What got
    // through is kept in sink.taken instead.
    std::FILE* stream = fopencookie(&sink, "w", functions);
    if (stream != nullptr) {
        // Without buffering, each fwrite reaches limited_write directly, so the writer sees the
        // short count on the call for the piece that overflowed.
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    // A null stream from fopencookie is passed on as is; check_budgets then stops at its is_open
    // assertion.
    return data_file_on(stream, "sink");
}

struct budget_case {
    std::size_t budget;
    // `result` is the piece the writer should report as short, or nullopt when the whole bitmap
    // fit. hook_runs is how many times progress fired before that.
    std::optional<bitmap_piece> result;
    std::size_t hook_runs;
};

void check_budgets(bitmap_writer write, const std::vector<budget_case>& cases,
                   const std::string& whole) {
    const face_palette palette = test_palette();
    const face_cell cell = varied_cell();
    for (const budget_case& c : cases) {
        // A fresh sink per case, so bytes taken by one budget never count against the next.
        limited_sink sink{c.budget, {}};
        hooked_stream = open_limited(sink);
        ASSERT_TRUE(hooked_stream.is_open());
        hook_positions.clear();
        EXPECT_EQ(write(hooked_stream, palette, cell, record_position), c.result)
            << "budget " << c.budget;
        EXPECT_EQ(hook_positions.size(), c.hook_runs) << "budget " << c.budget;
        std::fclose(hooked_stream.stream);
        hooked_stream = data_file{};
        // What got through is the start of the bitmap.
        EXPECT_EQ(sink.taken, whole.substr(0, c.budget)) << "budget " << c.budget;
    }
}

TEST(WriteFaceBitmap8, ReportsThePieceThatCameUpShort) {
    // The boundaries follow the layout: the file header is bytes 0–13, the info header 14–53, the
    // colour table 54–1077, and pixels from 1078. At 1078 + 1152 the first twelve rows fit, so the
    // hook has run once before the next row fails. At 12597 the last row is one byte short, so
    // nine runs.
    const std::size_t twelve_rows = 12 * 96;
    const std::vector<budget_case> cases = {
        {0, bitmap_piece::file_header, 0},
        {13, bitmap_piece::file_header, 0},
        {14, bitmap_piece::info_header, 0},
        {53, bitmap_piece::info_header, 0},
        {54, bitmap_piece::colour_table, 0},
        {1077, bitmap_piece::colour_table, 0},
        {1078, bitmap_piece::pixel_data, 0},
        {1078 + twelve_rows - 1, bitmap_piece::pixel_data, 0},
        {1078 + twelve_rows, bitmap_piece::pixel_data, 1},
        {12597, bitmap_piece::pixel_data, 9},
        {12598, std::nullopt, 10},
        {20000, std::nullopt, 10},
    };
    check_budgets(write_face_bitmap8, cases, write8(test_palette(), varied_cell()));
}

TEST(WriteFaceBitmap24, ReportsThePieceThatCameUpShort) {
    // With no colour table, a budget of 54 already fails in pixel data. Budget 55 shows that one
    // byte into the first row still counts as pixel data. 54 + 3456 lets the first twelve 288-byte
    // rows through.
    const std::size_t twelve_rows = 12 * 288;
    const std::vector<budget_case> cases = {
        {0, bitmap_piece::file_header, 0},
        {13, bitmap_piece::file_header, 0},
        {14, bitmap_piece::info_header, 0},
        {53, bitmap_piece::info_header, 0},
        {54, bitmap_piece::pixel_data, 0},
        {55, bitmap_piece::pixel_data, 0},
        {54 + twelve_rows - 1, bitmap_piece::pixel_data, 0},
        {54 + twelve_rows, bitmap_piece::pixel_data, 1},
        {34613, bitmap_piece::pixel_data, 9},
        {34614, std::nullopt, 10},
        {40000, std::nullopt, 10},
    };
    check_budgets(write_face_bitmap24, cases, write24(test_palette(), varied_cell()));
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// The bitmap made in memory, which a splitter compares with the file it
// replaces, is byte for byte the file written from it.

TEST(MakeFaceBitmap, IsTheFileWrittenAndFillsTheBytesAnew) {
    // The buffer starts larger than either bitmap and filled with 0xEE. Equality with the written
    // files shows that each call sizes the buffer to its bitmap and overwrites every byte. That
    // holds whether the buffer shrinks, 50000 to 34614, or the next call shrinks it again to
    // 12598.
    face_bitmap_bytes bitmap(50000, 0xEE);
    make_face_bitmap24(test_palette(), varied_cell(), bitmap);
    EXPECT_EQ(std::string(bitmap.begin(), bitmap.end()), write24(test_palette(), varied_cell()));
    make_face_bitmap8(test_palette(), varied_cell(), bitmap);
    EXPECT_EQ(std::string(bitmap.begin(), bitmap.end()), write8(test_palette(), varied_cell()));
}

} // namespace
