// The palette files for painting programs are named for their game, so that
// both games' files share one program's palette folder.

#include "editor_palette_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// All five palette kinds; the uniqueness test below pairs each one with both game tags.
constexpr editor_palette every_palette[] = {
    editor_palette::gimp, editor_palette::photoshop, editor_palette::paint_net_000_095,
    editor_palette::paint_net_096_191, editor_palette::paint_net_192_255};

// A name is the tag, then _kao_palette, then a suffix for the kind: .gpl, .act, or a .txt name
// that carries its index range.
TEST(EditorPaletteNames, EachNameBeginsWithItsGame) {
    EXPECT_EQ(editor_palette_file_name(san7_palette_tag, editor_palette::gimp),
              "san7_kao_palette.gpl");
    EXPECT_EQ(editor_palette_file_name(san7_palette_tag, editor_palette::photoshop),
              "san7_kao_palette.act");
    EXPECT_EQ(editor_palette_file_name(san6_palette_tag, editor_palette::paint_net_000_095),
              "san6_kao_palette_000-095.txt");
    EXPECT_EQ(editor_palette_file_name(san6_palette_tag, editor_palette::paint_net_096_191),
              "san6_kao_palette_096-191.txt");
    EXPECT_EQ(editor_palette_file_name(san6_palette_tag, editor_palette::paint_net_192_255),
              "san6_kao_palette_192-255.txt");
}

TEST(EditorPaletteNames, BothGamesFilesNeverShareAName) {
    std::set<std::string> names;
    // Two tags by five kinds gives ten names. Each name must be ASCII only and new to the set, so
    // a clash between games or between kinds fails the insert.
    for (const std::string_view tag : {san7_palette_tag, san6_palette_tag}) {
        for (const editor_palette which : every_palette) {
            const std::string name = editor_palette_file_name(tag, which);
            for (const char c : name) {
                EXPECT_LT(static_cast<unsigned char>(c), 0x80) << name;
            }
            EXPECT_TRUE(names.insert(name).second) << name;
        }
    }
    EXPECT_EQ(names.size(), 10U);
}

} // namespace
