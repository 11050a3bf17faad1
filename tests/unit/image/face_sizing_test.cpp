#include "face_sizing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct sizing_case {
    std::size_t width;
    std::size_t height;
    sizing_kind kind;
    std::size_t factor;
};

TEST(SizePicture, TellsExactZoomedScaledAndRefused) {
    const sizing_case cases[] = {
        {96, 120, sizing_kind::exact, 1},
        {192, 240, sizing_kind::zoomed, 2},
        {384, 480, sizing_kind::zoomed, 4},
        {768, 960, sizing_kind::zoomed, 8},
        // A zoom beyond 8 is scaled like any other picture.
        {864, 1080, sizing_kind::scaled, 1},
        // Multiples that are not one zoom.
        {192, 120, sizing_kind::scaled, 1},
        {96, 240, sizing_kind::scaled, 1},
        {288, 480, sizing_kind::scaled, 1},
        {97, 120, sizing_kind::scaled, 1},
        {16, 16, sizing_kind::scaled, 1},
        {8192, 8192, sizing_kind::scaled, 1},
        {16, 8192, sizing_kind::scaled, 1},
        {15, 120, sizing_kind::refused, 1},
        {96, 15, sizing_kind::refused, 1},
        {8193, 8192, sizing_kind::refused, 1},
        {100, 8193, sizing_kind::refused, 1},
        {0, 0, sizing_kind::refused, 1},
        {1, 1, sizing_kind::refused, 1},
    };
    for (const sizing_case& c : cases) {
        const face_sizing sizing = size_picture(c.width, c.height);
        EXPECT_EQ(sizing.kind, c.kind) << c.width << " x " << c.height;
        EXPECT_EQ(sizing.factor, c.factor) << c.width << " x " << c.height;
    }
}

rgb_colour colour_of(std::uint32_t key) {
    return rgb_colour{static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                      static_cast<std::uint8_t>(key)};
}

// A face of many colours, some repeated.
face_colours random_face(std::uint32_t seed) {
    std::mt19937 random(seed);
    face_colours colours;
    for (rgb_colour& colour : colours) {
        colour = colour_of(static_cast<std::uint32_t>(random()) % 64 * 0x030507);
    }
    return colours;
}

// Every pixel of the face as a factor x factor block, as a nearest-neighbour
// zoom makes it.
rgb_picture zoomed(const face_colours& face, std::size_t factor) {
    rgb_picture picture{face_width * factor, face_height * factor, {}};
    picture.pixels.resize(picture.width * picture.height);
    for (std::size_t y = 0; y < picture.height; ++y) {
        for (std::size_t x = 0; x < picture.width; ++x) {
            picture.pixels[y * picture.width + x] = face[y / factor * face_width + x / factor];
        }
    }
    return picture;
}

TEST(ReduceZoomedPicture, GivesANearestNeighbourZoomBackExactly) {
    const face_colours face = random_face(7);
    for (std::size_t factor = smallest_zoom; factor <= largest_zoom; ++factor) {
        face_colours reduced{};
        reduce_zoomed_picture(zoomed(face, factor), factor, reduced);
        EXPECT_TRUE(reduced == face) << "zoom " << factor;
    }
}

struct block_case {
    const char* what;
    std::size_t factor;
    // The block's pixels in reading order, as colour keys.
    std::vector<std::uint32_t> block;
    std::uint32_t expected;
};

TEST(ReduceZoomedPicture, TakesTheColourMostOfABlockHas) {
    const block_case cases[] = {
        {"one pixel repainted", 2, {1, 1, 1, 2}, 1},
        {"three of four repainted", 2, {1, 2, 2, 2}, 2},
        {"a tie goes to the first in reading order", 2, {5, 3, 3, 5}, 5},
        {"a pair beats the top left pixel", 2, {9, 4, 6, 4}, 4},
        {"three colours three times each", 3, {7, 8, 9, 9, 8, 7, 8, 7, 9}, 7},
        {"the first row does not decide", 3, {1, 2, 3, 4, 4, 5, 6, 4, 6}, 4},
        {"every pixel another colour",
         4,
         {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         16},
    };
    for (const block_case& c : cases) {
        // Every block of the face is this block; the face's last block is
        // one colour, as a check that blocks do not mix.
        rgb_picture picture{face_width * c.factor, face_height * c.factor, {}};
        picture.pixels.resize(picture.width * picture.height);
        for (std::size_t y = 0; y < picture.height; ++y) {
            for (std::size_t x = 0; x < picture.width; ++x) {
                picture.pixels[y * picture.width + x] =
                    colour_of(c.block[y % c.factor * c.factor + x % c.factor]);
            }
        }
        for (std::size_t y = picture.height - c.factor; y < picture.height; ++y) {
            for (std::size_t x = picture.width - c.factor; x < picture.width; ++x) {
                picture.pixels[y * picture.width + x] = colour_of(0xABCDEF);
            }
        }
        face_colours reduced{};
        reduce_zoomed_picture(picture, c.factor, reduced);
        EXPECT_EQ(reduced[0], colour_of(c.expected)) << c.what;
        EXPECT_EQ(reduced[face_cell_size - 2], colour_of(c.expected)) << c.what;
        EXPECT_EQ(reduced[face_cell_size - 1], colour_of(0xABCDEF)) << c.what;
    }
}

TEST(ReduceZoomedPicture, ARepaintChangesOnlyTheBlocksMostlyRepainted) {
    const face_colours face = random_face(11);
    rgb_picture picture = zoomed(face, 4);
    const rgb_colour paint{1, 2, 3};
    const auto repaint = [&](std::size_t top, std::size_t bottom, std::size_t left,
                             std::size_t right) {
        for (std::size_t y = top; y <= bottom; ++y) {
            for (std::size_t x = left; x <= right; ++x) {
                picture.pixels[y * picture.width + x] = paint;
            }
        }
    };
    // Blocks of row 5 (picture rows 20 to 23), 4 x 4 pixels each:
    repaint(20, 21, 8, 11);  // block 2: its top half, a tie the paint meets first
    repaint(22, 23, 12, 15); // block 3: its bottom half, a tie the face meets first
    repaint(20, 23, 16, 18); // block 4: 12 of 16
    repaint(20, 20, 20, 23); // block 5: 5 of 16
    repaint(21, 21, 20, 20);
    face_colours reduced{};
    reduce_zoomed_picture(picture, 4, reduced);
    face_colours expected = face;
    expected[5 * face_width + 2] = paint;
    expected[5 * face_width + 4] = paint;
    EXPECT_TRUE(reduced == expected);
}

// A picture of small random colours, or of colours given by a rule.
rgb_picture random_picture(std::size_t width, std::size_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    rgb_picture picture{width, height, std::vector<rgb_colour>(width * height)};
    for (rgb_colour& colour : picture.pixels) {
        colour = colour_of(static_cast<std::uint32_t>(random()) & 0xFFFFFF);
    }
    return picture;
}

double channel(rgb_colour colour, std::size_t c) {
    return c == 0 ? colour.red : c == 1 ? colour.green : colour.blue;
}

// The scaled face computed another way, in floating point and in two
// dimensions at once: the face's rectangle in picture coordinates, then for
// each face pixel either the area of overlap with every picture pixel, or
// the bilinear interpolation at its centre.
double reference_shade(const rgb_picture& picture, std::size_t fx, std::size_t fy, std::size_t c) {
    const double width = static_cast<double>(picture.width);
    const double height = static_cast<double>(picture.height);
    const double side = std::min(width / face_width, height / face_height);
    const double left = (width - side * face_width) / 2;
    const double top = (height - side * face_height) / 2;
    const double x0 = left + side * static_cast<double>(fx);
    const double y0 = top + side * static_cast<double>(fy);
    const auto pixel = [&](long x, long y) {
        return channel(picture.pixels[static_cast<std::size_t>(y) * picture.width +
                                      static_cast<std::size_t>(x)],
                       c);
    };
    if (side >= 1) {
        double sum = 0;
        // Only the picture pixels near the rectangle can overlap it.
        const long first_x = static_cast<long>(x0) - 1;
        const long first_y = static_cast<long>(y0) - 1;
        const long last_x = std::min(static_cast<long>(x0 + side) + 1, long(picture.width) - 1);
        const long last_y = std::min(static_cast<long>(y0 + side) + 1, long(picture.height) - 1);
        for (long y = std::max(first_y, 0L); y <= last_y; ++y) {
            for (long x = std::max(first_x, 0L); x <= last_x; ++x) {
                const double across = std::min(x0 + side, double(x) + 1) - std::max(x0, double(x));
                const double down = std::min(y0 + side, double(y) + 1) - std::max(y0, double(y));
                if (across > 0 && down > 0) {
                    sum += across * down * pixel(x, y);
                }
            }
        }
        return sum / (side * side);
    }
    const double u = x0 + side / 2 - 0.5;
    const double v = y0 + side / 2 - 0.5;
    const auto clamp_x = [&](double x) { return std::clamp(x, 0.0, width - 1); };
    const auto clamp_y = [&](double y) { return std::clamp(y, 0.0, height - 1); };
    const double left_x = std::floor(u);
    const double top_y = std::floor(v);
    const double tx = u - left_x;
    const double ty = v - top_y;
    const auto at = [&](double x, double y) {
        return pixel(static_cast<long>(clamp_x(x)), static_cast<long>(clamp_y(y)));
    };
    return (1 - ty) * ((1 - tx) * at(left_x, top_y) + tx * at(left_x + 1, top_y)) +
           ty * ((1 - tx) * at(left_x, top_y + 1) + tx * at(left_x + 1, top_y + 1));
}

TEST(ScalePictureToFace, AgreesWithAnotherComputation) {
    // Wider and taller than the face's aspect, reduced and enlarged, by
    // whole and broken ratios, tiny and just around the face's size.
    const std::pair<std::size_t, std::size_t> sizes[] = {
        {300, 200}, {100, 400}, {250, 250}, {145, 181}, {97, 120}, {96, 121},
        {95, 119},  {17, 23},   {3, 2},     {1, 1},     {40, 300}, {1000, 50},
    };
    auto shades = std::make_unique<face_shades>();
    std::uint32_t seed = 1;
    for (const auto& [width, height] : sizes) {
        const rgb_picture picture = random_picture(width, height, seed++);
        scale_picture_to_face(picture, *shades);
        double worst = 0;
        for (std::size_t fy = 0; fy < face_height; ++fy) {
            for (std::size_t fx = 0; fx < face_width; ++fx) {
                for (std::size_t c = 0; c < 3; ++c) {
                    const double difference = std::abs((*shades)[fy * face_width + fx][c] -
                                                       reference_shade(picture, fx, fy, c));
                    worst = std::max(worst, difference);
                }
            }
        }
        EXPECT_LT(worst, 1e-3) << width << " x " << height;
    }
}

// A picture whose pixel (x, y) has red x, green y and blue given.
rgb_picture coordinate_picture(std::size_t width, std::size_t height) {
    rgb_picture picture{width, height, std::vector<rgb_colour>(width * height)};
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            picture.pixels[y * width + x] =
                rgb_colour{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0};
        }
    }
    return picture;
}

TEST(ScalePictureToFace, CutsTheOverflowEquallyAndAveragesByArea) {
    auto shades = std::make_unique<face_shades>();
    const auto shade = [&](std::size_t x, std::size_t y, std::size_t c) {
        return (*shades)[y * face_width + x][c];
    };
    // 192 x 120: one picture pixel per face pixel, 48 columns cut on each side.
    scale_picture_to_face(coordinate_picture(192, 120), *shades);
    EXPECT_FLOAT_EQ(shade(0, 0, 0), 48);
    EXPECT_FLOAT_EQ(shade(95, 0, 0), 143);
    EXPECT_FLOAT_EQ(shade(95, 119, 1), 119);
    // 96 x 121: half a row cut at the top and at the bottom: each face pixel
    // is half of one row and half of the next.
    scale_picture_to_face(coordinate_picture(96, 121), *shades);
    EXPECT_FLOAT_EQ(shade(5, 0, 1), 0.5);
    EXPECT_FLOAT_EQ(shade(5, 119, 1), 119.5);
    EXPECT_FLOAT_EQ(shade(5, 119, 0), 5);
    // 144 x 180, 1.5 picture pixels a face pixel: face column 0 is all of
    // column 0 and half of column 1, face column 1 the other half and
    // column 2.
    scale_picture_to_face(coordinate_picture(144, 180), *shades);
    EXPECT_FLOAT_EQ(shade(0, 0, 0), (0 * 1.0f + 1 * 0.5f) / 1.5f);
    EXPECT_FLOAT_EQ(shade(1, 0, 0), (1 * 0.5f + 2 * 1.0f) / 1.5f);
    EXPECT_FLOAT_EQ(shade(1, 1, 1), (1 * 0.5f + 2 * 1.0f) / 1.5f);
    // 288 x 240: each face pixel the mean of a 2 x 2 block, 48 columns cut
    // on each side.
    scale_picture_to_face(coordinate_picture(288, 240), *shades);
    EXPECT_FLOAT_EQ(shade(0, 0, 0), 48.5);
    EXPECT_FLOAT_EQ(shade(10, 7, 1), 14.5);
}

TEST(ScalePictureToFace, InterpolatesWhereThePictureHasFewerPixels) {
    // 3 x 2, by hand: the height fits, 60 face pixels a picture pixel; the
    // face spans 1.6 picture columns, 0.7 cut on each side. Face column 0 has
    // its centre at 0.7 + 0.5 / 60, 12.5 / 60 of the way from the centre of
    // column 0 to that of column 1; column 95 as far from column 2's centre
    // toward column 1's. Face rows 0 to 29 lie above the centre of picture
    // row 0, and 90 to 119 below that of row 1: they take one row only.
    rgb_picture picture{3, 2, {}};
    picture.pixels = {{0, 0, 0}, {60, 0, 0}, {240, 0, 0}, {120, 0, 0}, {0, 0, 0}, {60, 0, 0}};
    auto shades = std::make_unique<face_shades>();
    scale_picture_to_face(picture, *shades);
    const auto red = [&](std::size_t x, std::size_t y) { return (*shades)[y * face_width + x][0]; };
    const float toward = 12.5f / 60;
    EXPECT_FLOAT_EQ(red(0, 0), toward * 60);
    EXPECT_FLOAT_EQ(red(0, 29), toward * 60);
    EXPECT_FLOAT_EQ(red(95, 0), toward * 60 + (1 - toward) * 240);
    EXPECT_FLOAT_EQ(red(95, 119), (1 - toward) * 60);
    EXPECT_FLOAT_EQ(red(0, 119), (1 - toward) * 120);
    // Row 59's centre is 29.5 / 60 of the way from row 0's centre to row 1's.
    const float down = 29.5f / 60;
    EXPECT_FLOAT_EQ(red(0, 59), (1 - down) * toward * 60 + down * (1 - toward) * 120);
}

// A palette with the colours a test needs at the first indices and the
// last of them repeated to the end.
palette_lookup palette_of(const std::vector<rgb_colour>& colours) {
    face_palette palette{};
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        const rgb_colour colour = colours[std::min(i, colours.size() - 1)];
        palette[4 * i] = colour.blue;
        palette[4 * i + 1] = colour.green;
        palette[4 * i + 2] = colour.red;
    }
    return make_palette_lookup(palette);
}

TEST(DitherIntoPalette, KeepsShadesThatAreInThePalette) {
    const palette_lookup palette =
        palette_of({{0, 0, 0}, {255, 255, 255}, {200, 10, 10}, {10, 200, 10}, {200, 10, 10}});
    auto shades = std::make_unique<face_shades>();
    for (std::size_t i = 0; i < face_cell_size; ++i) {
        const rgb_colour colour = palette.colours[i % 4 + 1];
        // Within half a step of the colour: the rounded shade is the colour.
        const float off = i % 3 == 0 ? 0.49f : -0.3f;
        (*shades)[i] = {colour.red + off, colour.green + off, colour.blue + off};
    }
    face_cell cell{};
    // The small errors push no pixel to another colour.
    EXPECT_EQ(dither_into_palette(*shades, palette, cell), 0u);
    for (std::size_t i = 0; i < face_cell_size; ++i) {
        // Index 4 repeats index 2: the lowest index is taken.
        const std::uint8_t expected = i % 4 + 1 == 4 ? 2 : static_cast<std::uint8_t>(i % 4 + 1);
        ASSERT_EQ(cell[i / face_width][i % face_width], expected) << i;
    }
}

TEST(DitherIntoPalette, KeepsTheMeanOfAFlatShadeBetweenTwoColours) {
    const palette_lookup palette = palette_of({{0, 0, 0}, {255, 255, 255}});
    auto shades = std::make_unique<face_shades>();
    for (const float grey : {64.0f, 127.5f, 191.25f, 30.0f}) {
        shades->fill({grey, grey, grey});
        face_cell cell{};
        const std::size_t off_palette = dither_into_palette(*shades, palette, cell);
        EXPECT_EQ(off_palette, face_cell_size) << grey;
        std::size_t white = 0;
        for (const face_row& row : cell) {
            white += static_cast<std::size_t>(std::count(row.begin(), row.end(), 1));
        }
        // The share of white pixels is the grey's share of white, to within
        // the error that leaves the face at its edges.
        const double expected = grey / 255.0 * face_cell_size;
        EXPECT_NEAR(static_cast<double>(white), expected, 0.01 * face_cell_size) << grey;
        // Not flat bands: every two rows of a mid grey hold both colours. (The
        // first row alone may be all one colour: it takes errors only from
        // the left.)
        if (grey > 60 && grey < 200) {
            for (std::size_t y = 0; y + 1 < face_height; ++y) {
                const auto count = [&](std::uint8_t index) {
                    return std::count(cell[y].begin(), cell[y].end(), index) +
                           std::count(cell[y + 1].begin(), cell[y + 1].end(), index);
                };
                ASSERT_TRUE(count(0) > 0 && count(1) > 0) << grey << ", rows " << y;
            }
        }
    }
}

// Floyd-Steinberg over a whole face's error array, row by row in the
// serpentine order, written without the scheme of two rows.
face_cell reference_dither(const face_shades& shades, const palette_lookup& palette,
                           std::size_t& off_palette) {
    std::vector<std::array<float, 3>> error(face_cell_size, {0, 0, 0});
    face_cell cell{};
    off_palette = 0;
    for (long y = 0; y < long(face_height); ++y) {
        const long direction = y % 2 == 0 ? 1 : -1;
        for (long step = 0; step < long(face_width); ++step) {
            const long x = direction == 1 ? step : long(face_width) - 1 - step;
            const std::size_t at = std::size_t(y) * face_width + std::size_t(x);
            std::array<float, 3> wanted;
            rgb_colour rounded;
            rgb_colour shade_rounded;
            for (std::size_t c = 0; c < 3; ++c) {
                wanted[c] = std::clamp(shades[at][c] + error[at][c], 0.0f, 255.0f);
                const auto whole = static_cast<std::uint8_t>(std::floor(wanted[c] + 0.5f));
                const auto shade_whole = static_cast<std::uint8_t>(
                    std::floor(std::clamp(shades[at][c], 0.0f, 255.0f) + 0.5f));
                (c == 0 ? rounded.red : c == 1 ? rounded.green : rounded.blue) = whole;
                (c == 0   ? shade_rounded.red
                 : c == 1 ? shade_rounded.green
                          : shade_rounded.blue) = shade_whole;
            }
            // The nearest colour by brute force, ties to the lowest index.
            std::size_t best = 0;
            double best_distance = 1e9;
            for (std::size_t i = 0; i < palette_entry_count; ++i) {
                double distance = 0;
                for (std::size_t c = 0; c < 3; ++c) {
                    const double d = channel(rounded, c) - channel(palette.colours[i], c);
                    distance += d * d;
                }
                if (distance < best_distance) {
                    best = i;
                    best_distance = distance;
                }
            }
            cell[std::size_t(y)][std::size_t(x)] = static_cast<std::uint8_t>(best);
            if (!(palette.colours[best] == shade_rounded)) {
                ++off_palette;
            }
            const auto spread = [&](long dx, long dy, float share) {
                const long tx = x + dx * direction;
                const long ty = y + dy;
                if (tx < 0 || tx >= long(face_width) || ty >= long(face_height)) {
                    return;
                }
                for (std::size_t c = 0; c < 3; ++c) {
                    const float e = wanted[c] - float(channel(palette.colours[best], c));
                    error[std::size_t(ty) * face_width + std::size_t(tx)][c] += e * share;
                }
            };
            spread(1, 0, 7.0f / 16);
            spread(-1, 1, 3.0f / 16);
            spread(0, 1, 5.0f / 16);
            spread(1, 1, 1.0f / 16);
        }
    }
    return cell;
}

TEST(DitherIntoPalette, AgreesWithAnotherComputation) {
    std::mt19937 random(5);
    face_palette raw{};
    for (std::uint8_t& byte : raw) {
        byte = static_cast<std::uint8_t>(random() % 6 * 51);
    }
    const palette_lookup palette = make_palette_lookup(raw);
    auto shades = std::make_unique<face_shades>();
    // A smooth field with a sharp edge in it, and shades beyond the palette's
    // reach in the corners.
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            const float base = static_cast<float>(x * 2 + y) + (x > 60 ? 40.0f : 0.0f);
            (*shades)[y * face_width + x] = {std::fmod(base * 1.3f, 256.0f),
                                             std::fmod(base * 0.7f + 30, 256.0f),
                                             static_cast<float>(y) * 2.1f + 0.25f};
        }
    }
    face_cell cell{};
    const std::size_t off_palette = dither_into_palette(*shades, palette, cell);
    std::size_t expected_off_palette = 0;
    const face_cell expected = reference_dither(*shades, palette, expected_off_palette);
    EXPECT_EQ(off_palette, expected_off_palette);
    for (std::size_t y = 0; y < face_height; ++y) {
        ASSERT_EQ(cell[y], expected[y]) << "row " << y;
    }
}

TEST(RoundShades, RoundsHalfUpAndClamps) {
    auto shades = std::make_unique<face_shades>();
    shades->fill({0, 0, 0});
    (*shades)[0] = {0.49f, 0.5f, 254.5f};
    (*shades)[1] = {-3.0f, 300.0f, 127.2f};
    face_colours colours{};
    round_shades(*shades, colours);
    EXPECT_EQ(colours[0], (rgb_colour{0, 1, 255}));
    EXPECT_EQ(colours[1], (rgb_colour{0, 255, 127}));
    EXPECT_EQ(colours[2], (rgb_colour{0, 0, 0}));
}

} // namespace
