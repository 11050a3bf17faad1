#include "adler32.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

constexpr std::uint32_t modulus = 65521; // the largest prime below 2^16

constexpr std::size_t lanes = 16;
// Blocks of at most this many 16-byte pieces: a lane's second sum, at most
// 255 x n(n - 1) / 2, stays below 2^32.
constexpr std::size_t largest_block = 4096;

struct adler_sums {
    std::uint32_t first = 1;  // 1 + the bytes
    std::uint32_t second = 0; // the sum of each byte's first sum
};

// Sixteen bytes at a time, each lane of sums adding up the bytes in its own
// place of the pieces, in lanes that the compiler makes into vector
// additions; the lanes come together at the block's end. With n pieces of
// 16 bytes, a byte in lane j of piece c is counted in the second sum
// 16 (n - 1 - c) + (16 - j) times: `lane_second` holds the sum of
// (n - 1 - c) times each byte, `lane_first` the sum of the bytes.
void add_block(adler_sums& sums, const std::uint8_t* bytes, std::size_t pieces) {
    std::array<std::uint32_t, lanes> lane_first{};
    std::array<std::uint32_t, lanes> lane_second{};
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        const std::uint8_t* at = bytes + piece * lanes;
        for (std::size_t j = 0; j < lanes; ++j) {
            lane_second[j] += lane_first[j];
            lane_first[j] += at[j];
        }
    }
    std::uint64_t first = sums.first;
    std::uint64_t second = sums.second + std::uint64_t{pieces * lanes} * sums.first;
    for (std::size_t j = 0; j < lanes; ++j) {
        first += lane_first[j];
        second +=
            lanes * std::uint64_t{lane_second[j]} + (lanes - j) * std::uint64_t{lane_first[j]};
    }
    sums.first = static_cast<std::uint32_t>(first % modulus);
    sums.second = static_cast<std::uint32_t>(second % modulus);
}

} // namespace

std::uint32_t adler32_update(std::uint32_t adler, std::span<const std::uint8_t> bytes) {
    adler_sums sums{adler & 0xFFFF, adler >> 16};
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left >= lanes) {
        const std::size_t pieces = std::min(left / lanes, largest_block);
        add_block(sums, at, pieces);
        at += pieces * lanes;
        left -= pieces * lanes;
    }
    // Fewer than 16 bytes: the sums stay far below 2^32.
    for (std::size_t i = 0; i < left; ++i) {
        sums.first += at[i];
        sums.second += sums.first;
    }
    return (sums.second % modulus) << 16 | (sums.first % modulus);
}
