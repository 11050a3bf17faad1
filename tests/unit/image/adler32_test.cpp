#include "adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

std::uint32_t zlib_adler32(std::uint32_t adler, const bytes& data) {
    return static_cast<std::uint32_t>(adler32(adler, data.data(), static_cast<uInt>(data.size())));
}

TEST(Adler32, KnownValues) {
    EXPECT_EQ(adler32_update(1, {}), 1U);
    const bytes wikipedia = {'W', 'i', 'k', 'i', 'p', 'e', 'd', 'i', 'a'};
    EXPECT_EQ(adler32_update(1, wikipedia), 0x11E60398U);
}

// Every length around the 16-byte pieces and the blocks of 4096 of them,
// of random bytes and of 0xFF (the largest sums), whole and in two parts
// at every kind of split, the same as zlib's.
TEST(Adler32, SameAsZlibForEveryLengthAndSplit) {
    std::mt19937 random(1213);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::size_t lengths[] = {
        1, 15, 16, 17, 31, 32, 33, 5552, 5553, 65535, 65536, 65537, 65536 * 3 + 7, 1 << 20};
    for (const bool all_ones : {false, true}) {
        for (const std::size_t length : lengths) {
            bytes data(length);
            for (auto& value : data) {
                value = all_ones ? 0xFF : static_cast<std::uint8_t>(byte(random));
            }
            const std::uint32_t expected = zlib_adler32(1, data);
            EXPECT_EQ(adler32_update(1, data), expected) << length;
            for (const std::size_t split : {std::size_t{1}, length / 3, length - 1}) {
                const std::span<const std::uint8_t> all(data);
                const std::uint32_t first = adler32_update(1, all.first(split));
                EXPECT_EQ(adler32_update(first, all.subspan(split)), expected)
                    << length << " split at " << split;
            }
        }
    }
}

} // namespace
