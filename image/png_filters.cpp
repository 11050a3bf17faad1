#include "png_filters.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Adds the row above to the row, byte by byte without carries: eight bytes
// at a time, the top bit of each added apart so that no carry crosses into
// the next byte (row and prior are bytes that may, as far as the compiler
// knows, overlap, so a plain loop goes a byte at a time).
void add_prior(std::uint8_t* row, const std::uint8_t* prior, std::size_t size) {
    constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7F;
    constexpr std::uint64_t top_bits = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, row + i, 8);
        std::memcpy(&b, prior + i, 8);
        const std::uint64_t sum = ((a & low_bits) + (b & low_bits)) ^ ((a ^ b) & top_bits);
        std::memcpy(row + i, &sum, 8);
    }
    for (; i < size; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
    }
}

// The predictions of the filters that look to the left, from the byte to
// the left, the byte above and the byte above left, all unfiltered.
struct sub_prediction {
    static int of(int left, int, int) {
        return left;
    }
};

struct average_prediction {
    static int of(int left, int above, int) {
        return (left + above) / 2;
    }
};

// Of left, above and above left, the one nearest to left + above - above
// left (left first, then above, on a tie). The distances are those of the
// definition, worked out without the estimate.
struct paeth_prediction {
    static int of(int left, int above, int above_left) {
        const int to_left = std::abs(above - above_left);
        const int to_above = std::abs(left - above_left);
        const int to_above_left = std::abs(left + above - 2 * above_left);
        // Choices of values, not branches: which one wins is a coin toss for
        // the processor's branch prediction.
        const int nearer_above = to_above <= to_above_left ? above : above_left;
        const int nearer_distance = std::min(to_above, to_above_left);
        return to_left <= nearer_distance ? left : nearer_above;
    }
};

// Undoes a filter that looks to the left a whole pixel of `step` bytes at a
// time. The pixel to the left and the one above left stay in registers from
// one pixel to the next, and the bytes of a pixel, independent of each
// other, are worked out side by side; a byte at a time, each one would wait
// for the store of the one `step` bytes before it. The first pixel has
// nothing to its left: zeros, as the filters' definition has it.
template <std::size_t step, typename prediction>
void undo_from_left(std::uint8_t* row, const std::uint8_t* prior, std::size_t size) {
    std::array<int, step> left{};
    std::array<int, step> above_left{};
    const auto undo_byte = [&](std::size_t at, std::size_t k) {
        const int above = prior[at];
        const int value = (row[at] + prediction::of(left[k], above, above_left[k])) & 0xFF;
        row[at] = static_cast<std::uint8_t>(value);
        left[k] = value;
        above_left[k] = above;
    };
    // Each byte of the pixel written out, so that the compiler keeps them
    // apart in registers rather than looping over them.
    const auto undo_pixel = [&]<std::size_t... k>(std::size_t at, std::index_sequence<k...>) {
        (undo_byte(at + k, k), ...);
    };
    for (std::size_t i = 0; i + step <= size; i += step) {
        undo_pixel(i, std::make_index_sequence<step>{});
    }
}

template <typename prediction>
void undo_from_left(std::uint8_t* row, const std::uint8_t* prior, std::size_t size,
                    std::size_t step) {
    switch (step) {
    case 1:
        return undo_from_left<1, prediction>(row, prior, size);
    case 2:
        return undo_from_left<2, prediction>(row, prior, size);
    case 3:
        return undo_from_left<3, prediction>(row, prior, size);
    case 4:
        return undo_from_left<4, prediction>(row, prior, size);
    case 6:
        return undo_from_left<6, prediction>(row, prior, size);
    default:
        return undo_from_left<8, prediction>(row, prior, size);
    }
}

} // namespace

void unfilter_row(png_filter filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t size,
                  std::size_t step) {
    switch (filter) {
    case png_filter::sub:
        undo_from_left<sub_prediction>(row, prior, size, step);
        break;
    case png_filter::up:
        add_prior(row, prior, size);
        break;
    case png_filter::average:
        undo_from_left<average_prediction>(row, prior, size, step);
        break;
    case png_filter::paeth:
        undo_from_left<paeth_prediction>(row, prior, size, step);
        break;
    case png_filter::none:
        break;
    }
}
