/*
 * Checks decode_rle against a table of RLE8 and RLE4 inputs that covers each escape and each way
 * the data can go wrong. Each case gives the encoded bytes, the picture, the result expected and,
 * for complete decodes, every pixel's palette index. The decoder writes into a caller's buffer of
 * width times height bytes. The test fills that buffer with 0xCC first, so a complete case also
 * shows that every pixel no run wrote ends as index 0. A second test passes a size smaller than
 * the array and expects the decoder to stop at that size.
 */
#include "bitmap_rle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// 4 x 3 pictures; the expected indices are given top row first, the data
// bottom row first.
constexpr rle_image rle8{4, 3, 8};
// The same size in the four-bit format, where each data byte holds two pixel indices.
constexpr rle_image rle4{4, 3, 4};

// One table row: a label for the failure trace, the picture, the encoded bytes, the result
// expected, and the indices top row first, which are compared only when that result is complete.
struct rle_case {
    const char* what;
    rle_image image;
    bytes data;
    rle_result result;
    bytes indices; // checked when complete
};

// The cases are grouped by result. The complete group includes data that stops right after the
// last pixel with no end-of-bitmap escape. The cut_short group holds data that ends before the
// last pixel or inside an escape. The past_rows group holds a run, delta or end of line that goes
// beyond its row or above the top row. The first case, bottom row first, is 4 of 7, end of line, 2
// of 1, 2 of 2, end of line, 1 of 9, 3 of 8, end of bitmap, which reads back top first as 9 8 8 8,
// 1 1 2 2, 7 7 7 7.
std::vector<rle_case> rle_cases() {
    using r = rle_result;
    return {
        {"RLE8 runs, end of line, end of bitmap",
         rle8,
         {4, 7, 0, 0, 2, 1, 2, 2, 0, 0, 1, 9, 3, 8, 0, 1},
         r::complete,
         {9, 8, 8, 8, 1, 1, 2, 2, 7, 7, 7, 7}},
        {"RLE8 absolute run of 3 with its pad byte",
         rle8,
         {0, 3, 5, 6, 7, 0, 1, 4, 0, 1},
         r::complete,
         {0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 4}},
        {"RLE8 absolute run of 4, no pad byte",
         rle8,
         {0, 4, 1, 2, 3, 4, 0, 0, 0, 4, 5, 6, 7, 8, 0, 0, 4, 3, 0, 1},
         r::complete,
         {3, 3, 3, 3, 5, 6, 7, 8, 1, 2, 3, 4}},
        {"RLE8 delta right and up; skipped pixels are entry 0",
         rle8,
         {1, 5, 0, 2, 2, 1, 1, 6, 0, 0, 0, 2, 3, 0, 1, 7, 0, 1},
         r::complete,
         {0, 0, 0, 7, 0, 0, 0, 6, 5, 0, 0, 0}},
        {"RLE8 nothing but the end of bitmap", rle8, {0, 1}, r::complete, bytes(12, 0)},
        {"RLE8 end of line on every row, no end of bitmap",
         rle8,
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0},
         r::complete,
         {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}},
        {"RLE8 delta onto the row past the last",
         rle8,
         {0, 2, 0, 3, 0, 1},
         r::complete,
         bytes(12, 0)},
        {"RLE8 data after the end of bitmap are not read",
         rle8,
         {2, 4, 0, 1, 200, 200, 200},
         r::complete,
         {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 0, 0}},
        {"RLE4 runs alternate the nibbles, high first",
         rle4,
         {3, 0x12, 0, 0, 4, 0x34, 0, 0, 1, 0x56, 0, 1},
         r::complete,
         {5, 0, 0, 0, 3, 4, 3, 4, 1, 2, 1, 0}},
        {"RLE4 absolute run of 3: two bytes, no pad",
         rle4,
         {0, 3, 0xAB, 0xC0, 0, 1},
         r::complete,
         {0, 0, 0, 0, 0, 0, 0, 0, 10, 11, 12, 0}},
        {"RLE4 absolute run of 4 after a delta: two bytes",
         rle4,
         {0, 2, 0, 2, 0, 4, 0x12, 0x34, 0, 1},
         r::complete,
         {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"RLE4 absolute run of 5: three bytes and a pad byte",
         rle_image{6, 1, 4},
         {0, 5, 0x12, 0x34, 0x50, 0xEE, 0, 1},
         r::complete,
         {1, 2, 3, 4, 5, 0}},
        {"RLE8 ends right after the last pixel, without any escape",
         rle8,
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3},
         r::complete,
         {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}},
        {"RLE8 ends with half an escape after the last pixel",
         rle8,
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0},
         r::complete,
         {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}},
        {"RLE8 ends after a delta past the last pixel",
         rle8,
         {0, 2, 4, 2},
         r::complete,
         bytes(12, 0)},
        {"RLE8 absolute run that ends the picture, without its pad byte",
         rle8,
         {4, 1, 0, 0, 4, 2, 0, 0, 1, 9, 0, 3, 5, 6, 7},
         r::complete,
         {9, 5, 6, 7, 2, 2, 2, 2, 1, 1, 1, 1}},
        {"RLE4 absolute run of 5 that ends the picture, without its pad byte",
         rle_image{5, 1, 4},
         {0, 5, 0x12, 0x34, 0x50},
         r::complete,
         {1, 2, 3, 4, 5}},
        {"no data", rle8, {}, r::cut_short, {}},
        {"one byte", rle8, {4}, r::cut_short, {}},
        {"ends after a row without the end of bitmap", rle8, {4, 1, 0, 0}, r::cut_short, {}},
        {"ends inside a delta", rle8, {0, 2, 1}, r::cut_short, {}},
        {"ends inside an absolute run", rle8, {0, 3, 1, 2}, r::cut_short, {}},
        {"ends before the pad byte of an absolute run", rle8, {0, 3, 1, 2, 3}, r::cut_short, {}},
        {"RLE4 ends inside an absolute run", rle4, {0, 4, 0x12}, r::cut_short, {}},
        {"ends one pixel before the last", rle8, {4, 1, 0, 0, 4, 2, 0, 0, 3, 3}, r::cut_short, {}},
        {"ends after the last row's first run, its last pixels left",
         rle8,
         {4, 1, 0, 0, 4, 2, 0, 0, 1, 9, 0, 3, 5, 6},
         r::cut_short,
         {}},
        {"ends after a delta short of the last pixel", rle8, {0, 2, 3, 2}, r::cut_short, {}},
        {"a run past the end of its row", rle8, {5, 1, 0, 1}, r::past_rows, {}},
        {"a second run past the end of its row", rle8, {3, 1, 2, 1, 0, 1}, r::past_rows, {}},
        {"an absolute run past the end of its row",
         rle8,
         {0, 5, 1, 2, 3, 4, 5, 0},
         r::past_rows,
         {}},
        {"RLE4 a run past the end of its row", rle4, {5, 0x11, 0, 1}, r::past_rows, {}},
        {"a delta past the end of its row", rle8, {1, 1, 0, 2, 4, 0, 0, 1}, r::past_rows, {}},
        {"a delta past the last row", rle8, {0, 2, 0, 4, 0, 1}, r::past_rows, {}},
        {"a run on the row past the last", rle8, {0, 2, 0, 3, 1, 1, 0, 1}, r::past_rows, {}},
        {"an end of line past the last row",
         rle8,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         r::past_rows,
         {}},
    };
}

TEST(DecodeRle, EveryEscapeAndEveryFault) {
    for (const rle_case& c : rle_cases()) {
        SCOPED_TRACE(c.what);
        // Every index starts as something that no case expects.
        std::vector<std::uint8_t> indices(c.image.width * c.image.height, 0xCC);
        // The size passed is exactly the case's byte count, so the cut_short cases require the
        // decoder to stop at that size.
        const rle_result result = decode_rle(c.data.data(), c.data.size(), c.image, indices.data());
        EXPECT_EQ(result, c.result);
        // Indices are not compared on cut_short or past_rows, so the buffer's contents after those
        // results are left open.
        if (c.result == rle_result::complete) {
            EXPECT_EQ(indices, c.indices);
        }
    }
}

TEST(DecodeRle, ReadsNoByteBeyondTheSizeGiven) {
    // The byte after the size would end the bitmap.
    const bytes data = {4, 1, 0, 1};
    std::vector<std::uint8_t> indices(12);
    // Only 4, 1 and a lone 0 are in range: the first row fills and the escape is half read, so the
    // result is cut_short. Reading the fourth byte would complete the end-of-bitmap escape and
    // give complete instead.
    EXPECT_EQ(decode_rle(data.data(), 3, rle8, indices.data()), rle_result::cut_short);
}

} // namespace
