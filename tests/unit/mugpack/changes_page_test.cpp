/*
 * Checks the HTML report that write_changes_page writes and the marks picture make_marks_picture
 * builds for one changed face. page_text runs the writer on an in-memory data_file with a palette
 * whose colours follow from their index, then reads the text back. Tests mostly assert exact
 * counts of markup pieces found by count_of. The two game settings differ in archive name and in
 * whether faces carry a caption, which shows in each row's first cell. Writing through a stream
 * opened read-only checks that failure is returned.
 */
#include "changes_page.h"

#include "game_settings.h"
#include "temporary_streams.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// Captioned, so faces that have a caption get a name after their number in the table.
const game_settings captioned_game{
    .archive_ending = ".s7",
    .default_folder = "KAO_BMP",
    .archive_name = "kaodata.s7",
    .game_folder = "SAN7",
    .captioned = true,
};
// captioned is not given, so this game takes the member's default.
const game_settings plain_game{
    .archive_ending = "",
    .default_folder = "KAO_S6_24BMP",
    .archive_name = "kaodata.s6",
    .game_folder = "SAN6",
};

// Index i is the colour (i, 255 - i, i / 2).
palette_lookup test_palette() {
    // Each entry takes four bytes, stored blue, green, red, with the fourth left zero. Index 1,
    // for example, is red 1, green 254, blue 0.
    face_palette palette{};
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        palette[4 * i] = static_cast<std::uint8_t>(i / 2);
        palette[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
        palette[4 * i + 2] = static_cast<std::uint8_t>(i);
    }
    return make_palette_lookup(palette);
}

// Before-pixels hold row + column, at most 95 + 119 = 214 on a 96×120 face. Two pixels change in
// the after picture. The pixel counts are set by hand to match, and the saved picture is a PNG of
// a face blank but for one pixel.
changed_face face_with_changes(std::int32_t number) {
    changed_face face;
    face.number = number;
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t column = 0; column < face_width; ++column) {
            face.before[row][column] = static_cast<std::uint8_t>(row + column);
        }
    }
    face.after = face.before;
    face.after[0][0] = 200;
    face.after[50][40] = 1;
    face.changed_pixels = 2;
    face.nearest_pixels = 1;
    face_colours saved{};
    saved[7] = rgb_colour{1, 2, 3};
    face.saved_picture = saved_picture_png(saved);
    return face;
}

// Empty lists shared as the default notes, so pages carry no unused or resized sections.
const std::vector<unused_picture> no_unused;
const std::vector<resized_face> no_resized;

// A failed write is recorded by EXPECT_TRUE, but the text is still returned and the stream closed.
std::string page_text(const face_changes& changes, const game_settings& game,
                      const changes_page_notes& notes = {no_unused, no_resized}) {
    data_file file = data_stream_of("");
    EXPECT_TRUE(write_changes_page(file, changes, notes, test_palette(), game));
    const std::string text = contents_of(file);
    std::fclose(file.stream);
    return text;
}

// Each search restarts one byte past the last match, so overlapping matches are counted too.
std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// With no change the page still has its full head and a heading with count 0. It has no pictures
// and no table.
TEST(ChangesPage, NoChangeSaysSoInUtf8) {
    const std::string page = page_text({}, plain_game);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n"
                                 "<meta charset=\"utf-8\">\n"
                                 "<meta name=\"viewport\" content=\"width=device-width, "
                                 "initial-scale=1\">\n"));
    EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
    EXPECT_NE(
        page.find(reinterpret_cast<const char*>(u8"<h1>kaodata.s6 の変更された顔グラ: 0</h1>\n")),
        std::string::npos);
    EXPECT_NE(
        page.find(reinterpret_cast<const char*>(u8"どの顔グラも元の顔グラファイルと同じです")),
        std::string::npos);
    EXPECT_EQ(count_of(page, "<img"), 0U);
    EXPECT_EQ(count_of(page, "<table>"), 0U);
}

// Two changed faces, four pictures each, give eight PNG images.
TEST(ChangesPage, EachChangedFaceHasItsRowOfFourPictures) {
    face_changes changes;
    changes.push_back(face_with_changes(5));
    changes.push_back(face_with_changes(700));
    const std::string page = page_text(changes, captioned_game);
    EXPECT_EQ(count_of(page, "<img src=\"data:image/png;base64,iVBORw0KGgo"), 8U);
    EXPECT_EQ(count_of(page, reinterpret_cast<const char*>(u8" 保存された画像\">")), 2U);
    // Why the second count can be the larger.
    EXPECT_EQ(count_of(page, "<p class=\"note\">"), 1U);
    // A header row plus one row per changed face.
    EXPECT_EQ(count_of(page, "<tr>"), 3U);
    // 三国志7's faces have their caption; one beyond the caption table has none.
    EXPECT_NE(page.find(reinterpret_cast<const char*>(u8"<tr><td>顔No.005<br>于禁</td>")),
              std::string::npos);
    EXPECT_NE(page.find(reinterpret_cast<const char*>(u8"<tr><td>顔No.700</td>")),
              std::string::npos);
    // Each row ends with changed_pixels, 2, then nearest_pixels, 1.
    EXPECT_EQ(count_of(page, "<td>2</td><td>1</td></tr>\n"), 2U);
    // Each picture's alternative text names its face and its view.
    for (const char8_t* alt :
         {u8" alt=\"顔No.005 元の顔グラ\">", u8" alt=\"顔No.005 保存された画像\">",
          u8" alt=\"顔No.005 新しい顔グラ\">", u8" alt=\"顔No.005 変わったドット\">",
          u8" alt=\"顔No.700 元の顔グラ\">", u8" alt=\"顔No.700 変わったドット\">"}) {
        EXPECT_EQ(count_of(page, reinterpret_cast<const char*>(alt)), 1U)
            << reinterpret_cast<const char*>(alt);
    }
    // The table scrolls in its own box, so that a narrow window never scrolls
    // the page sideways.
    EXPECT_EQ(count_of(page, "<div class=\"faces\">\n<table>\n"), 1U);
    EXPECT_EQ(count_of(page, "</table>\n</div>\n"), 1U);

    // The same face under the plain game has its number only.
    const std::string plain = page_text(changes, plain_game);
    EXPECT_NE(plain.find(reinterpret_cast<const char*>(u8"<tr><td>顔No.005</td>")),
              std::string::npos);
}

// Unused picture names are HTML-escaped, so "<", ">" and "&" become entities. Each resized face
// explains its sizing kind. A smooth zoom reading adds its painted count, 5 here. Both sections
// appear whether or not any face changed, and they close the page.
TEST(ChangesPage, ListsThePicturesNotUsedAndTheFacesOfAnotherSize) {
    const std::vector<unused_picture> unused = {{"kao001.bmp", "kao001.png", unused_reason::older},
                                                {"kao<2>&.jpg", "", unused_reason::other_format}};
    const std::vector<resized_face> resized = {
        {3, "kao003.png", 384, 480, face_sizing{sizing_kind::zoomed, 4}, zoom_reading{}},
        {9, "kao009.bmp", 300, 200, face_sizing{sizing_kind::scaled, 1}, zoom_reading{}},
        {12, "kao012.png", 576, 720, face_sizing{sizing_kind::zoomed, 6},
         zoom_reading{zoom_reading_kind::smooth, 5}}};
    for (const bool changed : {false, true}) {
        face_changes changes;
        if (changed) {
            changes.push_back(face_with_changes(5));
        }
        const std::string page = page_text(changes, plain_game, {unused, resized});
        const auto has = [&page](const char8_t* piece) {
            return page.find(reinterpret_cast<const char*>(piece)) != std::string::npos;
        };
        EXPECT_TRUE(has(u8"<h2>使われなかった画像</h2>\n<ul>\n"
                        u8"<li>kao001.bmp: 同じ顔グラのkao001.pngより古いので使われません。</li>\n"
                        u8"<li>kao&lt;2&gt;&amp;.jpg: BMPでもPNGでもないので使われません。"
                        u8"PNGかBMPで保存してください。</li>\n</ul>\n"));
        EXPECT_TRUE(has(u8"<h2>ほかの大きさの画像から作った顔グラ</h2>\n<ul>\n"
                        u8"<li>顔No.003 kao003.png: 384×480 → 96×120 (4倍に拡大された顔グラとして、"
                        u8"4×4ドットごとにいちばん多い色を取って縮小)</li>\n"
                        u8"<li>顔No.009 kao009.bmp: 300×200 → 96×120 (縦横比を保って拡大縮小し、"
                        u8"はみ出した部分を両側から同じだけ切り取って、誤差拡散でパレットの色に)"
                        u8"</li>\n<li>顔No.012 kao012.png: 576×720 → 96×120 (6倍になめらかに"
                        u8"拡大された顔グラとして、ブロックごとに元の顔グラの拡大と比べて縮小"
                        u8"(描き変えられたドット 5 個))</li>\n</ul>\n"));
        EXPECT_TRUE(page.ends_with("</ul>\n</body>\n</html>\n")) << changed;
    }
}

TEST(ChangesPage, WriteFailureIsReported) {
    data_file file = data_stream_of("");
    std::fclose(file.stream);
    // The data stream is swapped for a read-only stream. Turning off buffering makes the first
    // write fail at once instead of at a later flush.
    file.stream = std::fopen("/dev/null", "rb");
    ASSERT_NE(file.stream, nullptr);
    std::setvbuf(file.stream, nullptr, _IONBF, 0);
    face_changes changes;
    changes.push_back(face_with_changes(1));
    EXPECT_FALSE(
        write_changes_page(file, changes, {no_unused, no_resized}, test_palette(), plain_game));
    std::fclose(file.stream);
}

// Changed pixels get the red mark entry, and grey level n is 128 + n. An unchanged pixel's index
// is half its luma. Pixel (0, 1) has index 1 with colour (1, 254, 0): (299 + 149098) / 1000 = 149,
// so index 74.
TEST(MarksPicture, ChangedPixelsRedTheRestGreyOfTheNewFace) {
    const changed_face face = face_with_changes(0);
    const palette_lookup palette = test_palette();
    const marks_picture marks = make_marks_picture(face, palette);
    EXPECT_EQ(marks.palette_rgb[3 * changed_mark_index], 255);
    EXPECT_EQ(marks.palette_rgb[3 * changed_mark_index + 1], 0);
    EXPECT_EQ(marks.palette_rgb[3 * changed_mark_index + 2], 0);
    for (std::size_t level = 0; level < changed_mark_index; ++level) {
        EXPECT_EQ(marks.palette_rgb[3 * level], 128 + level);
        EXPECT_EQ(marks.palette_rgb[3 * level + 1], 128 + level);
        EXPECT_EQ(marks.palette_rgb[3 * level + 2], 128 + level);
    }
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t column = 0; column < face_width; ++column) {
            const bool changed = face.before[row][column] != face.after[row][column];
            const std::uint8_t index = marks.indices[row][column];
            if (changed) {
                EXPECT_EQ(index, changed_mark_index) << row << "," << column;
                continue;
            }
            const rgb_colour colour = palette.colours[face.after[row][column]];
            const unsigned luma =
                (299U * colour.red + 587U * colour.green + 114U * colour.blue) / 1000U;
            EXPECT_EQ(index, luma / 2) << row << "," << column;
        }
    }
}

} // namespace
