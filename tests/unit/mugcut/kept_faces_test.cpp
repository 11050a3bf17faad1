// Faces kept aside before a new bitmap takes their name: compared with the new
// bitmap, moved (never copied) into one kept folder of the run when they
// differ; an equal file needs no new bitmap, and a link is replaced.

#include "kept_faces.h"

#include "program_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The programs' texts in UTF-8, as the console gets them in a UTF-8 locale.
std::string utf8(const char8_t* text) {
    // The cast reads the char8_t literal's bytes as char, and the std::string copy keeps them
    // unchanged. The result holds the same UTF-8 bytes that kept_faces_lines and keeping_failure
    // produce once choose_console_encoding(true) is on.
    return reinterpret_cast<const char*>(text);
}

// The inode number belongs to the file itself, not to its name. Equal numbers before and after
// keeping show the file was renamed into the kept folder, not written anew.
ino_t inode_of(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_ino;
}

// A fixed run start makes the kept folder's name known in advance. Every expected "kept-…" path
// below is the name kept_folder_name derives from it.
const platform::calendar_time run_start{2026, 12, 13, 8, 25, 0};

// Each test gets its own temporary folder holding a KAO_BMP output folder. It also gets a
// kept_faces state begun for that folder and a 300-byte bitmap whose bytes are all equal.
class KeptFaces : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        // The random number keeps concurrent or leftover runs from sharing a folder.
        folder_ = fs::temp_directory_path() / ("kept_faces_test_" + std::to_string(random()));
        fs::create_directories(folder_ / "KAO_BMP");
        // Begun before any file exists, so nothing is made on disk yet. Tests that need another
        // output folder assign kept_ again.
        kept_ = begin_kept_faces(output_folder(), run_start);
        bitmap_.assign(300, 0x41);
    }
    // remove_all also takes the kept folders, links and files the tests made.
    void TearDown() override {
        fs::remove_all(folder_);
    }
    // Paths handed to the code under test use '\\' as separator, while the checks use on_disk's
    // real paths. The checks pass only if the code under test finds the same files from the '\\'
    // form.
    std::string output_folder() const {
        return folder_.string() + "\\KAO_BMP";
    }
    // The path a new bitmap of that name would be written to.
    std::string final_path(const std::string& name) const {
        return output_folder() + "\\" + name;
    }
    // With an empty rest this is the output folder itself, whose entries a test counts.
    fs::path on_disk(const std::string& rest) const {
        return folder_ / "KAO_BMP" / rest;
    }
    // Binary mode writes the bytes exactly, and a file of that name is overwritten.
    void write(const std::string& rest, const std::string& bytes) const {
        std::ofstream(on_disk(rest), std::ios::binary) << bytes;
    }
    // Reads the whole file byte for byte into one string.
    std::string read(const std::string& rest) const {
        std::ifstream file(on_disk(rest), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    std::string bitmap_text() const {
        return {bitmap_.begin(), bitmap_.end()};
    }

    fs::path folder_;
    kept_faces kept_;
    face_bitmap_bytes bitmap_;
};

// The folder name is "kept-" followed by year, month, day, a dash, then hour, minute and second.
// Each field after the year is padded to two digits.
TEST(KeptFolderName, IsTheDateAndTimeInAscii) {
    EXPECT_EQ(kept_folder_name(run_start), "kept-20261213-082500");
    EXPECT_EQ(kept_folder_name({1999, 1, 2, 23, 4, 59}), "kept-19990102-230459");
}

// The kept folder is made only when a face is moved. So a free name leaves the output folder empty
// and the report text empty.
TEST_F(KeptFaces, NothingUnderTheNameNeedsNoKeeping) {
    EXPECT_EQ(look_at_existing_face(kept_, final_path("kao000.bmp"), bitmap_),
              existing_face::name_free);
    EXPECT_FALSE(kept_.folder_made);
    EXPECT_EQ(std::distance(fs::directory_iterator(on_disk("")), fs::directory_iterator()), 0);
    EXPECT_EQ(kept_faces_lines(kept_), "");
}

// The equal file is left as it is, and no kept folder appears.
TEST_F(KeptFaces, EqualFileNeedsNoNewBitmap) {
    write("kao000.bmp", bitmap_text());
    EXPECT_EQ(look_at_existing_face(kept_, final_path("kao000.bmp"), bitmap_),
              existing_face::equal);
    EXPECT_EQ(read("kao000.bmp"), bitmap_text());
    EXPECT_FALSE(fs::exists(on_disk("kept-20261213-082500")));
}

// A symbolic link yields nothing_to_keep. The link stays where it is, is not replaced by a kept
// file, and no folder is made for it.
TEST_F(KeptFaces, LinkIsNeverKeptNorFollowed) {
    write("outside", "repainted elsewhere");
    fs::create_symlink(on_disk("outside"), on_disk("kao000.bmp"));
    EXPECT_EQ(look_at_existing_face(kept_, final_path("kao000.bmp"), bitmap_),
              existing_face::nothing_to_keep);
    EXPECT_TRUE(fs::is_symlink(on_disk("kao000.bmp")));
    EXPECT_FALSE(kept_.folder_made);
}

// One file keeps the bitmap's size, so a size comparison alone cannot tell it apart. The other
// differs in size.
TEST_F(KeptFaces, DifferingFilesMoveIntoOneFolder) {
    // One byte changed, then a file of another size.
    std::string same_size = bitmap_text();
    same_size[150] = 'B';
    write("kao001.bmp", same_size);
    write("kao002.bmp", bitmap_text() + "x");
    const ino_t inode = inode_of(on_disk("kao001.bmp"));

    // Each face is first looked at and then kept, the order the program uses.
    for (const std::int32_t face : {1, 2}) {
        const std::string name = "kao00" + std::to_string(face) + ".bmp";
        EXPECT_EQ(look_at_existing_face(kept_, final_path(name), bitmap_),
                  existing_face::repainted);
        EXPECT_EQ(keep_repainted_face(kept_, final_path(name), face), keeping::kept);
    }
    // Gone since it was looked at: nothing is left to keep, nothing counted.
    EXPECT_EQ(keep_repainted_face(kept_, final_path("kao001.bmp"), 1), keeping::gone);

    EXPECT_FALSE(fs::exists(on_disk("kao001.bmp")));
    EXPECT_FALSE(fs::exists(on_disk("kao002.bmp")));
    EXPECT_EQ(read("kept-20261213-082500/kao001.bmp"), same_size);
    EXPECT_EQ(read("kept-20261213-082500/kao002.bmp"), bitmap_text() + "x");
    // Moved, not copied: the same file.
    EXPECT_EQ(inode_of(on_disk("kept-20261213-082500/kao001.bmp")), inode);
    // count and face_numbers grow only for faces actually moved, and face_numbers keeps the order
    // they were kept in. folder_path keeps the '\\' form it was built from.
    EXPECT_EQ(kept_.count, 2);
    EXPECT_EQ(kept_.folder_path, output_folder() + "\\kept-20261213-082500");
    EXPECT_EQ(kept_.face_numbers, (std::vector<std::int32_t>{1, 2}));
    // The folder as POSIX writes paths, so that it pastes into a shell.
    std::string shown_folder = output_folder() + "/kept-20261213-082500";
    std::replace(shown_folder.begin(), shown_folder.end(), '\\', '/');
    // UTF-8 console text is chosen only for this comparison and reset afterwards, so later tests
    // see the default encoding.
    choose_console_encoding(true);
    EXPECT_EQ(kept_faces_lines(kept_), utf8(u8"描き直された顔グラ 2 個を ") + shown_folder +
                                           utf8(u8" に移しました\n  顔No.001 002\n"));
    choose_console_encoding(false);
}

// With 300 faces kept, the text names the first most_kept_faces_named and counts the rest. The
// expected "ほか 270 個" holds only if that limit is 30. The padding built here gives three digits
// only below 100.
TEST_F(KeptFaces, HundredsOfKeptFacesAreNamedUpToALimit) {
    // The state is filled in by hand. kept_faces_lines only formats it and touches no file.
    kept_.folder_path = "KAO_BMP\\kept-20261213-082500";
    for (std::int32_t face = 0; face < 300; ++face) {
        kept_.face_numbers.push_back(face);
    }
    kept_.count = 300;
    std::string numbers;
    for (std::size_t face = 0; face < most_kept_faces_named; ++face) {
        numbers +=
            (face == 0 ? "" : " ") + std::string(face < 10 ? "00" : "0") + std::to_string(face);
    }
    choose_console_encoding(true);
    EXPECT_EQ(kept_faces_lines(kept_),
              utf8(u8"描き直された顔グラ 300 個を KAO_BMP/kept-20261213-082500 に移しました\n"
                   u8"  顔No.") +
                  numbers + utf8(u8" ほか 270 個\n"));
    choose_console_encoding(false);
}

// An empty folder, a plain file and a dangling link each take a name. The first free suffix is -4,
// and the existing empty folder is not reused.
TEST_F(KeptFaces, TakenNamesGetTheNextNumber) {
    fs::create_directory(on_disk("kept-20261213-082500"));
    write("kept-20261213-082500-2", "a file of that name");
    fs::create_symlink(on_disk("nowhere"), on_disk("kept-20261213-082500-3"));
    write("kao005.bmp", "repainted");

    EXPECT_EQ(keep_repainted_face(kept_, final_path("kao005.bmp"), 5), keeping::kept);

    EXPECT_EQ(read("kept-20261213-082500-4/kao005.bmp"), "repainted");
    EXPECT_TRUE(fs::is_empty(on_disk("kept-20261213-082500")));
    EXPECT_EQ(read("kept-20261213-082500-2"), "a file of that name");
}

// Making the kept folder fails, so the face stays under its name unchanged.
TEST_F(KeptFaces, FolderThatCannotBeMadeLeavesTheFace) {
    // The output folder's path runs through a file: nothing can be made in it.
    kept_ = begin_kept_faces(final_path("kao007.bmp"), run_start);
    write("kao007.bmp", "repainted");
    EXPECT_EQ(keep_repainted_face(kept_, final_path("kao007.bmp"), 7), keeping::folder_not_made);
    EXPECT_EQ(read("kao007.bmp"), "repainted");
    choose_console_encoding(true);
    // On this system both paths are shown with '/', as they paste into a
    // shell.
    const std::string kept_folder = on_disk("kao007.bmp/kept-20261213-082500").string();
    // keeping_failure shows both the face's path and the kept folder with '/' in place of '\\'.
    EXPECT_EQ(keeping_failure(keeping::folder_not_made, kept_, "KAO_BMP\\kao007.bmp"),
              utf8(u8"\nError:描き直された顔グラ KAO_BMP/kao007.bmp を移すフォルダ ") +
                  kept_folder + utf8(u8" を作成できません\n"));
    EXPECT_EQ(keeping_failure(keeping::not_moved, kept_, "KAO_BMP\\kao007.bmp"),
              utf8(u8"\nError:描き直された顔グラ KAO_BMP/kao007.bmp を ") + kept_folder +
                  utf8(u8" に移せません\n"));
    choose_console_encoding(false);
}

// move_entry refuses to overwrite an existing destination, leaving both files intact. A missing
// source is reported apart from other failures.
TEST_F(KeptFaces, MoveNeverReplacesWhatTheKeptFolderHolds) {
    write("kao003.bmp", "repainted");
    fs::create_directory(on_disk("elsewhere"));
    write("elsewhere/kao003.bmp", "there first");
    EXPECT_EQ(platform::move_entry(final_path("kao003.bmp"), final_path("elsewhere\\kao003.bmp")),
              platform::entry_move::failed);
    EXPECT_EQ(read("kao003.bmp"), "repainted");
    EXPECT_EQ(read("elsewhere/kao003.bmp"), "there first");
    EXPECT_EQ(platform::move_entry(final_path("kao004.bmp"), final_path("elsewhere\\kao004.bmp")),
              platform::entry_move::source_gone);
}

TEST_F(KeptFaces, ReplacedFileIsFoundInTheFolderOfAnyLetterCase) {
    // The output folder answered in another letter case is found as the home
    // platform finds it; the file's own name is the one the rename replaces.
    write("kao008.bmp", "repainted");
    const std::string other_case = folder_.string() + "\\kao_bmp\\kao008.bmp";
    platform::replaced_file replaced = platform::open_replaced_file(other_case);
    ASSERT_EQ(replaced.kind, platform::replaced_entry::plain_file);
    EXPECT_EQ(replaced.size, 9);
    std::fclose(replaced.stream);
    EXPECT_EQ(platform::open_replaced_file(folder_.string() + "\\kao_bmp\\KAO008.BMP").kind,
              platform::replaced_entry::none);
    fs::create_directory(on_disk("kao009.bmp"));
    EXPECT_EQ(platform::open_replaced_file(final_path("kao009.bmp")).kind,
              platform::replaced_entry::other);
}

} // namespace
