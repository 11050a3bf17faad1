#include "smooth_zoom.h"

#include "face_sizing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>

namespace {

// 256 colours that all differ.
face_palette spread_palette() {
    face_palette palette{};
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        palette[4 * i] = static_cast<std::uint8_t>(i * 53 % 256);     // blue
        palette[4 * i + 1] = static_cast<std::uint8_t>(i * 91 % 256); // green
        palette[4 * i + 2] = static_cast<std::uint8_t>(i * 37 % 256); // red
    }
    return palette;
}

// A face like a drawn one: a background, a head, an eye of one pixel here
// and there, a line, and single pixels set apart.
face_cell drawn_face() {
    face_cell cell{};
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            const double dx = (static_cast<double>(x) - 48) / 30;
            const double dy = (static_cast<double>(y) - 55) / 40;
            std::uint8_t index = static_cast<std::uint8_t>(10 + y / 30);
            if (dx * dx + dy * dy < 1) {
                index = static_cast<std::uint8_t>(100 + (x + y) / 16);
            }
            if (x == y / 2 + 20) {
                index = 200;
            }
            if (x % 13 == 5 && y % 17 == 8) {
                index = 250;
            }
            cell[y][x] = index;
        }
    }
    return cell;
}

face_colours colours_of(const face_cell& cell, const palette_lookup& palette) {
    face_colours colours;
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            colours[y * face_width + x] = palette.colours[cell[y][x]];
        }
    }
    return colours;
}

double straight(double part) {
    return part;
}

// An easing that no linear filter makes, and that keeps every blend within
// the colours it blends, as GIMP's NoHalo does.
double smoothstep(double part) {
    return part * part * (3 - 2 * part);
}

// A bilinear zoom as editors make it: each picture pixel's centre at
// (X + 0.5) / factor - 0.5 face pixels, the face's edge pixels repeated;
// the part of the way between two face pixels eased.
rgb_picture bilinear_zoom(const face_colours& face, std::size_t factor,
                          double (*ease)(double) = straight) {
    rgb_picture picture{face_width * factor, face_height * factor, {}};
    picture.pixels.resize(picture.width * picture.height);
    const auto place = [&](std::size_t p, std::size_t side, std::size_t& low, double& part) {
        const double centre = (static_cast<double>(p) + 0.5) / static_cast<double>(factor) - 0.5;
        const double clamped = std::clamp(centre, 0.0, static_cast<double>(side - 1));
        low = std::min(static_cast<std::size_t>(clamped), side - 2);
        part = ease(clamped - static_cast<double>(low));
    };
    for (std::size_t py = 0; py < picture.height; ++py) {
        std::size_t y = 0;
        double fy = 0;
        place(py, face_height, y, fy);
        for (std::size_t px = 0; px < picture.width; ++px) {
            std::size_t x = 0;
            double fx = 0;
            place(px, face_width, x, fx);
            const auto channel = [&](std::uint8_t rgb_colour::*part) {
                const auto at = [&](std::size_t yy, std::size_t xx) {
                    return static_cast<double>(face[yy * face_width + xx].*part);
                };
                const double top = at(y, x) * (1 - fx) + at(y, x + 1) * fx;
                const double bottom = at(y + 1, x) * (1 - fx) + at(y + 1, x + 1) * fx;
                return static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
            };
            picture.pixels[py * picture.width + px] = rgb_colour{
                channel(&rgb_colour::red), channel(&rgb_colour::green), channel(&rgb_colour::blue)};
        }
    }
    return picture;
}

// A zoom bilinear in its upper third and eased by smoothstep below: far from
// every linear zoom where the colours differ much, and within its
// neighbours' colours everywhere.
rgb_picture half_eased_zoom(const face_colours& face, std::size_t factor) {
    rgb_picture picture = bilinear_zoom(face, factor);
    const rgb_picture eased = bilinear_zoom(face, factor, smoothstep);
    const std::size_t middle = picture.width * (picture.height / 3);
    std::copy(eased.pixels.begin() + static_cast<std::ptrdiff_t>(middle), eased.pixels.end(),
              picture.pixels.begin() + static_cast<std::ptrdiff_t>(middle));
    return picture;
}

void paint(rgb_picture& picture, std::size_t left, std::size_t top, std::size_t right,
           std::size_t bottom, rgb_colour colour) {
    for (std::size_t y = top; y <= bottom; ++y) {
        for (std::size_t x = left; x <= right; ++x) {
            picture.pixels[y * picture.width + x] = colour;
        }
    }
}

std::set<std::pair<std::size_t, std::size_t>> differences(const face_colours& a,
                                                          const face_colours& b) {
    std::set<std::pair<std::size_t, std::size_t>> places;
    for (std::size_t i = 0; i < face_cell_size; ++i) {
        if (!(a[i] == b[i])) {
            places.insert({i % face_width, i / face_width});
        }
    }
    return places;
}

class SmoothZoom : public ::testing::Test {
  protected:
    palette_lookup palette = make_palette_lookup(spread_palette());
    face_cell original = drawn_face();
    face_colours original_colours = colours_of(original, palette);
};

TEST_F(SmoothZoom, AnUntouchedBilinearZoomGivesTheOriginalBackAtEveryFactor) {
    for (std::size_t factor = smallest_zoom; factor <= largest_zoom; ++factor) {
        face_colours read{};
        const zoom_reading reading = read_zoomed_picture(bilinear_zoom(original_colours, factor),
                                                         factor, palette, original, read);
        EXPECT_EQ(reading.kind, zoom_reading_kind::smooth) << "zoom " << factor;
        EXPECT_EQ(reading.painted, 0u) << "zoom " << factor;
        EXPECT_TRUE(differences(read, original_colours).empty()) << "zoom " << factor;
    }
}

TEST_F(SmoothZoom, ANearestNeighbourZoomIsReadBlockByBlock) {
    rgb_picture picture{face_width * 3, face_height * 3, {}};
    picture.pixels.resize(picture.width * picture.height);
    for (std::size_t y = 0; y < picture.height; ++y) {
        for (std::size_t x = 0; x < picture.width; ++x) {
            picture.pixels[y * picture.width + x] = original_colours[y / 3 * face_width + x / 3];
        }
    }
    // 4 of the 9 pixels of block (10, 10) painted: too few to change it.
    paint(picture, 30, 30, 31, 31, rgb_colour{1, 2, 3});
    face_colours read{};
    const zoom_reading reading = read_zoomed_picture(picture, 3, palette, original, read);
    EXPECT_EQ(reading.kind, zoom_reading_kind::blocks);
    EXPECT_TRUE(differences(read, original_colours).empty());
}

TEST_F(SmoothZoom, AFlatBlockKeepsItsColourWhateverItIs) {
    const std::size_t factor = 4;
    rgb_picture picture = bilinear_zoom(original_colours, factor);
    // Blocks on the head's edge and on the line, where the zoom blends colours.
    const struct {
        std::size_t x, y;
        rgb_colour colour;
    } flats[] = {
        // A palette colour near the one the zoom gives there.
        {18, 55, palette.colours[101]},
        // The colour of the neighbour to its left.
        {45, 50, original_colours[50 * face_width + 44]},
        // A colour far from any blend, and one the palette lacks.
        {60, 80, rgb_colour{1, 2, 3}},
        // Its own original colour.
        {50, 60, original_colours[60 * face_width + 50]},
    };
    for (const auto& flat : flats) {
        paint(picture, flat.x * factor, flat.y * factor, flat.x * factor + factor - 1,
              flat.y * factor + factor - 1, flat.colour);
    }
    face_colours read{};
    const zoom_reading reading = read_zoomed_picture(picture, factor, palette, original, read);
    ASSERT_EQ(reading.kind, zoom_reading_kind::smooth);
    face_colours expected = original_colours;
    for (const auto& flat : flats) {
        expected[flat.y * face_width + flat.x] = flat.colour;
    }
    EXPECT_EQ(differences(read, expected), (std::set<std::pair<std::size_t, std::size_t>>{}));
    EXPECT_EQ(reading.painted, 3u);
}

TEST_F(SmoothZoom, AStrokeChangesOnlyTheBlocksItTouches) {
    const std::size_t factor = 5;
    rgb_picture picture = bilinear_zoom(original_colours, factor);
    const rgb_colour stroke{250, 3, 200};
    // A line one pixel high across blocks 10 to 30 of row 40; two pixels of
    // block (50, 70); one pixel of block (70, 20).
    paint(picture, 10 * factor + 2, 40 * factor + 1, 30 * factor + 4, 40 * factor + 1, stroke);
    paint(picture, 50 * factor + 3, 70 * factor + 4, 50 * factor + 4, 70 * factor + 4, stroke);
    paint(picture, 70 * factor, 20 * factor + 2, 70 * factor, 20 * factor + 2, stroke);
    face_colours read{};
    const zoom_reading reading = read_zoomed_picture(picture, factor, palette, original, read);
    ASSERT_EQ(reading.kind, zoom_reading_kind::smooth);
    std::set<std::pair<std::size_t, std::size_t>> touched{{50, 70}, {70, 20}};
    for (std::size_t x = 10; x <= 30; ++x) {
        touched.insert({x, 40});
    }
    EXPECT_EQ(differences(read, original_colours), touched);
    for (const auto& [x, y] : touched) {
        EXPECT_EQ(read[y * face_width + x], stroke) << x << ", " << y;
    }
    EXPECT_EQ(reading.painted, touched.size());
}

TEST_F(SmoothZoom, AStrokeOnAZoomThatStaysWithinItsNeighboursChangesOnlyTheBlocksItTouches) {
    const std::size_t factor = 4;
    rgb_picture picture = half_eased_zoom(original_colours, factor);
    const rgb_colour stroke{250, 3, 200};
    // Two pixels high across blocks 20 to 70 of row 75, over the head's
    // edges; one pixel of block (48, 90).
    paint(picture, 20 * factor, 75 * factor + 1, 70 * factor + 3, 75 * factor + 2, stroke);
    paint(picture, 48 * factor + 3, 90 * factor + 3, 48 * factor + 3, 90 * factor + 3, stroke);
    face_colours read{};
    const zoom_reading reading = read_zoomed_picture(picture, factor, palette, original, read);
    ASSERT_EQ(reading.kind, zoom_reading_kind::smooth);
    std::set<std::pair<std::size_t, std::size_t>> touched{{48, 90}};
    for (std::size_t x = 20; x <= 70; ++x) {
        touched.insert({x, 75});
    }
    EXPECT_EQ(differences(read, original_colours), touched);
    for (const auto& [x, y] : touched) {
        EXPECT_EQ(read[y * face_width + x], stroke) << x << ", " << y;
    }
    EXPECT_EQ(reading.painted, touched.size());
}

TEST_F(SmoothZoom, AnAreaBrightenedByFivePercentIsPaint) {
    // Background pixels 6 to 15 of rows 2 to 20, all of colour 10, brightened
    // by 5 % on a bilinear zoom and on one half eased.
    const rgb_colour plain = palette.colours[10];
    const rgb_colour bright{static_cast<std::uint8_t>(std::lround(plain.red * 1.05)),
                            static_cast<std::uint8_t>(std::lround(plain.green * 1.05)),
                            static_cast<std::uint8_t>(std::lround(plain.blue * 1.05))};
    for (const bool eased : {false, true}) {
        const std::size_t factor = 3;
        rgb_picture picture = eased ? half_eased_zoom(original_colours, factor)
                                    : bilinear_zoom(original_colours, factor);
        face_colours expected = original_colours;
        for (std::size_t y = 2; y <= 20; ++y) {
            for (std::size_t x = 6; x <= 15; ++x) {
                ASSERT_EQ(original[y][x], 10);
                expected[y * face_width + x] = bright;
            }
        }
        paint(picture, 6 * factor, 2 * factor, 16 * factor - 1, 21 * factor - 1, bright);
        face_colours read{};
        const zoom_reading reading = read_zoomed_picture(picture, factor, palette, original, read);
        ASSERT_EQ(reading.kind, zoom_reading_kind::smooth);
        EXPECT_EQ(differences(read, expected), (std::set<std::pair<std::size_t, std::size_t>>{}));
        EXPECT_EQ(reading.painted, 10u * 19u);
    }
}

TEST_F(SmoothZoom, APictureUnlikeTheOriginalIsTakenAsPainted) {
    // Another face's smooth zoom: nothing of it is the original's.
    face_cell other{};
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            other[y][x] = static_cast<std::uint8_t>((x / 4 + y / 4) * 7 % 256);
        }
    }
    const face_colours other_colours = colours_of(other, palette);
    face_colours read{};
    const zoom_reading reading =
        read_zoomed_picture(bilinear_zoom(other_colours, 2), 2, palette, original, read);
    // Read block by block: each block's majority, never the original face.
    EXPECT_EQ(reading.kind, zoom_reading_kind::blocks);
    face_colours blocks{};
    reduce_zoomed_picture(bilinear_zoom(other_colours, 2), 2, blocks);
    EXPECT_TRUE(read == blocks);
}

} // namespace
