/*
 * Tests the alpha handling for a face cell: reducing a picture's alpha to one value per face
 * pixel, detecting any transparency, and blending colours over the face's original palette colours
 * before they are matched back to indices. The last test runs the whole scaled path in order. It
 * weighs the picture by alpha, scales colours and alpha to face size, unweighs them into saved
 * colours and alpha, lays the shades over the face, dithers into the palette, and finally restores
 * the original indices wherever the scaled alpha is zero.
 */
#include "face_alpha.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Blue, green, red and an extra byte per entry: entry i is (i, 255 - i, 3i).
face_palette test_palette() {
    face_palette palette{};
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        // The casts wrap blue for entries past 85; red is i and green 255 - i.
        palette[4 * i] = static_cast<std::uint8_t>(3 * i);
        palette[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
        palette[4 * i + 2] = static_cast<std::uint8_t>(i);
    }
    return palette;
}

face_cell original_face() {
    face_cell cell{};
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            // Pixel 1 of row 0 is index 7, whose colour (7, 248, 21) the blend test below relies
            // on.
            cell[y][x] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
        }
    }
    return cell;
}

rgb_picture picture_of(std::size_t width, std::size_t height, rgb_colour colour,
                       std::uint8_t alpha) {
    return rgb_picture{width, height, std::vector<rgb_colour>(width * height, colour),
                       std::vector<std::uint8_t>(width * height, alpha)};
}

TEST(ReducePictureAlpha, AsSavedOrTheRoundedMeanOfEachBlock) {
    auto alpha = std::make_unique<face_alpha>();
    rgb_picture exact = picture_of(face_width, face_height, {}, 255);
    exact.alpha[5] = 0;
    exact.alpha[face_width + 1] = 77;
    // With factor 1, each alpha value is copied as saved.
    reduce_picture_alpha(exact, 1, *alpha);
    EXPECT_EQ((*alpha)[5], 0);
    EXPECT_EQ((*alpha)[face_width + 1], 77);
    EXPECT_EQ((*alpha)[6], 255);

    // 2 x 2 blocks: {0, 0, 0, 1} rounds to 0, {0, 255, 255, 255} to 191,
    // {0, 0, 255, 255} to 128 (127.5 up).
    rgb_picture zoomed = picture_of(2 * face_width, 2 * face_height, {}, 255);
    const auto set_block = [&](std::size_t fx, std::size_t fy, std::array<std::uint8_t, 4> a) {
        for (std::size_t i = 0; i < 4; ++i) {
            // Entry i of the array goes to row i / 2 and column i % 2 of the block, in reading
            // order.
            zoomed.alpha[(2 * fy + i / 2) * zoomed.width + 2 * fx + i % 2] = a[i];
        }
    };
    set_block(0, 0, {0, 0, 0, 1});
    set_block(1, 0, {0, 255, 255, 255});
    set_block(95, 119, {0, 0, 255, 255});
    reduce_picture_alpha(zoomed, 2, *alpha);
    EXPECT_EQ((*alpha)[0], 0);
    EXPECT_EQ((*alpha)[1], 191);
    EXPECT_EQ((*alpha)[face_cell_size - 1], 128);
    EXPECT_EQ((*alpha)[2], 255);
}

TEST(HasTransparency, AnyPixelBelowOpaque) {
    auto alpha = std::make_unique<face_alpha>();
    alpha->fill(255);
    EXPECT_FALSE(has_transparency(*alpha));
    (*alpha)[face_cell_size - 1] = 254;
    // One step below opaque, at the very last pixel, is enough to count.
    EXPECT_TRUE(has_transparency(*alpha));
}

TEST(LayOverFace, TransparentIsTheOriginalColourPartlyTheBlend) {
    const palette_lookup palette = make_palette_lookup(test_palette());
    const face_cell original = original_face();
    auto colours = std::make_unique<face_colours>();
    colours->fill(rgb_colour{200, 100, 0});
    auto alpha = std::make_unique<face_alpha>();
    alpha->fill(255);
    (*alpha)[0] = 0;
    (*alpha)[1] = 128;
    auto laid = std::make_unique<face_colours>();
    // Each colour is blended over the palette colour of the pixel's original index by its alpha:
    // alpha 0 gives the original colour outright, 255 the new colour.
    lay_over_face(*colours, *alpha, original, palette, *laid);
    // Pixel 0 keeps its original index 0: (0, 255, 0).
    EXPECT_EQ((*laid)[0], (rgb_colour{0, 255, 0}));
    // Pixel 1 is over index 7, (7, 248, 21): 200 x 128/255 + 7 x 127/255 and
    // so on, rounded.
    EXPECT_EQ((*laid)[1], (rgb_colour{104, 174, 10}));
    EXPECT_EQ((*laid)[2], (rgb_colour{200, 100, 0}));
    auto cell = std::make_unique<face_cell>();
    // A fully transparent pixel's laid colour is exactly its original index's colour, so matching
    // keeps that index.
    match_face_colours(palette, *laid, original, *cell);
    EXPECT_EQ((*cell)[0][0], original[0][0]);
}

// A scaled picture, 150 x 150 (not a zoom), transparent on its left half
// and red on its right: the face pixels wholly under the left half keep
// their indices, those wholly under the right half take red, and only a
// column between them is mixed.
TEST(ScaledTransparency, TheFaceBeneathStaysWhereThePictureIsTransparent) {
    const palette_lookup palette = make_palette_lookup(test_palette());
    const face_cell original = original_face();
    rgb_picture picture = picture_of(150, 150, rgb_colour{255, 0, 0}, 255);
    for (std::size_t y = 0; y < 150; ++y) {
        for (std::size_t x = 0; x < 75; ++x) {
            picture.alpha[y * 150 + x] = 0;
            // What an editor happens to keep under transparent pixels.
            picture.pixels[y * 150 + x] = rgb_colour{0, 0, 255};
        }
    }
    // Weighing by alpha before scaling keeps the blue stored under transparent pixels out of mixed
    // face pixels, which the mixed-pixel check asserts.
    weigh_by_alpha(picture);
    auto shades = std::make_unique<face_shades>();
    auto alpha_shades = std::make_unique<face_alpha_shades>();
    scale_picture_to_face(picture, *shades);
    scale_alpha_to_face(picture, *alpha_shades);
    auto saved = std::make_unique<face_colours>();
    auto alpha = std::make_unique<face_alpha>();
    unweigh_shades(*shades, *alpha_shades, *saved, *alpha);
    lay_shades_over_face(*shades, *alpha_shades, original, palette);
    auto cell = std::make_unique<face_cell>();
    dither_into_palette(*shades, palette, *cell);
    // Runs after dithering, so that dithered indices where the scaled alpha is exactly zero are
    // replaced by the originals.
    keep_transparent_pixels(*alpha_shades, original, *cell);
    std::size_t mixed = 0;
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            const std::size_t i = y * face_width + x;
            if ((*alpha_shades)[i] == 0.0f) {
                EXPECT_EQ((*cell)[y][x], original[y][x]) << x << ", " << y;
                EXPECT_EQ((*alpha)[i], 0);
                // The height fits, at 1.25 picture pixels a face pixel with 15 columns cut on each
                // side, so picture column 75 lands on face column 48.
                EXPECT_LT(x, 48U);
            } else if ((*alpha)[i] == 255) {
                EXPECT_EQ((*saved)[i], (rgb_colour{255, 0, 0})) << x << ", " << y;
                EXPECT_GE(x, 48U);
            } else {
                ++mixed;
                EXPECT_EQ((*saved)[i], (rgb_colour{255, 0, 0})) << "no blue of hidden pixels";
            }
        }
    }
    // At most one column's worth of face pixels may be partly transparent.
    EXPECT_LE(mixed, face_height);
}

} // namespace
