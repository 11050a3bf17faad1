/*
 * Tests the file_io layer through its data_file handle: opening for reading or creating for
 * writing, reading, writing, seeking, sizing and closing, plus helpers that split, check and
 * remove paths. The fixture tests make files in a temporary folder of their own. They write each
 * file with create_for_writing and write_bytes, end it with close_file, and read it back with
 * open_for_reading, read_bytes and read_up_to. The close tests use /dev/full and, on glibc, a
 * fopencookie stream to make the last flush or the close fail. They check that close_file reports
 * the failure and still gives up the stream and its buffer.
 */
#include "file_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// A folder of the test's own that goes away with the test.
class TemporaryFolder : public ::testing::Test {
  protected:
    // A random number in the folder name keeps separate runs from sharing one folder; TearDown
    // takes the folder away with everything the test left in it.
    void SetUp() override {
        std::random_device random;
        folder_ =
            std::filesystem::temp_directory_path() / ("file_io_test_" + std::to_string(random()));
        std::filesystem::create_directory(folder_);
    }
    void TearDown() override {
        // remove_all deletes links themselves rather than what they lead to, so links made by the
        // tests cannot take files outside the folder with them.
        std::filesystem::remove_all(folder_);
    }
    std::string path_of(const std::string& name) const {
        return (folder_ / name).string();
    }
    std::filesystem::path folder_;
};

// 1000 bytes, well under the 4096-byte buffer the cookie test sets, so a write of them stays in
// the buffer until the close.
const std::string some_bytes(1000, '\x5a');

// Either separator counts, and only the last one matters: "out/faces\\kao000.bmp" cuts at the
// backslash, "out\\faces/kao000.bmp" at the slash, and a bare name gives an empty folder.
TEST(FolderOf, EverythingBeforeTheLastSeparator) {
    struct folder_case {
        std::string path;
        std::string folder;
    };
    const folder_case cases[] = {
        {"KAO_BMP\\kaodata.s7", "KAO_BMP"},
        {"D:\\games\\KAO_BMP\\kaodata.s7", "D:\\games\\KAO_BMP"},
        {"out/faces\\kao000.bmp", "out/faces"},
        {"out\\faces/kao000.bmp", "out\\faces"},
        {"/tmp/kao000.bmp", "/tmp"},
        {"kaodata.s7", ""},
    };
    for (const folder_case& c : cases) {
        EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
    }
}

TEST(CloseFile, ReportsTheFailedFlushOfAFullDevice) {
    // The bytes fit the stream's buffer, so the write itself succeeds; only
    // writing them out at the close fails.
    data_file file = create_for_writing("/dev/full");
    ASSERT_TRUE(file.is_open());
    // create_for_writing gives the stream a buffer of its own, unlike data_file_on, which keeps
    // the library's (buffer stays null).
    ASSERT_NE(file.buffer, nullptr);
    EXPECT_TRUE(write_bytes(file, some_bytes.data(), some_bytes.size()));
    EXPECT_FALSE(close_file(file));
    EXPECT_FALSE(file.is_open());
    // Even after a failed close, the handle lets go of its buffer and stream but keeps its path.
    EXPECT_EQ(file.buffer, nullptr);
    EXPECT_EQ(file.path, "/dev/full");
}

#ifdef __GLIBC__
// A fully buffered stream whose writes and close succeed or fail as told,
// recording what it was given.
struct cookie_sink {
    // When set, sink_write returns -1, so every flush to the sink fails.
    bool writes_fail;
    bool close_fails;
    // The bytes that reached the sink; they stay empty while they wait in the stream's buffer.
    std::string taken{};
    // Counts calls to sink_close, so the test can see the close happened exactly once even when it
    // failed.
    int closes = 0;
};

// Write callback for fopencookie: -1 tells stdio the write failed, and returning count tells it
// every byte was taken.
ssize_t sink_write(void* cookie, const char* bytes, std::size_t count) {
    auto* sink = static_cast<cookie_sink*>(cookie);
    if (sink->writes_fail) {
        return -1;
    }
    sink->taken.append(bytes, count);
    return static_cast<ssize_t>(count);
}

int sink_close(void* cookie) {
    auto* sink = static_cast<cookie_sink*>(cookie);
    ++sink->closes;
    return sink->close_fails ? -1 : 0;
}

struct sink_case {
    const char* what;
    bool writes_fail;
    bool close_fails;
    // The result close_file is expected to give; only the case where nothing fails expects true.
    bool closed_whole;
};

TEST(CloseFile, TrueOnlyWhenTheLastBytesWentOutAndTheCloseSucceeded) {
    const std::vector<sink_case> cases = {
        {"everything succeeds", false, false, true},
        {"the final flush fails", true, false, false},
        {"the close itself fails", false, true, false},
        {"both fail", true, true, false},
    };
    for (const sink_case& c : cases) {
        cookie_sink sink{c.writes_fail, c.close_fails};
        cookie_io_functions_t functions{};
        functions.write = sink_write;
        functions.close = sink_close;
        std::FILE* stream = fopencookie(&sink, "w", functions);
        ASSERT_NE(stream, nullptr);
        // setvbuf has to come before any other use of the stream; a fully buffered 4096-byte
        // buffer holds all 1000 bytes, so write_bytes cannot fail, and any failure shows up only
        // at the close.
        std::setvbuf(stream, nullptr, _IOFBF, 4096);
        data_file file = data_file_on(stream, "sink");
        EXPECT_TRUE(write_bytes(file, some_bytes.data(), some_bytes.size())) << c.what;
        EXPECT_TRUE(sink.taken.empty()) << c.what << ": the bytes wait in the buffer";
        EXPECT_EQ(close_file(file), c.closed_whole) << c.what;
        // Closed either way, once.
        EXPECT_EQ(sink.closes, 1) << c.what;
        EXPECT_FALSE(file.is_open()) << c.what;
        // When writes fail, nothing ever reaches the sink; otherwise all 1000 bytes arrive in one
        // go at the close.
        EXPECT_EQ(sink.taken, c.writes_fail ? "" : some_bytes) << c.what;
    }
}
#endif

// Each round holds two files open at once, 24 opens in all, and each round checks that the two
// buffers are non-null and distinct.
TEST(CloseFile, EveryCloseGivesTheBufferBack) {
    // More opens than the programs ever hold at once, every other close
    // failing: each open still gets a buffer of its own.
    for (int round = 0; round < 12; ++round) {
        data_file first = create_for_writing("/dev/full");
        data_file second = create_for_writing("/dev/null");
        ASSERT_TRUE(first.is_open() && second.is_open()) << round;
        EXPECT_NE(first.buffer, nullptr) << round;
        EXPECT_NE(second.buffer, nullptr) << round;
        EXPECT_NE(first.buffer, second.buffer) << round;
        EXPECT_TRUE(write_bytes(first, some_bytes.data(), some_bytes.size()));
        EXPECT_TRUE(write_bytes(second, some_bytes.data(), some_bytes.size()));
        // /dev/full fails the flush at the close, while /dev/null takes it, so the failing and
        // succeeding closes alternate.
        EXPECT_FALSE(close_file(first)) << round;
        EXPECT_TRUE(close_file(second)) << round;
    }
}

TEST(DataFileOn, KeepsTheLibrarysBuffer) {
    // If std::tmpfile returns null, is_open is false and the ASSERT stops the test.
    data_file file = data_file_on(std::tmpfile(), "temporary");
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.buffer, nullptr);
    EXPECT_EQ(file.path, "temporary");
    EXPECT_TRUE(close_file(file));
}

TEST_F(TemporaryFolder, WrittenFileReadsBack) {
    const std::string path = path_of("written.bin");
    data_file written = create_for_writing(path);
    ASSERT_TRUE(written.is_open());
    EXPECT_EQ(written.path, path);
    ASSERT_TRUE(write_bytes(written, some_bytes.data(), some_bytes.size()));
    ASSERT_TRUE(close_file(written));

    data_file read = open_for_reading(path);
    ASSERT_TRUE(read.is_open());
    std::string bytes(some_bytes.size(), '\0');
    EXPECT_TRUE(read_bytes(read, bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, some_bytes);
    char more = 0;
    // read_bytes is all or nothing: with the 1000 bytes used up, asking for one more gives false.
    EXPECT_FALSE(read_bytes(read, &more, 1));
    EXPECT_TRUE(close_file(read));
}

TEST_F(TemporaryFolder, ReadUpToTakesWhatTheFileHolds) {
    const std::string path = path_of("bitmap.bmp");
    data_file written = create_for_writing(path);
    ASSERT_TRUE(write_bytes(written, some_bytes.data(), some_bytes.size()));
    ASSERT_TRUE(close_file(written));

    data_file read = open_for_reading(path);
    std::string bytes(600, '\0');
    // read_up_to returns how many bytes it got: 600 of 1000, then 400 of a 4096-byte request, then
    // 0 at the end; only a failure gives nullopt.
    EXPECT_EQ(read_up_to(read, bytes.data(), bytes.size()), std::optional<std::size_t>(600));
    bytes.assign(4096, '\0');
    EXPECT_EQ(read_up_to(read, bytes.data(), bytes.size()), std::optional<std::size_t>(400));
    EXPECT_EQ(bytes.substr(0, 400), some_bytes.substr(600));
    // At the end of the file: nothing more, and no failure.
    EXPECT_EQ(read_up_to(read, bytes.data(), bytes.size()), std::optional<std::size_t>(0));
    EXPECT_TRUE(close_file(read));
}

// Bytes 0, 1, 2, ... 255, 0, 1, ...: each byte tells where it stood.
std::string counting_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(i % 256);
    }
    return bytes;
}

TEST_F(TemporaryFolder, SeeksLandWhereAskedWhateverCameBefore) {
    const std::string path = path_of("archive.bin");
    const std::string bytes = counting_bytes(3000);
    data_file written = create_for_writing(path);
    ASSERT_TRUE(write_bytes(written, bytes.data(), bytes.size()));
    ASSERT_TRUE(close_file(written));

    data_file read = open_for_reading(path);
    ASSERT_TRUE(read.is_open());
    std::string piece(10, '\0');
    // A fresh stream, a seek after whole reads to where they ended, back,
    // after a short read at the end, and after a read of whatever is left.
    const struct {
        std::int64_t seek_to_position;
        std::size_t reads;
    } steps[] = {{0, 2}, {20, 1}, {30, 1}, {5, 3}, {35, 1}, {2995, 1}, {1000, 1}, {1010, 1}};
    for (const auto& step : steps) {
        ASSERT_TRUE(seek_to(read, step.seek_to_position));
        for (std::size_t i = 0; i < step.reads; ++i) {
            const auto at = static_cast<std::size_t>(step.seek_to_position) + i * piece.size();
            // A piece is whole when it ends at or before byte 3000; for at = 2995 it would end at
            // 3005, so read_bytes must return false and the piece is not compared.
            const bool whole = at + piece.size() <= bytes.size();
            EXPECT_EQ(read_bytes(read, piece.data(), piece.size()), whole);
            if (whole) {
                EXPECT_EQ(piece, bytes.substr(at, piece.size())) << "at " << at;
            }
        }
    }
    ASSERT_TRUE(seek_to(read, 100));
    std::string rest(5000, '\0');
    // From 100, the 3000-byte file has 2900 bytes left, so a 5000-byte request stops there; the
    // seek after it checks that a read to the end does not stop later seeks.
    EXPECT_EQ(read_up_to(read, rest.data(), rest.size()), std::optional<std::size_t>(2900));
    ASSERT_TRUE(seek_to(read, 3000 - 10));
    EXPECT_TRUE(read_bytes(read, piece.data(), piece.size()));
    EXPECT_EQ(piece, bytes.substr(2990));
    EXPECT_TRUE(close_file(read));
}

TEST_F(TemporaryFolder, ReadUpToFailsOnAStreamThatCannotRead) {
    data_file written = create_for_writing(path_of("out.bin"));
    ASSERT_TRUE(written.is_open());
    char bytes[16];
    // A write-only stream gives nullopt rather than 0, which tells a failure apart from the end of
    // the file.
    EXPECT_EQ(read_up_to(written, bytes, sizeof bytes), std::nullopt);
    close_file(written);
}

// discard_written_file works both ways: an open handle is closed and its file deleted, and an
// already closed handle still has its file deleted by path.
TEST_F(TemporaryFolder, DiscardClosesAndDeletes) {
    const std::string open_path = path_of("open.bin");
    data_file still_open = create_for_writing(open_path);
    ASSERT_TRUE(still_open.is_open());
    ASSERT_TRUE(write_bytes(still_open, some_bytes.data(), some_bytes.size()));
    discard_written_file(still_open);
    EXPECT_FALSE(still_open.is_open());
    EXPECT_FALSE(std::filesystem::exists(open_path));

    const std::string closed_path = path_of("closed.bin");
    data_file closed = create_for_writing(closed_path);
    ASSERT_TRUE(closed.is_open());
    ASSERT_TRUE(close_file(closed));
    ASSERT_TRUE(std::filesystem::exists(closed_path));
    discard_written_file(closed);
    EXPECT_FALSE(std::filesystem::exists(closed_path));
}

TEST_F(TemporaryFolder, FileSizeOfAPlainFile) {
    const std::string path = path_of("kaodata.s7");
    data_file written = create_for_writing(path);
    ASSERT_TRUE(write_bytes(written, some_bytes.data(), some_bytes.size()));
    ASSERT_TRUE(close_file(written));

    data_file read = open_for_reading(path);
    // file_size gives the size on disk, not the read position: 1000 both before and after a byte
    // is read.
    EXPECT_EQ(file_size(read), std::optional<std::int64_t>(1000));
    // Reading does not change it.
    char byte = 0;
    EXPECT_TRUE(read_bytes(read, &byte, 1));
    EXPECT_EQ(file_size(read), std::optional<std::int64_t>(1000));
    EXPECT_TRUE(close_file(read));

    // Creating over the 1000-byte file empties it, so its size is 0.
    data_file empty = create_for_writing(path);
    EXPECT_EQ(file_size(empty), std::optional<std::int64_t>(0));
    EXPECT_TRUE(close_file(empty));
}

TEST_F(TemporaryFolder, FailedOpensKeepThePath) {
    const std::string missing = path_of("missing.s7");
    const data_file not_there = open_for_reading(missing);
    EXPECT_FALSE(not_there.is_open());
    // A failed open still keeps the path, so the caller can name the file that could not be
    // opened.
    EXPECT_EQ(not_there.path, missing);

    // A folder is no file to read, as on the home platform.
    const data_file folder = open_for_reading(folder_.string());
    EXPECT_FALSE(folder.is_open());

    // The folder under the new file does not exist, so creation fails.
    const std::string nowhere = path_of("no_such_folder/out.bmp");
    const data_file not_created = create_for_writing(nowhere);
    EXPECT_FALSE(not_created.is_open());
    EXPECT_EQ(not_created.path, nowhere);
}

#ifndef _WIN32
TEST_F(TemporaryFolder, OpeningAFifoNeverWaits) {
    const std::string fifo = path_of("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Nothing writes to it: it reads as an empty file.
    data_file read = open_for_reading(fifo);
    ASSERT_TRUE(read.is_open());
    char byte = 0;
    EXPECT_FALSE(read_bytes(read, &byte, 1));
    EXPECT_TRUE(close_file(read));

    // Nothing reads from it: it cannot be created.
    const data_file written = create_for_writing(fifo);
    EXPECT_FALSE(written.is_open());
}

// /dev/zero opens and reads, but it has no size, so file_size gives nullopt rather than 0.
TEST(FileSize, NoneForADevice) {
    data_file device = open_for_reading("/dev/zero");
    ASSERT_TRUE(device.is_open());
    EXPECT_EQ(file_size(device), std::nullopt);
    EXPECT_TRUE(close_file(device));
}

TEST_F(TemporaryFolder, FileSizeNoneForAFifo) {
    const std::string fifo = path_of("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    data_file read = open_for_reading(fifo);
    ASSERT_TRUE(read.is_open());
    EXPECT_EQ(file_size(read), std::nullopt);
    EXPECT_TRUE(close_file(read));
}
#endif

} // namespace

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file; it reads 256-byte
// pieces until fread returns 0.
std::string contents_of(const std::filesystem::path& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char piece[256];
        std::size_t got = 0;
        while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) {
            bytes.append(piece, got);
        }
        std::fclose(file);
    }
    return bytes;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A failing ASSERT here returns only from write_file; it still marks the test failed. The
    // write and close results go unchecked.
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

} // namespace

TEST_F(TemporaryFolder, WhatMayBeReplaced) {
    write_file(folder_ / "file", "old");
    std::filesystem::create_symlink(folder_ / "file", folder_ / "link");
    std::filesystem::create_symlink(folder_ / "missing" / "file", folder_ / "dangling");
    std::filesystem::create_directory(folder_ / "folder");
    ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    // may_replace is true for a missing name, a plain file, a link to a file and a dangling link,
    // and false for a folder, a FIFO and a device.
    EXPECT_TRUE(may_replace(path_of("nothing")));
    EXPECT_TRUE(may_replace(path_of("file")));
    EXPECT_TRUE(may_replace(path_of("link")));
    EXPECT_TRUE(may_replace(path_of("dangling")));
    EXPECT_FALSE(may_replace(path_of("folder")));
    EXPECT_FALSE(may_replace(path_of("fifo")));
    EXPECT_FALSE(may_replace("/dev/null"));
}

TEST_F(TemporaryFolder, WhatExistsAsAFile) {
    write_file(folder_ / "file", "old");
    std::filesystem::create_symlink(folder_ / "file", folder_ / "link");
    std::filesystem::create_symlink(folder_ / "missing" / "file", folder_ / "dangling");
    std::filesystem::create_directory(folder_ / "folder");
    std::filesystem::create_directory(folder_ / "folder" / "inner");
    write_file(folder_ / "folder" / "inner" / "deep", "old");
    // Links are followed, so a link to a file counts and a dangling link does not; folders, a path
    // that goes through a file, and the empty string do not count either.
    EXPECT_TRUE(is_existing_file(path_of("file")));
    EXPECT_TRUE(is_existing_file(path_of("link")));
    // Backslashes separate folders, as in the programs' own paths.
    EXPECT_TRUE(is_existing_file(path_of("folder") + "\\inner\\deep"));
    EXPECT_FALSE(is_existing_file(path_of("nothing")));
    EXPECT_FALSE(is_existing_file(path_of("dangling")));
    EXPECT_FALSE(is_existing_file(path_of("folder")));
    EXPECT_FALSE(is_existing_file(path_of("file") + "\\inside"));
    EXPECT_FALSE(is_existing_file(""));
}

TEST_F(TemporaryFolder, RemovingAnEntryNeverFollowsIt) {
    write_file(folder_ / "target", "kept");
    write_file(folder_ / "file", "old");
    std::filesystem::create_symlink(folder_ / "target", folder_ / "link");
    std::filesystem::create_hard_link(folder_ / "target", folder_ / "hard");
    std::filesystem::create_symlink(folder_ / "missing" / "file", folder_ / "dangling");
    std::filesystem::create_symlink(folder_ / "inner", folder_ / "folder-link");
    std::filesystem::create_directory(folder_ / "inner");
    write_file(folder_ / "inner" / "deep", "kept");
    for (const char* name : {"file", "link", "hard", "dangling", "folder-link", "nothing"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(remove_entry(path_of(name)));
        // symlink_status looks at the entry itself, so a dangling link that was left behind would
        // still count as existing here.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder_ / name)));
    }
    // Removing the link and the hard link left the target's contents alone.
    EXPECT_EQ(contents_of(folder_ / "target"), "kept");
    // A folder is no file: it stays, with what it holds.
    EXPECT_FALSE(remove_entry(path_of("inner")));
    EXPECT_EQ(contents_of(folder_ / "inner" / "deep"), "kept");
    // Nothing has the name when its folder is missing.
    EXPECT_TRUE(remove_entry(path_of("missing") + "\\file"));
}
