#include "platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// A folder of the test's own with two files, a.s6 and b.s6.
class SameFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        folder_ =
            std::filesystem::temp_directory_path() / ("same_file_test_" + std::to_string(random()));
        std::filesystem::create_directory(folder_);
        std::ofstream(folder_ / "a.s6") << "same bytes";
        std::ofstream(folder_ / "b.s6") << "same bytes";
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
    }
    // A program path: the folder, a backslash and the name.
    std::string path_of(const std::string& name) const {
        return folder_.string() + "\\" + name;
    }
    std::filesystem::path folder_;
};

TEST_F(SameFile, OnePathNamesOneFile) {
    EXPECT_TRUE(platform::is_same_file(path_of("a.s6"), path_of("a.s6")));
    EXPECT_TRUE(platform::is_same_file(path_of("a.s6"), (folder_ / "a.s6").string()));
    EXPECT_TRUE(platform::is_same_file(path_of("a.s6"), path_of(".\\a.s6")));
}

TEST_F(SameFile, FilesWithTheSameBytesAreTwo) {
    EXPECT_FALSE(platform::is_same_file(path_of("a.s6"), path_of("b.s6")));
}

TEST_F(SameFile, AMissingFileIsNoneOfThem) {
    EXPECT_FALSE(platform::is_same_file(path_of("a.s6"), path_of("missing.s6")));
    EXPECT_FALSE(platform::is_same_file(path_of("missing.s6"), path_of("missing.s6")));
}

#ifndef _WIN32
TEST_F(SameFile, LinksReachTheSameFile) {
    std::filesystem::create_hard_link(folder_ / "a.s6", folder_ / "hard.s6");
    std::filesystem::create_symlink("a.s6", folder_ / "soft.s6");
    EXPECT_TRUE(platform::is_same_file(path_of("a.s6"), path_of("hard.s6")));
    EXPECT_TRUE(platform::is_same_file(path_of("soft.s6"), path_of("a.s6")));
    EXPECT_FALSE(platform::is_same_file(path_of("soft.s6"), path_of("b.s6")));
}

// Removing an entry that is the only name of a file removes the file; a link,
// or one of several names, goes as a name only.
TEST_F(SameFile, OnlyTheOnlyNameOfAFileIsTheFile) {
    EXPECT_TRUE(platform::is_only_name_of(path_of("a.s6"), path_of("a.s6")));
    EXPECT_FALSE(platform::is_only_name_of(path_of("a.s6"), path_of("b.s6")));
    EXPECT_FALSE(platform::is_only_name_of(path_of("missing.s6"), path_of("a.s6")));
    std::filesystem::create_symlink("a.s6", folder_ / "soft.s6");
    EXPECT_FALSE(platform::is_only_name_of(path_of("soft.s6"), path_of("a.s6")));
    // Reached through the link, a.s6 is still the only name of its file.
    EXPECT_TRUE(platform::is_only_name_of(path_of("a.s6"), path_of("soft.s6")));
    std::filesystem::create_hard_link(folder_ / "a.s6", folder_ / "hard.s6");
    EXPECT_FALSE(platform::is_only_name_of(path_of("hard.s6"), path_of("a.s6")));
    EXPECT_FALSE(platform::is_only_name_of(path_of("a.s6"), path_of("a.s6")));
    std::filesystem::create_directory(folder_ / "folder");
    EXPECT_FALSE(platform::is_only_name_of(path_of("folder"), path_of("folder")));
}
#endif

} // namespace
