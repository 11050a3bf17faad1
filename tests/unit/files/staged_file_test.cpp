/*
 * Tests staged_file, which writes output under a temporary name (the final path plus ".partial")
 * and gives it the final name only at a commit. begin_staged_file creates the temporary file in
 * staged.file and returns a staging_problem. Writes go through write_bytes on staged.file.
 * commit_staged_file, or commit_staged_files for several files, moves the files to their final
 * names. discard_staged_file deletes only the temporary file. is_staged tells whether a file has
 * been begun and not yet committed. Table-driven tests check which entries found at the temporary
 * or final name are cleared or refused, and that no link there is written through.
 */
#include "staged_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class StagedFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("staged_file_test_" + std::to_string(random()));
        fs::create_directory(folder_);
    }
    void TearDown() override {
        fs::remove_all(folder_);
    }
    std::string path_of(const std::string& name) const {
        return (folder_ / name).string();
    }
    // Sorted file names in the folder, so a test can see that no ".partial" entry is left beside
    // the final files.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path folder_;
};

void put(const std::string& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement; write failures go
    // unchecked.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as an empty string.
std::string read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_text(staged_file& staged, const std::string& text) {
    // A failing ASSERT here returns only from write_text; it still marks the test failed.
    ASSERT_TRUE(write_bytes(staged.file, text.data(), text.size()));
}

TEST(TemporaryPath, IsTheFinalPathWithPartial) {
    // ".partial" is added to the whole path, and backslash separators are left as they are.
    EXPECT_EQ(temporary_path_of("KAO_BMP\\kaodata.s7"), "KAO_BMP\\kaodata.s7.partial");
}

TEST_F(StagedFile, TakesTheFinalNameOnlyWhenCommitted) {
    put(path_of("kao000.bmp"), "earlier");
    staged_file staged;
    ASSERT_EQ(begin_staged_file(staged, path_of("kao000.bmp")), staging_problem::none);
    EXPECT_EQ(staged.file.path, path_of("kao000.bmp.partial"));
    write_text(staged, "complete");
    // Until the commit, the final name keeps its earlier contents, and the new bytes sit under the
    // temporary name.
    EXPECT_EQ(read(path_of("kao000.bmp")), "earlier");
    EXPECT_TRUE(is_staged(staged));

    EXPECT_EQ(commit_staged_file(staged), staging_problem::none);

    EXPECT_EQ(read(path_of("kao000.bmp")), "complete");
    // After the commit only the final name is left; the temporary entry is gone.
    EXPECT_EQ(names(), std::vector<std::string>{"kao000.bmp"});
    EXPECT_FALSE(is_staged(staged));
    // Nothing is left to discard: the final file stays.
    discard_staged_file(staged);
    EXPECT_EQ(read(path_of("kao000.bmp")), "complete");
}

// A file the run promises to keep goes to the disk at its close; one that a
// re-run makes again is left to the system. Both take their names alike.
TEST_F(StagedFile, AFlushedFileIsWrittenToTheDiskAtItsClose) {
    staged_file archive;
    staged_file bitmap;
    // Only a file begun with durability::flushed has flushed_on_close set; the default leaves it
    // clear.
    ASSERT_EQ(begin_staged_file(archive, path_of("kaodata.s7"), durability::flushed),
              staging_problem::none);
    ASSERT_EQ(begin_staged_file(bitmap, path_of("kao000.bmp")), staging_problem::none);
    EXPECT_TRUE(archive.file.flushed_on_close);
    EXPECT_FALSE(bitmap.file.flushed_on_close);
    write_text(archive, "archive");
    write_text(bitmap, "bitmap");

    staged_file* const files[] = {&archive, &bitmap};
    // commit_staged_files takes the files as an array of pointers and returns one outcome; failed
    // stays null when no file failed.
    const staging_outcome outcome = commit_staged_files(files);

    EXPECT_EQ(outcome.problem, staging_problem::none);
    EXPECT_EQ(outcome.failed, nullptr);
    EXPECT_EQ(read(path_of("kaodata.s7")), "archive");
    EXPECT_EQ(read(path_of("kao000.bmp")), "bitmap");
    EXPECT_EQ(names(), (std::vector<std::string>{"kao000.bmp", "kaodata.s7"}));
}

TEST_F(StagedFile, DiscardDeletesTheTemporaryFileOnly) {
    put(path_of("kao000.bmp"), "earlier");
    staged_file staged;
    ASSERT_EQ(begin_staged_file(staged, path_of("kao000.bmp")), staging_problem::none);
    write_text(staged, "half");

    discard_staged_file(staged);

    // Discarding removes the temporary file and leaves the final file with its earlier contents.
    EXPECT_EQ(names(), std::vector<std::string>{"kao000.bmp"});
    EXPECT_EQ(read(path_of("kao000.bmp")), "earlier");
}

TEST_F(StagedFile, FilesCommittedTogetherAllTakeTheirNames) {
    staged_file archive;
    staged_file page;
    ASSERT_EQ(begin_staged_file(archive, path_of("kaodata.s6")), staging_problem::none);
    ASSERT_EQ(begin_staged_file(page, path_of("kao_changes.html")), staging_problem::none);
    write_text(archive, "archive");
    write_text(page, "page");

    staged_file* const both[] = {&archive, &page};
    const staging_outcome outcome = commit_staged_files(both);

    EXPECT_EQ(outcome.problem, staging_problem::none);
    EXPECT_EQ(outcome.failed, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"kao_changes.html", "kaodata.s6"}));
    EXPECT_EQ(read(path_of("kaodata.s6")), "archive");
    EXPECT_EQ(read(path_of("kao_changes.html")), "page");
}

// What may be found at the temporary name, left by a run that ended (the
// folder is held by the run, so no live run has one there), and whether the
// run may go on. The entry itself goes, never what it leads to: a file
// outside the folder, the final file, or the original archive that a link
// there leads to stays as it was.
struct found_entry_case {
    const char* name;
    // Makes the entry at the temporary name, given the temporary path, a file outside the staging,
    // and the final path.
    void (*make)(const std::string& temporary_path, const std::string& outside_path,
                 const std::string& final_path);
    // The result begin_staged_file should give once that entry is there.
    staging_problem expected;
};

// Every kind of entry is cleared except a folder, which gives temporary_not_removable; a read-only
// file is still cleared, and links of every kind are removed as names, not written through.
const found_entry_case found_entry_cases[] = {
    {"file an ended run left",
     [](const std::string& temporary, const std::string&, const std::string&) {
         put(temporary, "stale");
     },
     staging_problem::none},
    {"read-only file",
     [](const std::string& temporary, const std::string&, const std::string&) {
         put(temporary, "stale");
         fs::permissions(temporary, fs::perms::owner_read);
     },
     staging_problem::none},
    {"link to a file outside",
     [](const std::string& temporary, const std::string& outside, const std::string&) {
         fs::create_symlink(outside, temporary);
     },
     staging_problem::none},
    {"hard link to a file outside",
     [](const std::string& temporary, const std::string& outside, const std::string&) {
         fs::create_hard_link(outside, temporary);
     },
     staging_problem::none},
    {"link to the final file",
     [](const std::string& temporary, const std::string&, const std::string& final) {
         fs::create_symlink(final, temporary);
     },
     staging_problem::none},
    {"hard link to the final file",
     [](const std::string& temporary, const std::string&, const std::string& final) {
         fs::create_hard_link(final, temporary);
     },
     staging_problem::none},
    {"dangling link",
     [](const std::string& temporary, const std::string&, const std::string&) {
         fs::create_symlink("nowhere", temporary);
     },
     staging_problem::none},
    {"link to a folder",
     [](const std::string& temporary, const std::string& outside, const std::string&) {
         fs::create_symlink(fs::path(outside).parent_path(), temporary);
     },
     staging_problem::none},
    {"FIFO",
     [](const std::string& temporary, const std::string&, const std::string&) {
         // A failing ASSERT in the lambda returns only from the lambda, and begin_staged_file then
         // runs with no FIFO there.
         ASSERT_EQ(mkfifo(temporary.c_str(), 0666), 0);
     },
     staging_problem::none},
    {"folder",
     [](const std::string& temporary, const std::string&, const std::string&) {
         fs::create_directory(temporary);
         put(temporary + "/inside", "kept");
     },
     staging_problem::temporary_not_removable},
};

TEST_F(StagedFile, EntryAtTheTemporaryName) {
    for (const found_entry_case& c : found_entry_cases) {
        SCOPED_TRACE(c.name);
        const std::string outside = path_of("outside");
        put(outside, "the user's");
        put(path_of("kao000.bmp"), "earlier");
        // Each case starts over: the outside file and the final file are written again before the
        // entry is made.
        c.make(path_of("kao000.bmp.partial"), outside, path_of("kao000.bmp"));

        staged_file staged;
        const staging_problem problem = begin_staged_file(staged, path_of("kao000.bmp"));
        EXPECT_EQ(problem, c.expected);
        if (problem == staging_problem::none) {
            // The new file is a file of its own, not what the entry led to.
            EXPECT_EQ(read(path_of("kao000.bmp")), "earlier");
            write_text(staged, "new");
            // Writing the new file leaves the final file as it was, even in the cases where the
            // temporary name was a hard link to it.
            EXPECT_EQ(read(path_of("kao000.bmp")), "earlier");
            EXPECT_EQ(commit_staged_file(staged), staging_problem::none);
            EXPECT_EQ(read(path_of("kao000.bmp")), "new");
            // Only the final file and the outside file are left, so the temporary entry found
            // there did not survive the commit.
            EXPECT_EQ(names(), (std::vector<std::string>{"kao000.bmp", "outside"}));
        } else {
            EXPECT_FALSE(is_staged(staged));
            // A refused start leaves the folder and its contents where they were.
            EXPECT_EQ(read(path_of("kao000.bmp.partial/inside")), "kept");
            EXPECT_EQ(read(path_of("kao000.bmp")), "earlier");
        }
        EXPECT_EQ(read(outside), "the user's");
        // Clearing the temporary name, the final file and the outside file lets the next case
        // start from an empty folder.
        fs::remove_all(path_of("kao000.bmp.partial"));
        fs::remove_all(path_of("kao000.bmp"));
        fs::remove(outside);
    }
}

TEST_F(StagedFile, WhatTheFinalNameHoldsDecidesWhetherItIsReplaced) {
    const struct {
        const char* name;
        void (*make)(const std::string& final_path);
        staging_problem expected;
    } cases[] = {
        {"nothing", [](const std::string&) {}, staging_problem::none},
        {"file", [](const std::string& path) { put(path, "earlier"); }, staging_problem::none},
        {"link to a folder",
         [](const std::string& path) { fs::create_symlink(fs::temp_directory_path(), path); },
         staging_problem::none},
        {"link to a file, which stays as it was",
         [](const std::string& path) {
             put(path + ".target", "the user's");
             fs::create_symlink(path + ".target", path);
         },
         staging_problem::none},
        {"folder", [](const std::string& path) { fs::create_directory(path); },
         staging_problem::cannot_create},
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); },
         staging_problem::cannot_create},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(path_of("kao_bmp.html"));

        staged_file staged;
        const staging_problem problem = begin_staged_file(staged, path_of("kao_bmp.html"));

        EXPECT_EQ(problem, c.expected);
        if (problem == staging_problem::none) {
            write_text(staged, "new");
            EXPECT_EQ(commit_staged_file(staged), staging_problem::none);
            // symlink_status checks the entry itself, so a link that was there has been replaced
            // by a plain file, not written through.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_of("kao_bmp.html"))));
            EXPECT_EQ(read(path_of("kao_bmp.html")), "new");
        } else {
            // Nothing was created.
            EXPECT_FALSE(fs::exists(fs::symlink_status(path_of("kao_bmp.html.partial"))));
        }
        // Only the link-to-a-file case makes the target, and it must still hold what it held
        // before the commit.
        if (fs::exists(path_of("kao_bmp.html.target"))) {
            EXPECT_EQ(read(path_of("kao_bmp.html.target")), "the user's");
        }
        fs::remove_all(path_of("kao_bmp.html"));
        fs::remove_all(path_of("kao_bmp.html.target"));
    }
}

} // namespace
