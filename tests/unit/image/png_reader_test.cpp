/*
 * Tests decode_png, has_png_signature, read_png_dimensions and png_chunk_type_text against files
 * built by a PNG writer inside the test. The writer takes samples from a pattern, packs and
 * filters them row by row with the five filters in rotation, applies Adam7 passes when asked,
 * compresses with zlib and wraps the result in chunks. test_picture ties a header to its sample
 * pattern and palette, produces the chunk list, and computes the colours and alphas the reader
 * must return. Fault cases each alter a good chunk list, file or row data in one way and check the
 * reported problem and its two found values.
 */
#include "png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// --- A PNG writer of the test's own ------------------------------------------------------
// Written from the format's description apart from the reader: samples are
// packed, rows filtered and interlaced here, zlib only compresses.

void put_be32(bytes& out, std::uint32_t value) {
    // Most significant byte first, as PNG stores every integer.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift & 0xFF));
    }
}

struct test_chunk {
    std::string type;
    bytes data;
};

// The checksum comes from zlib's crc32 over type and data, independent of the reader's own code.
bytes chunk_bytes(const test_chunk& chunk) {
    bytes out;
    put_be32(out, static_cast<std::uint32_t>(chunk.data.size()));
    bytes typed(chunk.type.begin(), chunk.type.end());
    typed.insert(typed.end(), chunk.data.begin(), chunk.data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put_be32(out,
             static_cast<std::uint32_t>(::crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    return out;
}

const bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Writes chunks exactly as listed, with no order or length checks, so fault cases can build
// malformed files.
bytes png_file(const std::vector<test_chunk>& chunks) {
    bytes out = signature;
    for (const test_chunk& chunk : chunks) {
        const bytes one = chunk_bytes(chunk);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Defaults to 8-bit RGB, not interlaced; width and height start at 0 and must be set.
struct test_header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned depth = 8;
    unsigned colour_type = 2;
    bool interlaced = false;
};

// Thirteen bytes: width at 0 to 3, height at 4 to 7, depth at 8, colour type at 9, compression at
// 10, filter at 11 and interlace at 12; header_with relies on these offsets.
bytes header_data(const test_header& header) {
    bytes data;
    put_be32(data, header.width);
    put_be32(data, header.height);
    data.push_back(static_cast<std::uint8_t>(header.depth));
    data.push_back(static_cast<std::uint8_t>(header.colour_type));
    data.push_back(0);
    data.push_back(0);
    data.push_back(header.interlaced ? 1 : 0);
    return data;
}

// Colour type 2 is RGB, 4 is grey with alpha and 6 is RGB with alpha; grey (0), palette (3) and
// any other value get a single sample.
unsigned channels_of(unsigned colour_type) {
    switch (colour_type) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// Sample `channel` of the pixel at (x, y): a pattern that reaches every
// value of the depth and differs between neighbours.
using sample_pattern = std::function<unsigned(std::size_t x, std::size_t y, unsigned channel)>;

// Multiplies a mix of the position and channel by 2654435761 in 32-bit unsigned arithmetic, then
// keeps bits 7 and up, masked to the depth; at depth 2 the mask is 3.
unsigned default_sample(const test_header& header, std::size_t x, std::size_t y, unsigned channel) {
    const unsigned most = (1U << header.depth) - 1;
    const auto value = static_cast<unsigned>((x * 37 + y * 101 + channel * 53) * 2654435761U);
    return (value >> 7) & most;
}

// Filter types 1 to 4 predict from the byte to the left, the byte above, their average, or the
// Paeth choice, whose ties go to left first and then above; any other type predicts 0, so type 0
// leaves bytes unchanged.
unsigned predict(unsigned filter, unsigned left, unsigned above, unsigned above_left) {
    switch (filter) {
    case 1:
        return left;
    case 2:
        return above;
    case 3:
        return (left + above) / 2;
    case 4: {
        const int estimate = static_cast<int>(left + above) - static_cast<int>(above_left);
        const int a = std::abs(estimate - static_cast<int>(left));
        const int b = std::abs(estimate - static_cast<int>(above));
        const int c = std::abs(estimate - static_cast<int>(above_left));
        return a <= b && a <= c ? left : (b <= c ? above : above_left);
    }
    default:
        return 0;
    }
}

// Origin and spacing of a pass, in pixels.
struct pass_layout {
    std::size_t x0, y0, dx, dy;
};

// The seven Adam7 passes; for example, index 2, {0, 4, 4, 8}, takes columns 0, 4, 8 and so on of
// rows 4, 12, 20 and so on.
std::vector<pass_layout> passes_of(bool interlaced) {
    if (!interlaced) {
        return {{0, 0, 1, 1}};
    }
    return {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
}

// The filtered rows of every pass, as the zlib stream holds them; the
// filters taken in turn row after row, so every filter meets every form.
bytes filtered_image(const test_header& header, const sample_pattern& sample) {
    const unsigned channels = channels_of(header.colour_type);
    const std::size_t pixel_bits = channels * header.depth;
    // Bytes per whole pixel for the filters, at least 1: 1-bit grey still filters byte against
    // byte, and 16-bit RGBA gives 8.
    const std::size_t step = std::max<std::size_t>(1, pixel_bits / 8);
    bytes out;
    unsigned filter = 0;
    for (const pass_layout& pass : passes_of(header.interlaced)) {
        // The ceiling of the remaining width over the spacing: width 5 in pass 2 (x0 4, dx 8)
        // gives (5 - 4 + 7) / 8 = 1 column, while width 3 gives none.
        const std::size_t columns =
            header.width > pass.x0 ? (header.width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        const std::size_t rows =
            header.height > pass.y0 ? (header.height - pass.y0 + pass.dy - 1) / pass.dy : 0;
        // A pass with no columns writes no rows and no filter bytes; a pass with no rows writes
        // nothing, because the row loop never runs.
        if (columns == 0) {
            continue;
        }
        // Row length rounded up to whole bytes; it is zeroed at the start of each pass because the
        // first row of a pass is filtered against zeros.
        bytes prior((columns * pixel_bits + 7) / 8);
        for (std::size_t r = 0; r < rows; ++r) {
            // Each row starts from zeros because samples below 8 bits are ORed into place.
            bytes raw(prior.size());
            std::size_t bit = 0;
            for (std::size_t c = 0; c < columns; ++c) {
                const std::size_t x = pass.x0 + c * pass.dx;
                const std::size_t y = pass.y0 + r * pass.dy;
                for (unsigned channel = 0; channel < channels; ++channel) {
                    const unsigned value = sample(x, y, channel);
                    if (header.depth == 16) {
                        // Sixteen-bit samples are stored high byte first; at this depth bit stays
                        // a multiple of 8.
                        raw[bit / 8] = static_cast<std::uint8_t>(value >> 8);
                        raw[bit / 8 + 1] = static_cast<std::uint8_t>(value);
                    } else {
                        // Smaller samples are packed from the high bit down: at depth 2, the
                        // sample at bit 2 shifts left by 8 - 2 - 2 = 4.
                        raw[bit / 8] = static_cast<std::uint8_t>(
                            raw[bit / 8] | value << (8 - header.depth - bit % 8));
                    }
                    bit += header.depth;
                }
            }
            // Each row begins with its filter type byte.
            out.push_back(static_cast<std::uint8_t>(filter));
            // Predictions use the unfiltered bytes of this row and of the row before; the cast
            // wraps the difference modulo 256.
            for (std::size_t i = 0; i < raw.size(); ++i) {
                const unsigned left = i >= step ? raw[i - step] : 0;
                const unsigned above_left = i >= step ? prior[i - step] : 0;
                out.push_back(static_cast<std::uint8_t>(
                    raw[i] - predict(filter, left, prior[i], above_left)));
            }
            prior = raw;
            // The filter keeps rotating across rows and across passes rather than restarting at 0
            // for each pass.
            filter = (filter + 1) % 5;
        }
    }
    return out;
}

bytes zlib_stream(const bytes& data) {
    // compressBound sizes the buffer for any input; compress2 writes the real length back into
    // size, and the buffer is then trimmed to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// The palette of the palette pictures: entries of distinct colours.
bytes test_palette(std::size_t entries) {
    bytes palette;
    for (std::size_t i = 0; i < entries; ++i) {
        palette.push_back(static_cast<std::uint8_t>(i * 3 + 1));
        palette.push_back(static_cast<std::uint8_t>(255 - i));
        palette.push_back(static_cast<std::uint8_t>(i * 7));
    }
    return palette;
}

// The colour the reader must give the pixel at (x, y).
rgb_colour expected_colour(const test_header& header, const sample_pattern& sample,
                           const bytes& palette, std::size_t x, std::size_t y) {
    auto eight_bits = [&](unsigned channel) {
        const unsigned value = sample(x, y, channel);
        switch (header.depth) {
        case 16:
            return static_cast<std::uint8_t>(value >> 8);
        case 8:
            return static_cast<std::uint8_t>(value);
        default:
            // Lower depths are stretched to 0-255: a 2-bit 1 gives 1 * 255 / 3 = 85, and a 4-bit
            // 10 gives 170.
            return static_cast<std::uint8_t>(value * 255 / ((1U << header.depth) - 1));
        }
    };
    if (header.colour_type == 3) {
        // Palette pictures take the index from channel 0, and it must already be below the number
        // of entries.
        const std::size_t index = sample(x, y, 0);
        return {palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]};
    }
    if (header.colour_type == 2 || header.colour_type == 6) {
        return {eight_bits(0), eight_bits(1), eight_bits(2)};
    }
    // Grey and grey with alpha take the level from channel 0; the alpha sample plays no part in
    // the colour.
    const std::uint8_t level = eight_bits(0);
    return {level, level, level};
}

// A whole picture: IHDR, ancillary chunks before and after the image data
// (tRNS among them), PLTE for palette pictures, the zlib stream split over
// IDAT chunks of idat_size bytes.
struct test_picture {
    test_header header;
    sample_pattern sample;
    bytes palette;

    // Palette pictures get 2^depth entries unless a count is given, and samples are reduced modulo
    // the entry count so every index is valid. The lambdas copy the header, so changing header
    // afterwards does not change the samples.
    test_picture(test_header h, std::size_t palette_entries = 0) : header(h) {
        sample = [h](std::size_t x, std::size_t y, unsigned channel) {
            return default_sample(h, x, y, channel);
        };
        if (header.colour_type == 3) {
            palette = test_palette(palette_entries != 0 ? palette_entries : 1U << header.depth);
            const std::size_t entries = palette.size() / 3;
            sample = [h, entries](std::size_t x, std::size_t y, unsigned channel) {
                return default_sample(h, x, y, channel) % static_cast<unsigned>(entries);
            };
        }
    }

    // With the default IDAT size of 1000, the small pictures here fit in a single IDAT chunk.
    std::vector<test_chunk> chunks(std::size_t idat_size = 1000) const {
        return chunks_with_data(zlib_stream(filtered_image(header, sample)), idat_size);
    }

    std::vector<test_chunk> chunks_with_data(const bytes& stream, std::size_t idat_size) const {
        std::vector<test_chunk> list = {{"IHDR", header_data(header)},
                                        {"tEXt", {'T', 'i', 't', 'l', 'e', 0, 'k', 'a', 'o'}},
                                        {"gAMA", {0, 0, 0xB1, 0x8F}}};
        // tRNS {0, 128} makes palette entry 0 fully transparent and entry 1 half transparent; for
        // grey, {0, 1} marks sample value 1 as transparent. RGB and the types with alpha get no
        // tRNS here.
        if (!palette.empty()) {
            list.push_back({"PLTE", palette});
            list.push_back({"tRNS", {0, 128}});
        } else if (header.colour_type == 0) {
            list.push_back({"tRNS", {0, 1}});
        }
        // Cuts the stream into pieces of idat_size bytes, the last possibly shorter; an empty
        // stream yields no IDAT at all.
        for (std::size_t at = 0; at < stream.size(); at += idat_size) {
            const std::size_t end = std::min(stream.size(), at + idat_size);
            list.push_back({"IDAT", bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                          stream.begin() + static_cast<std::ptrdiff_t>(end))});
        }
        list.push_back({"tIME", {0x07, 0xEA, 12, 13, 10, 0, 0}});
        list.push_back({"IEND", {}});
        return list;
    }

    // Row-major order, the order of rgb_picture's pixels.
    std::vector<rgb_colour> colours() const {
        std::vector<rgb_colour> out;
        for (std::size_t y = 0; y < header.height; ++y) {
            for (std::size_t x = 0; x < header.width; ++x) {
                out.push_back(expected_colour(header, sample, palette, x, y));
            }
        }
        return out;
    }
};

png_check decoded(const bytes& file, rgb_picture& picture) {
    return decode_png(file, picture);
}

std::string describe(const test_header& header) {
    return "colour type " + std::to_string(header.colour_type) + ", " +
           std::to_string(header.depth) + " bits, " + std::to_string(header.width) + " x " +
           std::to_string(header.height) + (header.interlaced ? ", interlaced" : "");
}

// --- Pictures that read ------------------------------------------------------------------

// Every colour type with each of its bit depths.
const std::vector<std::pair<unsigned, std::vector<unsigned>>> every_form = {
    {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};

// Sizes where some interlace passes are empty, and rows that end inside a
// byte.
const std::vector<std::pair<std::uint32_t, std::uint32_t>> awkward_sizes = {
    {1, 1}, {3, 2}, {5, 9}, {13, 11}, {33, 17}};

// idat_size 1 puts every stream byte in a chunk of its own, while 4096 keeps most streams whole;
// each combination is read back and compared pixel by pixel.
TEST(DecodePng, EveryColourTypeDepthAndInterlace) {
    for (const auto& [colour_type, depths] : every_form) {
        for (const unsigned depth : depths) {
            for (const auto& [width, height] : awkward_sizes) {
                for (const bool interlaced : {false, true}) {
                    const test_picture picture({width, height, depth, colour_type, interlaced});
                    for (const std::size_t idat_size : {std::size_t{1}, std::size_t{4096}}) {
                        rgb_picture got;
                        const png_check check = decoded(png_file(picture.chunks(idat_size)), got);
                        ASSERT_EQ(check.problem, png_problem::none) << describe(picture.header);
                        EXPECT_EQ(got.width, width);
                        EXPECT_EQ(got.height, height);
                        EXPECT_EQ(got.pixels, picture.colours()) << describe(picture.header);
                    }
                }
            }
        }
    }
}

// The extremes of every depth: 16-bit samples keep their high byte, and
// grey of 1, 2 and 4 bits stretches to 0-255.
TEST(DecodePng, SampleValuesBecomeEightBits) {
    struct sample_case {
        unsigned depth;
        unsigned value;
        std::uint8_t level;
    };
    // Sixteen-bit levels are the high byte alone, without rounding: 0x00FF gives 0 and 0x80FF
    // gives 128.
    const std::vector<sample_case> cases = {
        {1, 0, 0},       {1, 1, 255},       {2, 1, 85},        {2, 2, 170},
        {2, 3, 255},     {4, 1, 17},        {4, 10, 170},      {4, 15, 255},
        {8, 0, 0},       {8, 128, 128},     {8, 255, 255},     {16, 0x00FF, 0},
        {16, 0x0100, 1}, {16, 0x80FF, 128}, {16, 0xFFFF, 255}, {16, 0xFF00, 255},
    };
    for (const sample_case& test : cases) {
        for (const unsigned colour_type : {0U, 2U, 4U, 6U}) {
            // Depths below 8 are valid only for grey among these colour types.
            if (test.depth < 8 && colour_type != 0) {
                continue;
            }
            test_picture picture({3, 2, test.depth, colour_type, false});
            // Every channel, alpha included, gets the same value, so the RGB and grey expectations
            // coincide.
            picture.sample = [&](std::size_t, std::size_t, unsigned) { return test.value; };
            rgb_picture got;
            ASSERT_EQ(decoded(png_file(picture.chunks()), got).problem, png_problem::none);
            EXPECT_EQ(got.pixels, std::vector<rgb_colour>(6, {test.level, test.level, test.level}))
                << test.depth << " bits, " << test.value;
        }
    }
}

// Chunks the reader skips or tolerates: ancillary chunks of any kind
// anywhere after IHDR, a suggested palette beside RGB samples, a palette
// beside grey ones, empty IDAT chunks, anything after IEND.
TEST(DecodePng, ChunksThatPlayNoPart) {
    const test_picture rgb_picture_({6, 4, 8, 2, false});
    const test_picture grey_picture({6, 4, 8, 0, false});
    // IHDR, iCCP, PLTE, tEXt, gAMA, IDAT (empty), IDAT..., IDAT (empty),
    // prVt, tIME, IEND.
    std::vector<test_chunk> rgb_chunks = rgb_picture_.chunks(7);
    // Both inserts go at begin() + 1, so afterwards iCCP sits at 1 and PLTE at 2, and index 5
    // becomes the first IDAT.
    rgb_chunks.insert(rgb_chunks.begin() + 1, {"PLTE", test_palette(5)});
    rgb_chunks.insert(rgb_chunks.begin() + 1, {"iCCP", {'x', 0, 0, 1, 2, 3}});
    rgb_chunks.insert(rgb_chunks.begin() + 5, {"IDAT", {}});
    // end() - 2 is tIME, so the empty IDAT and then prVt go just before it.
    rgb_chunks.insert(rgb_chunks.end() - 2, {"IDAT", {}});
    rgb_chunks.insert(rgb_chunks.end() - 2, {"prVt", {9, 9}});
    std::vector<test_chunk> grey_chunks = grey_picture.chunks();
    // A two-byte PLTE, not even one whole entry, is tolerated beside grey samples.
    grey_chunks.insert(grey_chunks.begin() + 1, {"PLTE", {1, 2}});
    bytes trailing = png_file(rgb_chunks);
    // Bytes after IEND.
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    for (const auto& [file, expected] : {std::pair{png_file(rgb_chunks), rgb_picture_.colours()},
                                         std::pair{png_file(grey_chunks), grey_picture.colours()},
                                         std::pair{trailing, rgb_picture_.colours()}}) {
        rgb_picture got;
        ASSERT_EQ(decoded(file, got).problem, png_problem::none);
        EXPECT_EQ(got.pixels, expected);
    }
}

// The stream's closing checksum split over chunks of one to five bytes, or
// in a chunk of its own, is read whole.
TEST(DecodePng, ImageDataInChunksOfAFewBytes) {
    const test_picture picture({6, 4, 8, 6, false});
    const std::size_t chunk_sizes[] = {1, 2, 3, 4, 5};
    for (const std::size_t chunk_size : chunk_sizes) {
        rgb_picture got;
        ASSERT_EQ(decoded(png_file(picture.chunks(chunk_size)), got).problem, png_problem::none)
            << chunk_size;
        EXPECT_EQ(got.pixels, picture.colours()) << chunk_size;
    }
}

TEST(DecodePng, LargestSides) {
    // 8192 is the largest side accepted (8193 is a fault below); interlaced, a one-row picture
    // leaves empty every pass that starts below row 0.
    for (const auto& [width, height] : {std::pair{8192U, 1U}, std::pair{1U, 8192U}}) {
        const test_picture picture({width, height, 8, 6, true});
        rgb_picture got;
        ASSERT_EQ(decoded(png_file(picture.chunks(65536)), got).problem, png_problem::none);
        EXPECT_EQ(got.pixels, picture.colours());
    }
}

TEST(HasPngSignature, OnlyTheEightBytes) {
    EXPECT_TRUE(has_png_signature(signature));
    // Seven of the eight bytes.
    EXPECT_FALSE(has_png_signature(bytes(signature.begin(), signature.end() - 1)));
    bytes bitmap = signature;
    bitmap[0] = 'B';
    EXPECT_FALSE(has_png_signature(bitmap));
    EXPECT_FALSE(has_png_signature({}));
}

// The size is read from the header chunk alone, so a huge size is known before
// anything is decoded; a file that does not start as a PNG with its header
// gives nothing.
TEST(ReadPngDimensions, FromTheHeaderChunkOnly) {
    bytes header;
    put_be32(header, 8192);
    put_be32(header, 300000);
    // An IHDR of only 8 data bytes, with a height far past the 8192 the decoder reads, still gives
    // dimensions.
    const bytes huge = png_file({{"IHDR", header}});
    const std::optional<png_dimensions> found = read_png_dimensions(huge);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->width, 8192u);
    EXPECT_EQ(found->height, 300000u);

    EXPECT_FALSE(read_png_dimensions(png_file({{"PLTE", header}})).has_value());
    // 23 bytes is one short of signature, length, type and both sizes: 8 + 4 + 4 + 8 = 24.
    EXPECT_FALSE(read_png_dimensions(bytes(huge.begin(), huge.begin() + 23)).has_value());
    bytes not_png = huge;
    not_png[1] = 'Q';
    EXPECT_FALSE(read_png_dimensions(not_png).has_value());
}

// --- Faults -------------------------------------------------------------------------------

std::int64_t type_number(const char* type) {
    // The four type characters as a big-endian number; "IHDR" is 0x49484452.
    return static_cast<std::int64_t>(
        static_cast<std::uint32_t>(type[0]) << 24 | static_cast<std::uint32_t>(type[1]) << 16 |
        static_cast<std::uint32_t>(type[2]) << 8 | static_cast<std::uint32_t>(type[3]));
}

// Where chunk `index` starts in the file.
std::int64_t offset_of(const std::vector<test_chunk>& chunks, std::size_t index) {
    // Each earlier chunk takes 12 bytes plus its data, after the 8-byte signature.
    std::size_t offset = 8;
    for (std::size_t i = 0; i < index; ++i) {
        offset += 12 + chunks[i].data.size();
    }
    return static_cast<std::int64_t>(offset);
}

// found and found_too hold what the reader reports beside the problem, such as a chunk type and
// offset, or width and height; when not set they are 0 and must match 0.
struct fault_case {
    const char* name;
    bytes file;
    png_problem problem;
    std::int64_t found = 0;
    std::int64_t found_too = 0;
};

// A 5 x 3 RGB picture and a 4-entry 2-bit palette picture, as the faults'
// starting points; chunks: IHDR, tEXt, gAMA, [PLTE, tRNS,] IDAT..., tIME, IEND.
const test_picture plain({5, 3, 8, 2, false});
// Three entries at 2 bits leave index 3 unused, which the index fault below relies on.
const test_picture indexed({5, 3, 2, 3, false}, 3);

std::vector<test_chunk> with(std::vector<test_chunk> chunks,
                             const std::function<void(std::vector<test_chunk>&)>& change) {
    change(chunks);
    return chunks;
}

// The header of plain with one byte replaced, at the offsets header_data writes.
test_chunk header_with(std::size_t at, std::uint8_t value, test_header header = plain.header) {
    bytes data = header_data(header);
    data[at] = value;
    return {"IHDR", data};
}

std::vector<test_chunk> plain_with_header(const test_chunk& header) {
    return with(plain.chunks(), [&](auto& c) { c[0] = header; });
}

// The image data of the plain picture, changed before compression.
std::vector<test_chunk> plain_with_rows(const std::function<void(bytes&)>& change) {
    // The rows are changed before compression, so the zlib stream itself is sound and only the row
    // data is wrong. Each plain row is 1 filter byte plus 15 sample bytes.
    bytes rows = filtered_image(plain.header, plain.sample);
    change(rows);
    return plain.chunks_with_data(zlib_stream(rows), 1000);
}

std::vector<fault_case> fault_cases() {
    const std::vector<test_chunk> good = plain.chunks();
    const bytes good_file = png_file(good);
    const std::size_t idat = 3; // IHDR, tEXt, gAMA, IDAT
    std::vector<fault_case> cases;

    bytes not_png = good_file;
    not_png[1] = 'X';
    cases.push_back({"signature", not_png, png_problem::signature});
    // Five signature bytes read as a wrong signature, not as a file cut short.
    cases.push_back({"signature only in part", bytes(signature.begin(), signature.begin() + 5),
                     png_problem::signature});

    bytes header_crc = good_file;
    header_crc[8 + 8 + 3] ^= 1; // a bit of the width
    // Reported with the chunk type and the chunk's offset, which is 8 for the first chunk.
    cases.push_back({"IHDR checksum", header_crc, png_problem::chunk_crc, type_number("IHDR"), 8});
    bytes text_crc = good_file;
    // Byte 8 of a chunk is its first data byte; flipping 0x20 changes that letter's case, and
    // ancillary chunks are checked too.
    text_crc[static_cast<std::size_t>(offset_of(good, 1)) + 8] ^= 0x20;
    cases.push_back({"ancillary chunk checksum", text_crc, png_problem::chunk_crc,
                     type_number("tEXt"), offset_of(good, 1)});
    bytes end_crc = good_file;
    end_crc.back() ^= 0x80;
    cases.push_back({"IEND checksum", end_crc, png_problem::chunk_crc, type_number("IEND"),
                     offset_of(good, good.size() - 1)});

    // A file that ends after its signature, or part way through a chunk, is cut short.
    cases.push_back({"signature alone", signature, png_problem::cut_short});
    // 20 bytes into the IDAT: its 8 bytes of length and type, then 12 bytes of data.
    cases.push_back({"inside the image data",
                     bytes(good_file.begin(), good_file.begin() + offset_of(good, idat) + 20),
                     png_problem::cut_short});
    // IEND is 12 bytes, with empty data.
    cases.push_back(
        {"no IEND", bytes(good_file.begin(), good_file.end() - 12), png_problem::cut_short});
    cases.push_back({"inside IEND's checksum", bytes(good_file.begin(), good_file.end() - 1),
                     png_problem::cut_short});
    bytes huge_length = good_file;
    // Sets the top byte of tEXt's length, so the length is at least 2^31 bytes, past the end of
    // the file.
    huge_length[static_cast<std::size_t>(offset_of(good, 1))] = 0x80;
    cases.push_back({"length past the file", huge_length, png_problem::cut_short});

    // An uppercase first letter makes ABCD critical; placed after IHDR, it starts at 8 + 12 + 13 =
    // 33.
    cases.push_back({"unknown critical chunk",
                     png_file(with(good,
                                   [](auto& c) {
                                       c.insert(c.begin() + 1, {"ABCD", {1}});
                                   })),
                     png_problem::unknown_critical_chunk, type_number("ABCD"), 33});
    // A digit in the type is rejected as unknown_critical_chunk even though the first letter is
    // lowercase.
    cases.push_back({"type of other bytes than letters",
                     png_file(with(good,
                                   [](auto& c) {
                                       c.insert(c.begin() + 2, {"ab1d", {}});
                                   })),
                     png_problem::unknown_critical_chunk, type_number("ab1d"), offset_of(good, 2)});

    // The swap puts an IDAT at offset 8.
    cases.push_back({"IDAT before IHDR",
                     png_file(with(good, [&](auto& c) { std::swap(c[0], c[idat]); })),
                     png_problem::chunk_order, type_number("IDAT"), 8});
    // The copy of IHDR at index 1 starts at 33.
    cases.push_back({"IHDR twice",
                     png_file(with(good, [](auto& c) { c.insert(c.begin() + 1, c[0]); })),
                     png_problem::chunk_order, type_number("IHDR"), 33});
    const std::vector<test_chunk> indexed_good = indexed.chunks();
    const std::size_t indexed_idat = 5;
    // indexed has a single IDAT at index 5, so the new PLTE lands where tIME was and takes its
    // offset.
    cases.push_back(
        {"PLTE after IDAT",
         png_file(with(indexed_good,
                       [&](auto& c) {
                           c.insert(c.begin() + indexed_idat + 1, {"PLTE", test_palette(3)});
                       })),
         png_problem::chunk_order, type_number("PLTE"), offset_of(indexed_good, indexed_idat + 1)});
    // The inserted palette has the same 9 bytes as the original, so the offset that index 4 had is
    // where the second PLTE, the original, now starts.
    cases.push_back({"PLTE twice",
                     png_file(with(indexed_good,
                                   [](auto& c) {
                                       c.insert(c.begin() + 3, {"PLTE", test_palette(3)});
                                   })),
                     png_problem::chunk_order, type_number("PLTE"), offset_of(indexed_good, 4)});
    // IDAT size 10 spreads the stream over several IDATs; a tEXt after the first makes the next
    // IDAT, at idat + 2, the one reported.
    const std::vector<test_chunk> split = with(plain.chunks(10), [&](auto& c) {
        c.insert(c.begin() + idat + 1, {"tEXt", {'a', 0}});
    });
    cases.push_back({"image data split by another chunk", png_file(split), png_problem::chunk_order,
                     type_number("IDAT"), offset_of(split, idat + 2)});

    // The found value is the IHDR's data length.
    cases.push_back({"IHDR of 12 bytes",
                     png_file(with(good, [](auto& c) { c[0].data.pop_back(); })),
                     png_problem::header_length, 12});
    cases.push_back({"IHDR of 14 bytes",
                     png_file(with(good, [](auto& c) { c[0].data.push_back(0); })),
                     png_problem::header_length, 14});
    // Width and height are reported as found and found_too.
    cases.push_back({"width 0", png_file(plain_with_header({"IHDR", header_data({0, 3})})),
                     png_problem::dimensions, 0, 3});
    cases.push_back({"height 0", png_file(plain_with_header({"IHDR", header_data({5, 0})})),
                     png_problem::dimensions, 5, 0});
    cases.push_back({"width past the largest",
                     png_file(plain_with_header({"IHDR", header_data({8193, 3})})),
                     png_problem::dimensions, 8193, 3});
    cases.push_back({"height past the largest",
                     png_file(plain_with_header({"IHDR", header_data({5, 0x80000000U})})),
                     png_problem::dimensions, 5, 0x80000000LL});
    // Byte 8 is the depth, and RGB allows only 8 and 16; found is the colour type and found_too
    // the depth.
    cases.push_back({"RGB of 4 bits", png_file(plain_with_header(header_with(8, 4))),
                     png_problem::colour_type_depth, 2, 4});
    cases.push_back({"palette of 16 bits",
                     png_file(plain_with_header({"IHDR", header_data({5, 3, 16, 3})})),
                     png_problem::colour_type_depth, 3, 16});
    cases.push_back({"grey of 3 bits",
                     png_file(plain_with_header({"IHDR", header_data({5, 3, 3, 0})})),
                     png_problem::colour_type_depth, 0, 3});
    // Byte 9 is the colour type, and no PNG colour type is numbered 5.
    cases.push_back({"colour type 5", png_file(plain_with_header(header_with(9, 5))),
                     png_problem::colour_type_depth, 5, 8});
    cases.push_back({"compression method 1", png_file(plain_with_header(header_with(10, 1))),
                     png_problem::compression_method, 1});
    cases.push_back({"filter method 64", png_file(plain_with_header(header_with(11, 64))),
                     png_problem::filter_method, 64});
    cases.push_back({"interlace method 2", png_file(plain_with_header(header_with(12, 2))),
                     png_problem::interlace_method, 2});

    // 0 bytes holds no entry, 4 is not a whole number of entries, and 771 is 257 entries, one past
    // 256; c[3] is indexed's PLTE.
    for (const std::size_t length : {std::size_t{0}, std::size_t{4}, std::size_t{771}}) {
        cases.push_back(
            {"PLTE's length",
             png_file(with(indexed_good, [&](auto& c) { c[3].data = bytes(length, 7); })),
             png_problem::palette_length, static_cast<std::int64_t>(length)});
    }
    // Erasing c[3] removes the PLTE that a palette picture requires.
    cases.push_back({"no PLTE",
                     png_file(with(indexed_good, [](auto& c) { c.erase(c.begin() + 3); })),
                     png_problem::missing_palette});
    // A copy of indexed with one pixel, (4, 1), set to index 3 of its 3 entries; found is the
    // index and found_too the entry count.
    test_picture past = indexed;
    past.sample = [](std::size_t x, std::size_t y, unsigned) { return x == 4 && y == 1 ? 3U : 1U; };
    cases.push_back({"index past the palette", png_file(past.chunks()),
                     png_problem::index_outside_palette, 3, 3});
    // An 8-bit interlaced palette of 200 entries with column 3 at 255, so the fault is found
    // inside an Adam7 pass.
    test_picture past8({4, 2, 8, 3, true}, 200);
    past8.sample = [](std::size_t x, std::size_t, unsigned) { return x == 3 ? 255U : 199U; };
    cases.push_back({"8-bit index past the palette", png_file(past8.chunks()),
                     png_problem::index_outside_palette, 255, 200});

    bytes stream = zlib_stream(filtered_image(plain.header, plain.sample));
    bytes bad_header = stream;
    bad_header[0] = 0x79;
    // A changed first byte of the zlib header must fail as deflate_data, like every other fault in
    // the stream here.
    cases.push_back({"zlib header", png_file(plain.chunks_with_data(bad_header, 1000)),
                     png_problem::deflate_data});
    bytes bad_check = stream;
    // The last byte belongs to the stream's closing checksum.
    bad_check.back() ^= 1;
    cases.push_back({"zlib checksum", png_file(plain.chunks_with_data(bad_check, 1000)),
                     png_problem::deflate_data});
    // The checksum is the stream's last 4 bytes, which may come in chunks of
    // their own, split across chunks, or after the last row in the same
    // chunk: a flip of any of its bits is found wherever it lies.
    const std::size_t check_chunk_sizes[] = {1, 2, 3, 5};
    for (const std::size_t chunk_size : check_chunk_sizes) {
        // Flips each of the checksum's four bytes in turn, for each chunk size: 16 cases in all.
        for (std::size_t back = 1; back <= 4; ++back) {
            bytes flipped = stream;
            flipped[flipped.size() - back] ^= 0x80;
            cases.push_back({"zlib checksum in chunks of a few bytes",
                             png_file(plain.chunks_with_data(flipped, chunk_size)),
                             png_problem::deflate_data});
        }
    }
    bytes bad_block = stream;
    // Byte 2 is the first byte after the two-byte zlib header, and its bits 1 and 2 give the first
    // block's type.
    bad_block[2] |= 0x06; // block type 3, which deflate does not have
    cases.push_back({"deflate block type", png_file(plain.chunks_with_data(bad_block, 1000)),
                     png_problem::deflate_data});

    // rows[16] is the filter byte of the second row, since each plain row is 16 bytes.
    cases.push_back({"row filter 5", png_file(plain_with_rows([](bytes& rows) { rows[16] = 5; })),
                     png_problem::row_filter, 5});

    // Dropping 16 bytes removes the whole last row.
    cases.push_back({"one row short",
                     png_file(plain_with_rows([](bytes& rows) { rows.resize(rows.size() - 16); })),
                     png_problem::short_image_data});
    cases.push_back({"one byte short",
                     png_file(plain_with_rows([](bytes& rows) { rows.pop_back(); })),
                     png_problem::short_image_data});
    // A complete stream of one zero row, then a stray byte: the rows run out, so the problem is
    // short data rather than extra bytes.
    bytes short_then_more = zlib_stream(bytes(16, 0));
    short_then_more.push_back(0);
    cases.push_back({"zlib stream of one row, then more bytes",
                     png_file(plain.chunks_with_data(short_then_more, 1000)),
                     png_problem::short_image_data});
    // A stream missing its last 5 bytes counts as short data, not as a deflate fault.
    cases.push_back(
        {"zlib stream cut",
         png_file(plain.chunks_with_data(bytes(stream.begin(), stream.end() - 5), 1000)),
         png_problem::short_image_data});
    // good has a single IDAT at index 3, so erasing it leaves no image data.
    cases.push_back({"no image data", png_file(with(good, [](auto& c) { c.erase(c.begin() + 3); })),
                     png_problem::short_image_data});
    // One extra byte, or a whole extra row of zeros, inside a sound stream is long data.
    cases.push_back({"one byte too many",
                     png_file(plain_with_rows([](bytes& rows) { rows.push_back(0); })),
                     png_problem::long_image_data});
    cases.push_back({"a row too many",
                     png_file(plain_with_rows([](bytes& rows) { rows.insert(rows.end(), 16, 0); })),
                     png_problem::long_image_data});
    // A whole stream followed by a zero byte in the same IDAT.
    bytes trailing = stream;
    trailing.push_back(0);
    cases.push_back({"bytes after the zlib stream",
                     png_file(plain.chunks_with_data(trailing, 1000)),
                     png_problem::long_image_data});
    cases.push_back({"IDAT after the zlib stream",
                     png_file(with(good,
                                   [&](auto& c) {
                                       // Any IDAT after the one that completes the stream counts
                                       // as too much data.
                                       c.insert(c.begin() + idat + 1, {"IDAT", {0}});
                                   })),
                     png_problem::long_image_data});
    return cases;
}

TEST(DecodePng, EachFaultWithWhatWasFound) {
    for (const fault_case& test : fault_cases()) {
        rgb_picture picture;
        const png_check check = decoded(test.file, picture);
        EXPECT_EQ(check.problem, test.problem) << test.name;
        EXPECT_EQ(check.found, test.found) << test.name;
        EXPECT_EQ(check.found_too, test.found_too) << test.name;
    }
}

TEST(PngChunkTypeText, LettersAndOtherBytes) {
    EXPECT_STREQ(png_chunk_type_text(type_number("IDAT")).data(), "IDAT");
    EXPECT_STREQ(png_chunk_type_text(type_number("ab1d")).data(), "ab1d");
    // Type bytes are shown as characters; the digit stays, while 0x00, 0x1F, 0x7F and 0xFF each
    // become "?".
    EXPECT_STREQ(png_chunk_type_text(0x00411F7FLL).data(), "?A??");
    EXPECT_STREQ(png_chunk_type_text(0xFFFFFFFFLL).data(), "????");
}

} // namespace

namespace {

// --- Transparency ------------------------------------------------------------------------

// The alpha the reader must give the pixel at (x, y) of a test_picture: its
// alpha sample; or, by the picture's tRNS chunk, palette entry 0 transparent
// and entry 1 half so, grey 1 transparent; else opaque.
std::uint8_t expected_alpha(const test_picture& picture, std::size_t x, std::size_t y) {
    const test_header& header = picture.header;
    switch (header.colour_type) {
    case 4:
    case 6: {
        // The grey-with-alpha type keeps alpha in channel 1 and RGBA in channel 3; 16-bit alphas
        // keep only their high byte.
        const unsigned value = picture.sample(x, y, header.colour_type == 4 ? 1 : 3);
        return static_cast<std::uint8_t>(header.depth == 16 ? value >> 8 : value);
    }
    case 3: {
        const unsigned index = picture.sample(x, y, 0);
        // Matches the tRNS {0, 128} that chunks_with_data writes; entries past its two are opaque.
        return index == 0 ? 0 : index == 1 ? 128 : 255;
    }
    case 0:
        // The grey key is compared as a whole sample, so at 16 bits only the value 1 is
        // transparent.
        return picture.sample(x, y, 0) == 1 ? 0 : 255;
    default:
        return 255;
    }
}

// Nothing when every pixel is opaque.
bytes expected_alphas(const test_picture& picture) {
    bytes alphas;
    for (std::size_t y = 0; y < picture.header.height; ++y) {
        for (std::size_t x = 0; x < picture.header.width; ++x) {
            alphas.push_back(expected_alpha(picture, x, y));
        }
    }
    // The reader gives an empty alpha when every pixel is opaque, so the expectation is cleared
    // the same way.
    if (std::all_of(alphas.begin(), alphas.end(), [](std::uint8_t a) { return a == 255; })) {
        alphas.clear();
    }
    return alphas;
}

} // namespace

// Repeats the sweep over every form, now also comparing alpha taken from samples, the palette tRNS
// and the grey tRNS.
TEST(DecodePng, AlphaOfEveryKind) {
    for (const auto& [colour_type, depths] : every_form) {
        for (const unsigned depth : depths) {
            for (const auto& [width, height] : awkward_sizes) {
                for (const bool interlaced : {false, true}) {
                    const test_picture picture({width, height, depth, colour_type, interlaced});
                    for (const std::size_t idat_size : {std::size_t{1}, std::size_t{4096}}) {
                        rgb_picture got;
                        ASSERT_EQ(decoded(png_file(picture.chunks(idat_size)), got).problem,
                                  png_problem::none)
                            << describe(picture.header);
                        EXPECT_EQ(got.pixels, picture.colours()) << describe(picture.header);
                        EXPECT_EQ(got.alpha, expected_alphas(picture)) << describe(picture.header);
                    }
                }
            }
        }
    }
}

namespace {

// An RGB picture of 4 x 2 with a tRNS chunk naming (0x0102, 0x0304, 0x0506)
// at 16 bits, (2, 4, 6) at 8: pixel 1 is that colour, pixel 2 differs from it
// in one sample's low byte only (16 bits) or in one sample (8 bits).
test_picture keyed_rgb_picture(unsigned depth, bool interlaced) {
    test_picture picture({4, 2, depth, 2, interlaced});
    picture.sample = [depth](std::size_t x, std::size_t y, unsigned channel) -> unsigned {
        // Key samples are 0x0102, 0x0304 and 0x0506 at 16 bits, and 2, 4 and 6 at 8 bits.
        const unsigned key = depth == 16 ? 0x0102 + 0x0202 * channel : 2 + 2 * channel;
        if (y == 0 && x == 1) {
            return key;
        }
        if (y == 0 && x == 2) {
            // At 16 bits channel 1 becomes 0x0305, with the same high byte as the key, so matching
            // must compare all 16 bits for pixel 2 to stay opaque.
            return channel == 1 ? key + 1 : key;
        }
        // Values of at most 40 * 3 + 90 + 2 = 212, so no other pixel has the key colour.
        return static_cast<unsigned>(40 * x + 90 * y + channel);
    };
    return picture;
}

std::vector<test_chunk> with_rgb_key(std::vector<test_chunk> chunks, unsigned depth) {
    // Each 8-bit key sample still takes two bytes, with high byte 0.
    const bytes key = depth == 16 ? bytes{1, 2, 3, 4, 5, 6} : bytes{0, 2, 0, 4, 0, 6};
    chunks.insert(chunks.begin() + 1, {"tRNS", key});
    return chunks;
}

} // namespace

TEST(DecodePng, TransparentColourOfRgbAllSixteenBits) {
    for (const unsigned depth : {8U, 16U}) {
        for (const bool interlaced : {false, true}) {
            const test_picture picture = keyed_rgb_picture(depth, interlaced);
            rgb_picture got;
            ASSERT_EQ(decoded(png_file(with_rgb_key(picture.chunks(), depth)), got).problem,
                      png_problem::none);
            // Only pixel 1 of the 8 is transparent.
            bytes expected(8, 255);
            expected[1] = 0;
            EXPECT_EQ(got.alpha, expected) << depth << " bits";
            EXPECT_EQ(got.pixels, picture.colours());
        }
    }
}

// A tRNS chunk out of place or of another length than its colour type
// gives tells nothing: the picture reads as it did without it.
TEST(DecodePng, TransparencyChunksThatPlayNoPart) {
    const test_picture rgb({4, 2, 8, 2, false});
    const test_picture grey({4, 2, 8, 0, false});
    const test_picture palette({4, 2, 8, 3, false}, 4);
    const test_picture rgba({4, 2, 8, 6, false});
    struct chunk_case {
        const char* name;
        const test_picture& picture;
        std::function<void(std::vector<test_chunk>&)> change;
    };
    // Returns the first chunk of a type; it is called again after each erase because erasing moves
    // the later chunks.
    const auto find = [](std::vector<test_chunk>& chunks, const std::string& type) {
        return std::find_if(chunks.begin(), chunks.end(),
                            [&](const test_chunk& chunk) { return chunk.type == type; });
    };
    const std::vector<chunk_case> cases = {
        {"RGB tRNS of 2 bytes", rgb,
         [&](auto& c) {
             c.insert(c.begin() + 1, {"tRNS", {0, 2}});
         }},
        {"grey tRNS of 6 bytes", grey,
         [&](auto& c) { find(c, "tRNS")->data = {0, 1, 0, 1, 0, 1}; }},
        {"grey tRNS after the image data", grey,
         [&](auto& c) {
             const test_chunk moved = *find(c, "tRNS");
             c.erase(find(c, "tRNS"));
             // end() - 1 is IEND, so the tRNS moves after tIME, past the image data.
             c.insert(c.end() - 1, moved);
         }},
        {"palette tRNS longer than the palette", palette,
         [&](auto& c) {
             // Five alpha entries for a 4-entry palette.
             find(c, "tRNS")->data = {0, 0, 0, 0, 0};
         }},
        {"palette tRNS before the palette", palette,
         [&](auto& c) {
             const test_chunk moved = *find(c, "tRNS");
             c.erase(find(c, "tRNS"));
             c.insert(find(c, "PLTE"), moved);
         }},
        {"RGBA with a tRNS", rgba,
         [&](auto& c) {
             c.insert(c.begin() + 1, {"tRNS", {0, 2, 0, 4, 0, 6}});
         }},
    };
    for (const chunk_case& test : cases) {
        std::vector<test_chunk> chunks = test.picture.chunks();
        test.change(chunks);
        rgb_picture got;
        ASSERT_EQ(decoded(png_file(chunks), got).problem, png_problem::none) << test.name;
        EXPECT_EQ(got.pixels, test.picture.colours()) << test.name;
        bytes expected;
        // Only RGBA keeps alpha, from its own samples; every other case reads as opaque.
        if (test.picture.header.colour_type == 6) {
            expected = expected_alphas(test.picture);
        }
        EXPECT_EQ(got.alpha, expected) << test.name;
    }
}

// Alpha samples that are all 255, or a transparent colour that no pixel
// has: no alpha at all, as for a picture without it.
TEST(DecodePng, EveryPixelOpaqueIsNoAlpha) {
    test_picture rgba({5, 3, 16, 6, true});
    rgba.sample = [](std::size_t x, std::size_t, unsigned channel) -> unsigned {
        return channel == 3 ? 0xFFFF : static_cast<unsigned>(x * 1000);
    };
    test_picture grey({5, 3, 8, 0, false});
    // Grey levels 10 to 14 never equal the tRNS key of 1.
    grey.sample = [](std::size_t x, std::size_t, unsigned) -> unsigned {
        return static_cast<unsigned>(10 + x);
    };
    for (const test_picture* picture : {&rgba, &grey}) {
        rgb_picture got;
        // Filled beforehand, so the test sees whether the reader empties alpha rather than leaving
        // old values.
        got.alpha = {1, 2, 3}; // from a picture read before
        ASSERT_EQ(decoded(png_file(picture->chunks()), got).problem, png_problem::none);
        EXPECT_TRUE(got.alpha.empty()) << describe(picture->header);
        EXPECT_EQ(got.pixels, picture->colours());
    }
}

// A file whose header promises the largest picture but whose data hold only
// a few rows takes room for about those rows, not for the picture it
// promised: interlaced or not, with alpha or without.
TEST(DecodePng, RoomFollowsTheRowsThatArrive) {
    constexpr std::size_t side = 8192;
    for (const unsigned colour_type : {2U, 6U}) {
        for (const bool interlaced : {false, true}) {
            const test_header header{side, side, 8, colour_type, interlaced};
            const test_picture promised(header);
            // Four rows of the first pass (of the picture, when not
            // interlaced), zeros behind filter type 0.
            const std::size_t pass_width = interlaced ? side / 8 : side;
            const std::size_t row = 1 + pass_width * channels_of(colour_type);
            rgb_picture got;
            const png_check check = decoded(
                png_file(promised.chunks_with_data(zlib_stream(bytes(4 * row, 0)), 65536)), got);
            EXPECT_EQ(check.problem, png_problem::short_image_data);
            // 8 * side is 65536 entries, far below the 67108864 the header promises; four rows
            // without interlace hold 32768 pixels.
            EXPECT_LE(got.pixels.capacity(), 8 * side) << describe(header);
            EXPECT_LE(got.alpha.capacity(), 8 * side) << describe(header);
        }
    }
}

namespace {

// A picture stored in fewer than 3 bytes a pixel would take up to 24 times
// its data's bytes as colours: whose data end early takes no room for
// colours at all, however many rows came (here 1060000 bytes of them, which
// as colours would be 8 million pixels of 1-bit grey, and which finish the
// first four interlace passes of 1-bit grey), interlaced or not.
TEST(DecodePng, CompactRowsBecomeColoursOnlyOnceAllHaveCome) {
    constexpr std::size_t side = 8192;
    // Every form here stores under 3 bytes a pixel: grey and palette of up to 8 bits, and 16-bit
    // grey and 8-bit grey with alpha at 2 bytes.
    const std::pair<unsigned, unsigned> forms[] = {{0, 1},  {0, 2}, {0, 4}, {0, 8},
                                                   {0, 16}, {3, 1}, {3, 8}, {4, 8}};
    for (const auto& [colour_type, depth] : forms) {
        for (const bool interlaced : {false, true}) {
            const test_header header{side, side, depth, colour_type, interlaced};
            const test_picture promised(header);
            rgb_picture got;
            // The first four 1-bit interlace passes take 129 * 1024 * 2 + 257 * 1024 + 257 * 2048
            // = 1053696 bytes, within the 1060000 sent.
            const png_check check = decoded(
                png_file(promised.chunks_with_data(zlib_stream(bytes(1060000, 0)), 65536)), got);
            EXPECT_EQ(check.problem, png_problem::short_image_data) << describe(header);
            // Zero capacity: no storage for colours was reserved before the data ran short.
            EXPECT_EQ(got.pixels.capacity(), 0u) << describe(header);
            EXPECT_EQ(got.alpha.capacity(), 0u) << describe(header);
        }
    }
}

// A bad palette index is found in the row that holds it, before the data
// end: the same problem as when its colours are put at once.
TEST(DecodePng, CompactRowsFindABadIndexInTheirRow) {
    const test_header header{16, 8, 4, 3, false};
    test_picture picture(header, 3);
    picture.sample = [](std::size_t x, std::size_t y, unsigned) -> unsigned {
        // Index 9 fits in 4 bits but lies past the 3 entries.
        return x == 5 && y == 2 ? 9 : 1;
    };
    bytes rows = filtered_image(header, picture.sample);
    // Each row is 16 * 4 / 8 = 8 bytes plus its filter byte, so 27 bytes are three of the eight
    // rows; rows 0 to 4 remain, and the bad index in row 2 is among them.
    rows.resize(rows.size() - 9 * 3); // the data end in row 5
    rgb_picture got;
    const png_check check =
        decoded(png_file(picture.chunks_with_data(zlib_stream(rows), 1000)), got);
    EXPECT_EQ(check.problem, png_problem::index_outside_palette);
    EXPECT_EQ(check.found, 9);
    EXPECT_EQ(check.found_too, 3);
}

} // namespace
