// The kept repaints that mugpack24 names: face pictures in the kept-* folders
// of the bitmap folder that differ from the faces packed now.

#include "kept_repaints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Accepted names are a lowercase kept- followed by eight digits, a dash and six digits, optionally
// with a dash and more digits after them. A missing or non-digit character, an underscore, a
// trailing dash, a capital K or trailing text is refused.
TEST(KeptRepaints, KeptFolderNamesAreThoseASplitterMakes) {
    for (const char* name :
         {"kept-20261213-082500", "kept-20261213-082500-2", "kept-19990102-230459-17"}) {
        EXPECT_TRUE(is_kept_folder_name(name)) << name;
    }
    for (const char* name :
         {"kept", "kept-2026121-082500", "kept-20261213-08250x", "kept-20261213_082500",
          "kept-20261213-082500-", "Kept-20261213-082500", "kept-20261213-082500x", "mine"}) {
        EXPECT_FALSE(is_kept_folder_name(name)) << name;
    }
}

// A name gives a number only with exactly three digits after kao, in either case, and a .bmp or
// .png ending. Two or four digits, a letter among the digits, another extension, more text after
// the ending or another prefix give no number.
TEST(KeptRepaints, FaceNumbersOfKeptPictures) {
    EXPECT_EQ(kept_face_number("kao001.bmp"), 1);
    EXPECT_EQ(kept_face_number("KAO677.PNG"), 677);
    EXPECT_EQ(kept_face_number("kao120.png"), 120);
    for (const char* name :
         {"kao01.bmp", "kao0001.bmp", "kao00a.bmp", "kao001.jpg", "kao001.bmp.x", "face001.bmp"}) {
        EXPECT_FALSE(kept_face_number(name).has_value()) << name;
    }
}

class KeptRepaintFolder : public ::testing::Test {
  protected:
    // A random suffix keeps the folders of separate runs apart, and TearDown removes the folder
    // with everything written into it.
    void SetUp() override {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("kept_repaints_test_" + std::to_string(random()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        fs::remove_all(folder_);
    }
    // rest is a path below the folder, and its parent folders are made first.
    void write(const std::string& rest, const std::string& bytes) const {
        fs::create_directories((folder_ / rest).parent_path());
        std::ofstream(folder_ / rest, std::ios::binary) << bytes;
    }
    fs::path folder_;
};

// A picture "is" the face whose number its first byte gives, every pixel. The
// path is a program path, with backslashes.
bool read_by_first_byte(const std::string& path, std::int32_t, face_cell& cell) {
    // Backslashes become slashes so that the stream opens where / separates folders. An empty
    // file, or one that starts with 'x', reads as a failure, and the test expects such a picture
    // to be named.
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    std::ifstream file(native, std::ios::binary);
    const int first = file.get();
    if (first == std::char_traits<char>::eof() || first == 'x') {
        return false;
    }
    for (face_row& row : cell) {
        row.fill(static_cast<std::uint8_t>(first));
    }
    return true;
}

// Packed face n is filled with '0' + n, so a kept picture counts as matching only when its first
// byte is that digit. Three files are expected. They are kept-20261212-235959/kao001.bmp, because
// '7' is not '1'; KAO000.PNG, because it cannot be read; and kao002.bmp, because '9' is not '2'.
// The unchanged kao001, face 5 with no packed face, notes.txt, the mine folder and the picture
// outside any kept folder are not named.
TEST_F(KeptRepaintFolder, NamesKeptPicturesThatDifferInListingOrder) {
    std::vector<face_cell> packed(3);
    for (std::size_t n = 0; n < packed.size(); ++n) {
        for (face_row& row : packed[n]) {
            row.fill(static_cast<std::uint8_t>('0' + n));
        }
    }
    write("kept-20261213-082500/kao001.bmp", "1"); // as packed now
    write("kept-20261213-082500/kao002.bmp", "9"); // differs
    write("kept-20261213-082500/KAO000.PNG", "x"); // cannot be read: named
    write("kept-20261213-082500/kao005.bmp", "9"); // no such face packed
    write("kept-20261213-082500/notes.txt", "9");
    write("kept-20261212-235959/kao001.bmp", "7"); // an earlier cut's, differs
    write("mine/kao002.bmp", "9");                 // not a kept folder
    write("kao002.bmp", "2");

    const std::vector<kept_repaint> found =
        find_kept_repaints(folder_.string(), packed, read_by_first_byte);

    std::string names;
    for (const kept_repaint& repaint : found) {
        names += repaint.folder_name + "/" + repaint.file_name + " ";
    }
    // The earlier folder comes first, and within one folder KAO000.PNG comes before kao002.bmp. On
    // failure, the names gathered above are shown.
    ASSERT_EQ(found.size(), 3U) << names;
    EXPECT_EQ(found[0].folder_name, "kept-20261212-235959");
    EXPECT_EQ(found[0].file_name, "kao001.bmp");
    EXPECT_EQ(found[0].face_number, 1);
    EXPECT_EQ(found[1].file_name, "KAO000.PNG");
    EXPECT_EQ(found[1].face_number, 0);
    EXPECT_EQ(found[2].file_name, "kao002.bmp");
    EXPECT_EQ(found[2].face_number, 2);
    EXPECT_EQ(kept_repaint_path_as_shown(found[2]), "kept-20261213-082500/kao002.bmp");
}

// An empty list gives no text. For 25 repaints of faces 0 to 24, the text lists the first 20,
// No.000 to No.019, each with its folder and file, and then a line with the count of the rest, 5.
TEST(KeptRepaintsText, NamesTheFirstOnesAndHowToBringThemBack) {
    EXPECT_EQ(kept_repaints_text("KAO_BMP", {}), "");
    std::vector<kept_repaint> kept;
    for (std::int32_t n = 0; n < 25; ++n) {
        kept.push_back({n, "kept-20261213-082500", "kao0" + std::to_string(10 + n) + ".bmp"});
    }
    const std::string text = kept_repaints_text("KAO_BMP", kept);
    EXPECT_NE(text.find("  \x8a\xe7No.000 KAO_BMP/kept-20261213-082500/kao010.bmp\n"),
              std::string::npos);
    EXPECT_NE(text.find("No.019 KAO_BMP/kept-20261213-082500/kao029.bmp\n"), std::string::npos);
    EXPECT_EQ(text.find("No.020"), std::string::npos);
    EXPECT_NE(text.find(" 5 \x8c\xc2\n"), std::string::npos);
}

} // namespace
