/*
 * Tests how a wanted colour becomes a palette index. make_palette_lookup turns a raw palette of
 * blue, green, red and an extra byte per entry into a lookup. choose_index picks an index for one
 * colour, given the pixel's original index, and match_face_colours does this for every face pixel.
 * The cases fix three rules: keep the original index when its colour is the one wanted; otherwise
 * take the lowest index holding that exact colour; otherwise take the nearest colour, the lowest
 * index on a tie, and flag the choice as nearest.
 */
#include "colour_matching.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A palette of grey ramps, with the colours the tests need put in place:
// (10, 20, 30) at 3, 7 and 9; (100, 100, 100) only at 200; (0, 0, 0) at 0
// and 255. Its extra bytes all differ.
face_palette test_palette() {
    face_palette palette{};
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        palette[4 * i] = grey;                                   // blue
        palette[4 * i + 1] = grey;                               // green
        palette[4 * i + 2] = grey;                               // red
        palette[4 * i + 3] = static_cast<std::uint8_t>(255 - i); // extra
    }
    const auto put = [&](std::size_t i, rgb_colour c) {
        palette[4 * i] = c.blue;
        palette[4 * i + 1] = c.green;
        palette[4 * i + 2] = c.red;
    };
    for (const std::size_t i : {std::size_t{3}, std::size_t{7}, std::size_t{9}}) {
        put(i, {10, 20, 30});
    }
    // Black now sits at both 0 and 255, so the cases can tell rule 1 (keep 255) from rule 2
    // (lowest, 0).
    put(255, {0, 0, 0});
    // The grey 100 of index 100 moves elsewhere; 200 takes it.
    put(100, {101, 99, 100});
    put(200, {100, 100, 100});
    return palette;
}

struct choice_case {
    const char* what;
    rgb_colour colour;
    std::uint8_t original;
    std::uint8_t index;
    // Expected true only when no entry holds the colour exactly and the nearest one was taken.
    bool nearest;
};

TEST(ChooseIndex, FollowsTheThreeRules) {
    const palette_lookup lookup = make_palette_lookup(test_palette());
    const choice_case cases[] = {
        {"rule 1: the original's index of a duplicate colour", {10, 20, 30}, 7, 7, false},
        {"rule 1: the last duplicate", {10, 20, 30}, 9, 9, false},
        {"rule 1: black at 255", {0, 0, 0}, 255, 255, false},
        {"rule 2: lowest of the duplicates", {10, 20, 30}, 50, 3, false},
        {"rule 2: black at 0", {0, 0, 0}, 9, 0, false},
        {"rule 2: a colour found once", {100, 100, 100}, 0, 200, false},
        {"rule 2: the colour that moved", {101, 99, 100}, 1, 100, false},
        {"rule 3: nearest grey", {50, 50, 51}, 3, 50, true},
        {"rule 3: nearest of the duplicates is the lowest", {11, 20, 30}, 7, 3, true},
        // (15, 20, 25) is 50 away from (10, 20, 30) at 3, 7 and 9 and from grey
        // 20, and farther from everything else.
        {"rule 3: a tie goes to the lowest index", {15, 20, 25}, 20, 3, true},
        {"rule 3: white is the last grey", {255, 255, 254}, 0, 254, true},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(c.what);
        const index_choice choice = choose_index(lookup, c.colour, c.original);
        EXPECT_EQ(choice.index, c.index);
        EXPECT_EQ(choice.nearest, c.nearest);
    }
}

TEST(ChooseIndex, ExtraBytesPlayNoPart) {
    face_palette palette = test_palette();
    // Setting the extra bytes of entries 9 and 3 to the two extremes changes neither the rule 1
    // nor the rule 2 choice.
    palette[4 * 9 + 3] = 0x00;
    palette[4 * 3 + 3] = 0xFF;
    const palette_lookup lookup = make_palette_lookup(palette);
    EXPECT_EQ(choose_index(lookup, {10, 20, 30}, 9).index, 9);
    EXPECT_EQ(choose_index(lookup, {10, 20, 30}, 8).index, 3);
}

TEST(MatchFaceColours, CountsOnlyTheNearestColours) {
    const face_palette palette = test_palette();
    const palette_lookup lookup = make_palette_lookup(palette);
    face_cell original{};
    face_colours colours{};
    // Every pixel as the original has it: index (row + column) % 256.
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t x = 0; x < face_width; ++x) {
            const auto index = static_cast<std::uint8_t>((row + x) % 256);
            original[row][x] = index;
            const std::uint8_t* entry = &palette[4 * index];
            // The wanted colour is the palette's own colour for that index, with the stored blue,
            // green, red bytes reordered into red, green, blue.
            colours[row * face_width + x] = rgb_colour{entry[2], entry[1], entry[0]};
        }
    }
    face_cell cell{};
    // Every pixel asks for its original index's colour, so rule 1 keeps each index and none counts
    // as nearest.
    EXPECT_EQ(match_face_colours(lookup, colours, original, cell), 0u);
    EXPECT_EQ(cell, original);

    // Three pixels repainted: one by each rule.
    colours[5 * face_width + 2] = rgb_colour{10, 20, 30}; // original 7: stays
    colours[6 * face_width + 2] = rgb_colour{10, 20, 30}; // original 8: lowest, 3
    colours[119 * face_width + 95] = rgb_colour{1, 1, 2}; // nearest grey 1
    face_cell expected = original;
    expected[6][2] = 3;
    expected[119][95] = 1;
    // Only the pixel with no exact colour counts, so the return value is the number of pixels
    // matched by rule 3.
    EXPECT_EQ(match_face_colours(lookup, colours, original, cell), 1u);
    EXPECT_EQ(cell, expected);
}

} // namespace
