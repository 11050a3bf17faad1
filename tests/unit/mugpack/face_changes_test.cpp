/*
 * Tests face change tracking. record_face_change appends an entry only when the before and after
 * cells differ, storing the face number, the count from count_changed_pixels, the caller's nearest
 * count and both cells. changed_faces_text turns the list into a one-line summary, tested through
 * its CP932 bytes after the fixture picks that encoding.
 */
#include "face_changes.h"

#include "program_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

face_cell cell_of(std::uint8_t value) {
    face_cell cell{};
    for (face_row& row : cell) {
        row.fill(value);
    }
    return cell;
}

// The texts in CP932, as the console takes them under the C locale.
class FaceChanges : public ::testing::Test {
  protected:
    void SetUp() override {
        choose_console_encoding(false);
    }
};

TEST_F(FaceChanges, OnlyChangedFacesAreKeptWithTheirCounts) {
    face_changes changes;
    const face_cell before = cell_of(7);
    face_cell after = before;
    // Face 0 and face 4 have equal cells and leave no entry, even with a nonzero nearest count.
    // Face 3 differs in two pixels, and its nearest count of 5 is stored as given.
    record_face_change(changes, 0, before, after, 0);
    after[0][0] = 8;
    after[119][95] = 9;
    record_face_change(changes, 3, before, after, 5);
    record_face_change(changes, 4, before, before, 3);

    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].number, 3);
    EXPECT_EQ(changes[0].changed_pixels, 2U);
    EXPECT_EQ(changes[0].nearest_pixels, 5U);
    EXPECT_EQ(changes[0].before, before);
    EXPECT_EQ(changes[0].after, after);
}

TEST_F(FaceChanges, CountsEveryPixelThatDiffers) {
    EXPECT_EQ(count_changed_pixels(cell_of(1), cell_of(1)), 0U);
    // Every pixel differs, so the count equals face_cell_size.
    EXPECT_EQ(count_changed_pixels(cell_of(1), cell_of(2)), face_cell_size);
    face_cell some = cell_of(1);
    some[60][0] = 0;
    some[60][1] = 0;
    some[61][95] = 0;
    EXPECT_EQ(count_changed_pixels(cell_of(1), some), 3U);
}

face_changes changes_of(const std::vector<std::int32_t>& numbers) {
    face_changes changes;
    for (const std::int32_t n : numbers) {
        // A cell of zeros against a cell of ones differs everywhere, so each number is recorded.
        record_face_change(changes, n, cell_of(0), cell_of(1), 0);
    }
    return changes;
}

std::string cp932(const program_text& text) {
    return text.cp932;
}

struct text_case {
    std::vector<std::int32_t> numbers;
    std::string text;
};

TEST_F(FaceChanges, NamesTheFirstTwentyAndCountsTheRest) {
    std::vector<std::int32_t> many;
    std::string first_twenty;
    // Twenty-five numbers, 0, 27, ... 648: the text names the first twenty and counts the other
    // five.
    for (std::int32_t n = 0; n < 25; ++n) {
        many.push_back(n * 27);
    }
    for (std::int32_t n = 0; n < 20; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, n == 0 ? "No.%03d" : ", No.%03d", n * 27);
        first_twenty += number;
    }
    // "%03d" only pads, so 1000 appears as No.1000. An empty list gives a zero count with a hint
    // instead of numbers.
    const std::vector<text_case> cases = {
        {{5, 10}, cp932(PROGRAM_TEXT("変更された顔グラ = 2 (No.005, No.010)\n"))},
        {{677}, cp932(PROGRAM_TEXT("変更された顔グラ = 1 (No.677)\n"))},
        {{1000}, cp932(PROGRAM_TEXT("変更された顔グラ = 1 (No.1000)\n"))},
        {many, cp932(PROGRAM_TEXT("変更された顔グラ = 25 (")) + first_twenty +
                   cp932(PROGRAM_TEXT(", ほか5個)\n"))},
        {{},
         cp932(PROGRAM_TEXT("変更された顔グラ = 0 (どの顔グラも元のままです。描き直した顔グラを"
                            "別の名前やBMP・PNG以外の形式で保存していませんか)\n"))},
    };
    for (const text_case& test : cases) {
        EXPECT_EQ(changed_faces_text(changes_of(test.numbers)), test.text) << test.numbers.size();
    }
}

} // namespace
