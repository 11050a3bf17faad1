// POSIX finds a path as the home platform does: without regard to ASCII
// letter case where the spelling as typed names nothing, component by
// component, the exact spelling first, else the first match in byte order.
// What the programs create keeps its name as typed.

#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// A folder of the test's own holding files whose bytes are their own names
// (relative to the folder), as game files copied from a disc in upper case.
class LetterCase : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() /
                  ("letter_case_test_" + std::to_string(random()));
        for (const char* name :
             {"SAN7/KAODATA.S7", "SAN7/P_KAO.S7", "Three/kao.bmp", "Three/Kao.bmp", "Three/KAO.BMP",
              "Two/kAO.bmp", "Two/Kao.bmp", "Dirs/a/x", "Dirs/A/y", "OUT/kao000.bmp"}) {
            make_file(name);
        }
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
    }
    void make_file(const std::string& name) const {
        std::filesystem::create_directories((folder_ / name).parent_path());
        std::ofstream(folder_ / name) << name;
    }
    // A program path: the folder, a backslash and the rest.
    std::string path_of(const std::string& rest) const {
        return folder_.string() + "\\" + rest;
    }
    // What the file opened for reading holds; nothing when it does not open.
    std::optional<std::string> read_through_platform(const std::string& rest) const {
        std::FILE* stream = platform::open_file_for_reading(path_of(rest));
        if (stream == nullptr) {
            return std::nullopt;
        }
        std::string bytes;
        char buffer[256];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
            bytes.append(buffer, got);
        }
        std::fclose(stream);
        return bytes;
    }
    std::vector<std::string> names_in(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_ / folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path folder_;
};

struct reading_case {
    const char* what;
    std::string typed;
    // The file found, by its real name; nothing when none opens.
    std::optional<std::string> found;
};

TEST_F(LetterCase, FilesAreReadAsTheHomePlatformFindsThem) {
    const std::vector<reading_case> cases = {
        {"as typed", "SAN7\\KAODATA.S7", "SAN7/KAODATA.S7"},
        {"the name in lower case", "SAN7\\kaodata.s7", "SAN7/KAODATA.S7"},
        {"every component in another case", "san7\\P_kao.S7", "SAN7/P_KAO.S7"},
        {"slashes too", "san7/kaodata.s7", "SAN7/KAODATA.S7"},
        {"through . and ..", "san7\\..\\San7\\.\\kaodata.s7", "SAN7/KAODATA.S7"},
        {"the exact spelling wins", "Three\\kao.bmp", "Three/kao.bmp"},
        {"the exact spelling wins over the first", "Three\\Kao.bmp", "Three/Kao.bmp"},
        {"else the first in byte order", "three\\kAo.BMP", "Three/KAO.BMP"},
        {"the first in byte order of two", "Two\\kao.bmp", "Two/Kao.bmp"},
        {"an exact folder is entered even if the file is in another", "Dirs\\a\\y", std::nullopt},
        {"the folder in another case", "dirs\\A\\y", "Dirs/A/y"},
        {"no spelling matches", "SAN7\\kaodata.s6", std::nullopt},
        {"a folder in the path does not match", "SAN6\\kaodata.s7", std::nullopt},
        {"a folder is no file to read", "san7", std::nullopt},
        {"a file is no folder", "san7\\kaodata.s7\\x", std::nullopt},
    };
    for (const reading_case& c : cases) {
        EXPECT_EQ(read_through_platform(c.typed), c.found) << c.what << ": " << c.typed;
    }
}

TEST_F(LetterCase, FoldersAreListedAsFound) {
    std::vector<std::string> names = platform::list_plain_files(path_of("san7"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"KAODATA.S7", "P_KAO.S7"}));
    EXPECT_TRUE(platform::list_plain_files(path_of("san6")).empty());
}

TEST_F(LetterCase, ExistenceAndSameFileFindTheEntry) {
    EXPECT_TRUE(platform::entry_exists(path_of("san7")));
    EXPECT_TRUE(platform::entry_exists(path_of("SAN7\\p_kao.s7")));
    EXPECT_FALSE(platform::entry_exists(path_of("SAN7\\palette.s6")));
    EXPECT_TRUE(platform::is_same_file(path_of("san7\\kaodata.s7"), path_of("SAN7\\KAODATA.S7")));
    EXPECT_FALSE(platform::is_same_file(path_of("three\\kao.bmp"), path_of("three\\KAO.bmp")));
}

TEST_F(LetterCase, CreatedFilesKeepTheirNamesInTheFolderFound) {
    std::FILE* created = platform::create_file_for_writing(path_of("san7\\kaodata.s7.partial"));
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    const platform::temporary_file temporary =
        platform::create_temporary_file(path_of("out\\kao000.BMP.partial"));
    ASSERT_EQ(temporary.outcome, platform::temporary_creation::created);
    std::fclose(temporary.stream);
    EXPECT_EQ(names_in("SAN7"),
              (std::vector<std::string>{"KAODATA.S7", "P_KAO.S7", "kaodata.s7.partial"}));

    // The new archive takes its name as typed; the file in another case is
    // another file on POSIX and stays as it is.
    EXPECT_TRUE(platform::may_replace_file(path_of("san7\\kaodata.s7")));
    EXPECT_EQ(platform::rename_temporary_file(path_of("san7\\kaodata.s7.partial"),
                                              path_of("san7\\kaodata.s7")),
              platform::final_rename::renamed);
    EXPECT_EQ(names_in("SAN7"), (std::vector<std::string>{"KAODATA.S7", "P_KAO.S7", "kaodata.s7"}));
    EXPECT_EQ(read_through_platform("SAN7\\KAODATA.S7"), "SAN7/KAODATA.S7");
    EXPECT_EQ(read_through_platform("san7\\kaodata.s7"), "");
    EXPECT_EQ(platform::rename_temporary_file(path_of("out\\kao000.BMP.partial"),
                                              path_of("out\\kao000.BMP")),
              platform::final_rename::renamed);
    EXPECT_EQ(platform::rename_temporary_file(path_of("out\\kao000.BMP.partial"),
                                              path_of("out\\kao000.BMP")),
              platform::final_rename::failed);

    // Deleting takes only the name as typed.
    EXPECT_TRUE(platform::delete_file(path_of("san7\\kaodata.s7")));
    EXPECT_FALSE(platform::delete_file(path_of("san7\\kaodata.s7")));
    EXPECT_EQ(names_in("SAN7"), (std::vector<std::string>{"KAODATA.S7", "P_KAO.S7"}));
    EXPECT_EQ(names_in("OUT"), (std::vector<std::string>{"kao000.BMP", "kao000.bmp"}));
    EXPECT_TRUE(platform::remove_entry(path_of("out\\kao000.BMP")));
    EXPECT_TRUE(platform::remove_entry(path_of("out\\kao000.BMP")));
    EXPECT_EQ(names_in("OUT"), (std::vector<std::string>{"kao000.bmp"}));

    // The lock file of a run goes into the folder found, too.
    EXPECT_EQ(platform::hold_folder(path_of("out")), platform::folder_hold::held);
    EXPECT_EQ(names_in("OUT"), (std::vector<std::string>{"kao000.bmp", "mugtools.lock"}));
}

TEST_F(LetterCase, AFolderInAnotherCaseIsEnteredNotMade) {
    EXPECT_FALSE(platform::create_directory(path_of("out")));
    EXPECT_FALSE(platform::create_directory(path_of("san7\\p_kao.s7")));
    EXPECT_TRUE(platform::create_directory(path_of("out\\Faces")));
    EXPECT_TRUE(platform::create_directory(path_of("New")));
    EXPECT_EQ(names_in("."),
              (std::vector<std::string>{"Dirs", "New", "OUT", "SAN7", "Three", "Two"}));
    EXPECT_EQ(names_in("OUT"), (std::vector<std::string>{"Faces", "kao000.bmp"}));
}

// A folder is flushed where it is found, as it is entered; one that is not
// there cannot be. A pipe, which holds nothing on a disk, counts as flushed.
TEST_F(LetterCase, FoldersAndFilesAreFlushedToTheDisk) {
    EXPECT_TRUE(platform::flush_folder_to_disk(path_of("OUT")));
    EXPECT_TRUE(platform::flush_folder_to_disk(path_of("out")));
    EXPECT_TRUE(platform::flush_folder_to_disk(""));
    EXPECT_FALSE(platform::flush_folder_to_disk(path_of("missing")));
    EXPECT_FALSE(platform::flush_folder_to_disk(path_of("SAN7\\P_KAO.S7")));

    std::FILE* file = platform::create_file_for_writing(path_of("out\\kao001.bmp"));
    ASSERT_NE(file, nullptr);
    ASSERT_GE(std::fputs("kao001", file), 0);
    ASSERT_EQ(std::fflush(file), 0);
    EXPECT_TRUE(platform::flush_file_to_disk(file));
    std::fclose(file);

    std::FILE* pipe = popen("true", "r");
    ASSERT_NE(pipe, nullptr);
    EXPECT_TRUE(platform::flush_file_to_disk(pipe));
    pclose(pipe);
}

} // namespace
