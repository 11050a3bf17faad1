#include "png_filters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// The filters undone a byte at a time, as the format describes them, with
// the Paeth estimate worked out in full: the reference that the reader's
// pixel-at-a-time loops must match.
std::uint8_t paeth_by_estimate(int left, int above, int above_left) {
    const int estimate = left + above - above_left;
    const int to_left = std::abs(estimate - left);
    const int to_above = std::abs(estimate - above);
    const int to_above_left = std::abs(estimate - above_left);
    if (to_left <= to_above && to_left <= to_above_left) {
        return static_cast<std::uint8_t>(left);
    }
    if (to_above <= to_above_left) {
        return static_cast<std::uint8_t>(above);
    }
    return static_cast<std::uint8_t>(above_left);
}

bytes unfiltered_by_definition(png_filter filter, const bytes& row, const bytes& prior,
                               std::size_t step) {
    bytes out(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int left = i >= step ? out[i - step] : 0;
        const int above = prior[i];
        const int above_left = i >= step ? prior[i - step] : 0;
        int predicted = 0;
        switch (filter) {
        case png_filter::none:
            break;
        case png_filter::sub:
            predicted = left;
            break;
        case png_filter::up:
            predicted = above;
            break;
        case png_filter::average:
            predicted = (left + above) / 2;
            break;
        case png_filter::paeth:
            predicted = paeth_by_estimate(left, above, above_left);
            break;
        }
        out[i] = static_cast<std::uint8_t>(row[i] + predicted);
    }
    return out;
}

bytes random_bytes(std::mt19937& random, std::size_t size, int spread) {
    // A small spread gives the ties between the Paeth distances that a wide
    // one rarely does; 256 gives every byte.
    std::uniform_int_distribution<int> byte(0, spread - 1);
    bytes out(size);
    for (auto& value : out) {
        value = static_cast<std::uint8_t>(byte(random) * (256 / spread));
    }
    return out;
}

TEST(PngFilters, EveryFilterAndPixelSizeMatchesTheDefinition) {
    std::mt19937 random(20261213);
    const png_filter filters[] = {png_filter::none, png_filter::sub, png_filter::up,
                                  png_filter::average, png_filter::paeth};
    const std::size_t steps[] = {1, 2, 3, 4, 6, 8};
    const std::size_t widths[] = {1, 2, 3, 7, 96, 333};
    for (const std::size_t step : steps) {
        for (const std::size_t pixels : widths) {
            for (const int spread : {2, 4, 256}) {
                for (const png_filter filter : filters) {
                    const std::size_t size = step * pixels;
                    const bytes row = random_bytes(random, size, spread);
                    // A pass's first row is unfiltered against zeros.
                    for (const bool first_row : {true, false}) {
                        const bytes prior =
                            first_row ? bytes(size, 0) : random_bytes(random, size, spread);
                        bytes undone = row;
                        unfilter_row(filter, undone.data(), prior.data(), size, step);
                        EXPECT_EQ(undone, unfiltered_by_definition(filter, row, prior, step))
                            << "filter " << static_cast<int>(filter) << ", step " << step << ", "
                            << pixels << " pixels, spread " << spread
                            << (first_row ? ", first row" : "");
                    }
                }
            }
        }
    }
}

TEST(PngFilters, PaethOfOneRgbPixelPairWorkedByHand) {
    const bytes prior = {5, 6, 7, 20, 100, 60};
    bytes row = {5, 194, 43, 1, 2, 3};
    // First pixel: nothing to the left, so the byte above: 5+5, 6+194, 7+43.
    unfilter_row(png_filter::paeth, row.data(), prior.data(), row.size(), 3);
    EXPECT_EQ(row[0], 10);
    EXPECT_EQ(row[1], 200);
    EXPECT_EQ(row[2], 50);
    // Second pixel: left (10, 200, 50), above (20, 100, 60), above left
    // (5, 6, 7). Red: estimate 25, distances 15, 5, 20: above, 20 + 1.
    // Green: estimate 294, distances 94, 194, 288: left, 200 + 2.
    // Blue: estimate 103, distances 53, 43, 96: above, 60 + 3.
    EXPECT_EQ(row[3], 21);
    EXPECT_EQ(row[4], 202);
    EXPECT_EQ(row[5], 63);
}

} // namespace
