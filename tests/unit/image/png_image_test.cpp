/*
 * Tests the program's PNG and Base64 writers: crc32 against known checksums, encode_png for
 * palette pictures, encode_png_rgb for truecolour ones, and base64_encode. chunks_of splits a
 * written file into chunks and checks each checksum. zlib's own uncompress inflates the image data
 * independently of the writer, and decode_png from the program's reader reads whole pictures back
 * so their pixels can be compared.
 */
#include "base64.h"
#include "png_image.h"
#include "png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

std::span<const std::uint8_t> span_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The zlib stream inflated whole by zlib itself; empty when it is not one
// complete stream.
bytes inflated(const std::string& stream) {
    // A 1 MiB buffer; uncompress also fails when the output would be larger, and that too yields
    // an empty result.
    bytes out(1 << 20);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(stream.data()),
                   static_cast<uLong>(stream.size())) != Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

struct checksum_case {
    std::string text;
    std::uint32_t crc;
};

// The empty input checksums to 0; the "IEND" value is the checksum every PNG end chunk carries,
// because its data is empty and the CRC covers type plus data.
TEST(Crc32, KnownValues) {
    const std::vector<checksum_case> cases = {
        {"", 0x00000000U},
        {"IEND", 0xAE426082U},
        {"123456789", 0xCBF43926U},
        {"Wikipedia", 0xADAAC02EU},
    };
    for (const checksum_case& test : cases) {
        EXPECT_EQ(crc32(span_of(test.text)), test.crc) << test.text;
    }
}

// Reads four bytes big-endian; at() throws when they run past the end of the text.
std::uint32_t be32_at(const std::string& data, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<unsigned char>(data.at(at + i));
    }
    return value;
}

struct chunk {
    std::string type;
    std::string data;
};

// The chunks of a PNG, each checked against its checksum.
std::vector<chunk> chunks_of(const std::string& png) {
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    std::vector<chunk> found;
    // A chunk is 4 length bytes, 4 type bytes, its data and a 4-byte checksum over type and data,
    // hence the step of 12 + length; the loop stops only at the end of the text.
    for (std::size_t at = 8; at < png.size();) {
        const std::uint32_t length = be32_at(png, at);
        const std::string typed = png.substr(at + 4, 4 + length);
        EXPECT_EQ(be32_at(png, at + 8 + length), crc32(span_of(typed)));
        found.push_back({typed.substr(0, 4), typed.substr(4)});
        at += 12 + length;
    }
    return found;
}

TEST(EncodePng, PaletteImageInChunks) {
    const bytes indices = {0, 1, 2, 3, 2, 1}; // 3 wide, 2 high
    const bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    const std::string png =
        encode_png({.width = 3, .height = 2, .indices = indices, .palette_rgb = palette});
    const std::vector<chunk> chunks = chunks_of(png);
    ASSERT_EQ(chunks.size(), 4U);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width 3 and height 2, big-endian, then depth 8, colour type 3 (palette), and compression,
    // filter and interlace methods all 0.
    EXPECT_EQ(chunks[0].data, std::string("\0\0\0\x03\0\0\0\x02\x08\x03\0\0\0", 13));
    EXPECT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[1].data, std::string(palette.begin(), palette.end()));
    EXPECT_EQ(chunks[2].type, "IDAT");
    // Each row behind filter type 0.
    EXPECT_EQ(inflated(chunks[2].data), (bytes{0, 0, 1, 2, 0, 3, 2, 1}));
    EXPECT_EQ(chunks[3].type, "IEND");
    EXPECT_EQ(chunks[3].data, "");
}

rgb_picture decoded(const std::string& png) {
    rgb_picture picture;
    EXPECT_EQ(decode_png(span_of(png), picture).problem, png_problem::none);
    return picture;
}

// A face of every index, through the programs' own PNG reader: each pixel
// has its index's colour.
TEST(EncodePng, FaceReadsBackInThePaletteColours) {
    bytes indices(96 * 120);
    bytes palette(3 * 256);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // i * 7 / 5 rises by 1 or 2 per pixel and wraps through the byte, so neighbouring pixels
        // differ; palette bytes are i * 11, also wrapped.
        indices[i] = static_cast<std::uint8_t>(i * 7 / 5);
    }
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<std::uint8_t>(i * 11);
    }
    const rgb_picture picture = decoded(
        encode_png({.width = 96, .height = 120, .indices = indices, .palette_rgb = palette}));
    ASSERT_EQ(picture.width, 96U);
    ASSERT_EQ(picture.height, 120U);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // Each index picks three consecutive palette bytes; for example, index 2 reads bytes 6, 7
        // and 8.
        const std::size_t entry = 3 * std::size_t{indices[i]};
        ASSERT_EQ(picture.pixels[i],
                  (rgb_colour{palette[entry], palette[entry + 1], palette[entry + 2]}))
            << i;
    }
}

// Pictures in their own colours: smooth shading, where the rows' filters
// count, noise, and a flat picture; each reads back exactly, and the
// shading and the flat picture come out far smaller than their colours.
TEST(EncodePngRgb, ReadsBackExactly) {
    std::mt19937 generator(5);
    struct rgb_case {
        const char* name;
        std::size_t width;
        std::size_t height;
        std::function<rgb_colour(std::size_t, std::size_t)> colour;
        // Upper bound on the size of the whole file; noise cannot compress, so its bound is its
        // raw colour bytes plus 200 for the chunks around them.
        std::size_t most_bytes;
    };
    const std::vector<rgb_case> cases = {
        {"shading", 96, 120,
         [](std::size_t x, std::size_t y) {
             return rgb_colour{static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 2),
                               static_cast<std::uint8_t>(x + y)};
         },
         3000},
        {"noise", 40, 30,
         [&](std::size_t, std::size_t) {
             // The generator is captured by reference, so pixels draw from it in the row-major
             // order in which the loops below call the lambda.
             return rgb_colour{static_cast<std::uint8_t>(generator()),
                               static_cast<std::uint8_t>(generator()),
                               static_cast<std::uint8_t>(generator())};
         },
         40 * 30 * 3 + 200},
        {"flat", 300, 200,
         [](std::size_t, std::size_t) {
             return rgb_colour{10, 200, 30};
         },
         1000},
        {"one pixel", 1, 1,
         [](std::size_t, std::size_t) {
             return rgb_colour{1, 2, 3};
         },
         100},
    };
    for (const rgb_case& test : cases) {
        std::vector<rgb_colour> pixels(test.width * test.height);
        for (std::size_t y = 0; y < test.height; ++y) {
            for (std::size_t x = 0; x < test.width; ++x) {
                pixels[y * test.width + x] = test.colour(x, y);
            }
        }
        const std::string png =
            encode_png_rgb({.width = test.width, .height = test.height, .pixels = pixels});
        const std::vector<chunk> chunks = chunks_of(png);
        // Truecolour output is expected in three chunks, one fewer than the palette picture's
        // four.
        ASSERT_EQ(chunks.size(), 3U) << test.name;
        // The IHDR bytes after width and height: depth 8, colour type 2 (RGB), then methods 0.
        EXPECT_EQ(chunks[0].data.substr(8), std::string("\x08\x02\0\0\0", 5)) << test.name;
        const rgb_picture picture = decoded(png);
        EXPECT_EQ(picture.width, test.width) << test.name;
        EXPECT_EQ(picture.height, test.height) << test.name;
        EXPECT_EQ(picture.pixels, pixels) << test.name;
        EXPECT_LE(png.size(), test.most_bytes) << test.name;
    }
}

struct base64_case {
    std::string bytes;
    std::string text;
};

TEST(Base64Encode, Rfc4648Vectors) {
    // The last case gives its length explicitly so the trailing zero byte stays in the string.
    const std::vector<base64_case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const base64_case& test : cases) {
        EXPECT_EQ(base64_encode(test.bytes), test.text) << test.text;
    }
}

} // namespace
