/*
 * Exercises the face archive format: a 4-byte little-endian face count, a 16-byte index entry per
 * face, then one 11520-byte cell per face stored as rows of 96 bytes, top row first. Writers are
 * called in the order count, index, cells, and they report failure at the first short write; the
 * cell writers call a progress hook every 12 rows. Readers locate a cell from the count alone at 4
 * + 16 × count + number × 11520 in 64 bits, ignore the index contents, and refuse cells cut short
 * by the end of the file. On glibc, a size-limited sink shows exactly where writing stops.
 */
#include "face_archive.h"

#include "temporary_streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// A cell that differs from face to face and from row to row.
face_cell cell_of_face(std::int32_t face_number) {
    // Each byte is (face × 31 + row × 5 + column) mod 251, which always fits a byte. Face 1, row
    // 0, column 0 gives 31; face 0, row 1, column 0 gives 5.
    face_cell cell{};
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t column = 0; column < face_width; ++column) {
            cell[row][column] = static_cast<std::uint8_t>(
                (static_cast<std::size_t>(face_number) * 31 + row * 5 + column) % 251);
        }
    }
    return cell;
}

std::string bytes_of(const face_cell& cell) {
    std::string bytes;
    for (const face_row& row : cell) {
        bytes.append(reinterpret_cast<const char*>(row.data()), row.size());
    }
    return bytes;
}

// Inverse of bytes_of: the byte at row × face_width + column fills that cell position, and at()
// throws if the string is shorter than a cell.
face_cell cell_from_bytes(const std::string& bytes) {
    face_cell cell{};
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t column = 0; column < face_width; ++column) {
            cell[row][column] = static_cast<std::uint8_t>(bytes.at(row * face_width + column));
        }
    }
    return cell;
}

// Four bytes laid out by store_le32, used to compare index offsets and to overwrite the count.
std::string le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    store_le32(reinterpret_cast<std::uint8_t*>(bytes.data()), value);
    return bytes;
}

// The count, the index and the cells of faces 0 .. cells_written - 1, as the
// packer writes them.
void write_archive(data_file& stream, std::int32_t face_count, std::int32_t cells_written) {
    // ASSERT inside a void helper only returns from the helper; the calling test carries on,
    // already marked failed.
    ASSERT_TRUE(write_face_count(stream, face_count));
    ASSERT_TRUE(write_face_index(stream, face_count));
    // A cells_written below face_count leaves an archive that ends early; no progress hook is
    // passed.
    for (std::int32_t n = 0; n < cells_written; ++n) {
        ASSERT_TRUE(write_face_cell(stream, cell_of_face(n), nullptr));
    }
}

std::string archive_bytes(std::int32_t face_count, std::int32_t cells_written) {
    // Writes into a tmpfile and returns its bytes, so tests can cut, patch or extend an archive
    // before reading it back through data_stream_of.
    data_file stream = data_file_on(std::tmpfile(), "temporary");
    write_archive(stream, face_count, cells_written);
    std::string bytes = contents_of(stream);
    std::fclose(stream.stream);
    return bytes;
}

// The progress hook is a plain function: it reports where the stream stood.
std::FILE* watched_stream = nullptr;
// Positions recorded by record_position, in call order. start_watching must run before a hooked
// write, to pick the stream and clear earlier entries.
std::vector<long> hook_positions;

void record_position() {
    hook_positions.push_back(std::ftell(watched_stream));
}

void start_watching(const data_file& stream) {
    watched_stream = stream.stream;
    hook_positions.clear();
}

struct layout_case {
    std::int32_t face_count;
    std::string count_bytes;
};

TEST(FaceArchiveWriting, CountAndIndexBytes) {
    // Both counts must come out little-endian in the first four bytes.
    const std::vector<layout_case> cases = {
        {678, std::string("\xa6\x02\x00\x00", 4)},
        {648, std::string("\x88\x02\x00\x00", 4)},
    };
    // The first index entry: offset 0, then twelve bytes that every entry must repeat.
    const std::string first_entry(
        "\x00\x00\x00\x00\x00\x2d\x00\x00\x60\x00\x00\x00\x78\x00\x00\x00", 16);
    for (const layout_case& c : cases) {
        data_file stream = data_file_on(std::tmpfile(), "temporary");
        ASSERT_TRUE(write_face_count(stream, c.face_count));
        ASSERT_TRUE(write_face_index(stream, c.face_count));
        const std::string bytes = contents_of(stream);
        std::fclose(stream.stream);

        // The count plus one 16-byte entry per face and nothing else: 4 + 16 × 678 = 10852 bytes
        // in the larger case.
        ASSERT_EQ(bytes.size(), 4u + 16u * static_cast<std::size_t>(c.face_count)) << c.face_count;
        EXPECT_EQ(bytes.substr(0, 4), c.count_bytes) << c.face_count;
        EXPECT_EQ(bytes.substr(4, 16), first_entry) << c.face_count;
        EXPECT_EQ(bytes.substr(20, 4), std::string("\x00\x2d\x00\x00", 4)) << c.face_count;
        EXPECT_EQ(bytes.substr(24, 12), first_entry.substr(4)) << c.face_count;
        // Only the offset differs from entry to entry.
        const std::size_t last = 4 + 16 * static_cast<std::size_t>(c.face_count - 1);
        // Offsets count from the first cell, not from the start of the file. The last entry holds
        // (count − 1) × 11520, e.g. 677 × 11520 = 7799040, while that cell actually sits at 10852
        // + 7799040.
        EXPECT_EQ(bytes.substr(last, 4),
                  le32(static_cast<std::uint32_t>(c.face_count - 1) * 11520u))
            << c.face_count;
        EXPECT_EQ(bytes.substr(last + 4), first_entry.substr(4)) << c.face_count;
    }
}

TEST(FaceArchiveWriting, IndexOfNoFacesIsEmpty) {
    data_file stream = data_file_on(std::tmpfile(), "temporary");
    ASSERT_TRUE(write_face_count(stream, 0));
    ASSERT_TRUE(write_face_index(stream, 0));
    // With no faces, only the four-byte zero count is written and the index adds nothing.
    EXPECT_EQ(contents_of(stream), std::string(4, '\0'));
    std::fclose(stream.stream);
}

struct full_archive_case {
    std::int32_t face_count;
    long first_cell;
    long last_cell;
    long size;
};

TEST(FaceArchiveWriting, WholeArchivesOfBothEditions) {
    // first_cell = 4 + 16 × count; last_cell adds (count − 1) × 11520; size adds one more cell.
    // For 678 faces: 10852 + 677 × 11520 = 7809892, then + 11520 = 7821412.
    const std::vector<full_archive_case> cases = {
        {678, 10852, 7809892, 7821412},
        {648, 10372, 7463812, 7475332},
    };
    for (const full_archive_case& c : cases) {
        data_file stream = data_file_on(std::tmpfile(), "temporary");
        ASSERT_TRUE(write_face_count(stream, c.face_count));
        ASSERT_TRUE(write_face_index(stream, c.face_count));
        // ftell shows where each writer leaves the stream, so writers must only append, never seek
        // back.
        EXPECT_EQ(std::ftell(stream.stream), c.first_cell) << c.face_count;
        for (std::int32_t n = 0; n < c.face_count; ++n) {
            if (n == c.face_count - 1) {
                EXPECT_EQ(std::ftell(stream.stream), c.last_cell) << c.face_count;
            }
            ASSERT_TRUE(write_face_cell(stream, cell_of_face(n), nullptr));
        }
        EXPECT_EQ(std::ftell(stream.stream), c.size) << c.face_count;

        EXPECT_EQ(face_cell_position(c.face_count, 0), c.first_cell);
        EXPECT_EQ(face_cell_position(c.face_count, c.face_count - 1), c.last_cell);
        // Faces 0, 1 and the last are read back after all the writes, so the reader must seek to
        // the computed position itself.
        for (const std::int32_t n : {0, 1, c.face_count - 1}) {
            face_cell cell{};
            ASSERT_TRUE(read_face_cell(stream, c.face_count, n, cell)) << n;
            EXPECT_EQ(cell, cell_of_face(n)) << c.face_count << " face " << n;
        }
        std::fclose(stream.stream);
    }
}

TEST(FaceArchiveWriting, CellRowsTopRowFirstWithTenProgressMarks) {
    data_file stream = data_file_on(std::tmpfile(), "temporary");
    start_watching(stream);
    const face_cell cell = cell_of_face(3);
    ASSERT_TRUE(write_face_cell(stream, cell, record_position));

    std::vector<long> expected;
    // Marks fall after rows 12, 24, …, 120 at 96 bytes a row: 1152, 2304, …, 11520. The stream
    // starts empty, so each ftell equals the bytes written so far.
    for (long row = 12; row <= 120; row += 12) {
        expected.push_back(row * 96);
    }
    EXPECT_EQ(hook_positions, expected);

    const std::string bytes = contents_of(stream);
    std::fclose(stream.stream);
    ASSERT_EQ(bytes.size(), face_cell_size);
    EXPECT_EQ(bytes, bytes_of(cell));
}

TEST(FaceArchiveWriting, CellByMarksWritesTheSameBytesAndMarks) {
    data_file stream = data_file_on(std::tmpfile(), "temporary");
    start_watching(stream);
    const face_cell cell = cell_of_face(5);
    ASSERT_TRUE(write_face_cell_by_marks(stream, cell, record_position));

    std::vector<long> expected;
    // The block writer must report the same ten positions as the row writer.
    for (long row = 12; row <= 120; row += 12) {
        expected.push_back(row * 96);
    }
    EXPECT_EQ(hook_positions, expected);

    const std::string bytes = contents_of(stream);
    std::fclose(stream.stream);
    EXPECT_EQ(bytes, bytes_of(cell));
}

TEST(FaceArchiveReading, WholeCellReadGivesWhatTheRowReadsGive) {
    data_file stream = data_file_on(std::tmpfile(), "temporary");
    write_archive(stream, 3, 3);
    // Reading faces out of order shows that each read seeks by position rather than continuing
    // from the previous read.
    for (const std::int32_t n : {0, 2, 1}) {
        face_cell by_rows{};
        face_cell whole{};
        ASSERT_TRUE(read_face_cell(stream, 3, n, by_rows)) << n;
        ASSERT_TRUE(read_whole_face_cell(stream, 3, n, whole)) << n;
        EXPECT_EQ(whole, by_rows) << n;
        EXPECT_EQ(whole, cell_of_face(n)) << n;
    }
    // A cell cut short by the end of the file is not read.
    const std::string bytes = contents_of(stream);
    std::fclose(stream.stream);
    data_file cut = data_file_on(std::tmpfile(), "temporary");
    // A copy one byte short: face 1 still ends inside the file, while face 2 lacks its last byte.
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size() - 1, cut.stream), bytes.size() - 1);
    face_cell cell{};
    EXPECT_TRUE(read_whole_face_cell(cut, 3, 1, cell));
    EXPECT_FALSE(read_whole_face_cell(cut, 3, 2, cell));
    std::fclose(cut.stream);
}

TEST(FaceArchiveReading, OneFaceArchiveRoundTrip) {
    data_file stream = data_file_on(std::tmpfile(), "temporary");
    write_archive(stream, 1, 1);
    // 4 count bytes + 16 index bytes + 11520 cell bytes = 11540.
    ASSERT_EQ(std::ftell(stream.stream), 11540);

    face_cell cell{};
    ASSERT_TRUE(read_face_cell(stream, 1, 0, cell));
    EXPECT_EQ(cell, cell_of_face(0));
    // The first row stored in the cell area is the portrait's top row.
    const std::string bytes = contents_of(stream);
    // With one face, the cell begins right after 4 + 16 = 20 bytes.
    EXPECT_EQ(bytes.substr(20, 96), bytes_of(cell_of_face(0)).substr(0, 96));
    std::fclose(stream.stream);
}

struct position_case {
    std::int32_t face_count;
    std::int32_t face_number;
    std::int64_t position;
};

TEST(FaceCellPosition, CountsFromTheStartOfTheFile) {
    // Position = 4 + 16 × count + number × 11520. For 679 faces, face 677 sits at 4 + 10864 +
    // 7799040 = 7809908.
    const std::vector<position_case> cases = {
        {0, 0, 4},
        {1, 0, 20},
        {678, 0, 10852},
        {678, 1, 22372},
        {678, 677, 7809892},
        {648, 0, 10372},
        {648, 647, 7463812},
        {679, 0, 10868},
        {679, 677, 7809908},
        // Far beyond 2^31, without overflow.
        {2147483647, 2147483646, 24773371340276},
        {2147483647, 0, 34359738356},
    };
    // The largest count puts face 0 at 4 + 16 × 2147483647 = 34359738356, which only a 64-bit
    // result can hold.
    for (const position_case& c : cases) {
        EXPECT_EQ(face_cell_position(c.face_count, c.face_number), c.position)
            << c.face_count << ", " << c.face_number;
    }
}

struct count_case {
    const char* what;
    std::string bytes;
    std::optional<std::int32_t> count;
};

TEST(ReadFaceCount, TakesTheFirstFourBytes) {
    // Fewer than four bytes gives no count. Four bytes are read as a signed little-endian value,
    // so a set top bit gives a negative count, and any later byte is left unread.
    const std::vector<count_case> cases = {
        {"empty file", "", std::nullopt},
        {"one byte", "\xa6", std::nullopt},
        {"two bytes", std::string("\xa6\x02", 2), std::nullopt},
        {"three bytes", std::string("\xa6\x02\x00", 3), std::nullopt},
        {"PK edition", std::string("\xa6\x02\x00\x00", 4), 678},
        {"normal edition", std::string("\x88\x02\x00\x00", 4), 648},
        {"negative", "\xff\xff\xff\xff", -1},
        {"smallest", std::string("\x00\x00\x00\x80", 4), INT32_MIN},
        {"largest", "\xff\xff\xff\x7f", INT32_MAX},
        {"a fifth byte is not read", std::string("\x01\x00\x00\x00\xff", 5), 1},
    };
    for (const count_case& c : cases) {
        data_file stream = data_stream_of(c.bytes);
        EXPECT_EQ(read_face_count(stream), c.count) << c.what;
        std::fclose(stream.stream);
    }
}

TEST(FaceArchiveReading, ArchiveEndingInsideACell) {
    // Three faces with the final byte cut: cells 0 and 1 stay whole, and cell 2 is one byte short
    // and must fail.
    std::string bytes = archive_bytes(3, 3);
    bytes.resize(bytes.size() - 1);
    data_file stream = data_stream_of(bytes);
    face_cell cell{};
    EXPECT_TRUE(read_face_cell(stream, 3, 0, cell));
    EXPECT_EQ(cell, cell_of_face(0));
    EXPECT_TRUE(read_face_cell(stream, 3, 1, cell));
    EXPECT_EQ(cell, cell_of_face(1));
    EXPECT_FALSE(read_face_cell(stream, 3, 2, cell));
    std::fclose(stream.stream);
}

TEST(FaceArchiveReading, PKArchiveEndingInsideItsLastCell) {
    std::string bytes = archive_bytes(678, 678);
    // Cutting 5000 bytes lands inside the last cell, so face 676 reads and face 677 does not.
    bytes.resize(bytes.size() - 5000);
    data_file stream = data_stream_of(bytes);
    face_cell cell{};
    EXPECT_TRUE(read_face_cell(stream, 678, 676, cell));
    EXPECT_EQ(cell, cell_of_face(676));
    EXPECT_FALSE(read_face_cell(stream, 678, 677, cell));
    std::fclose(stream.stream);
}

TEST(FirstIncompleteFace, IsWhereReadingTheFacesInTurnStops) {
    // Bytes before the first cell of a three-face archive: the count and three index entries, 52
    // in all.
    constexpr std::int64_t cells_of_three = 4 + 16 * 3;
    constexpr auto cell = static_cast<std::int64_t>(face_cell_size);
    struct size_case {
        const char* what;
        std::int32_t face_count;
        std::int64_t size;
        std::int32_t first_incomplete;
    };
    // The result counts the whole cells that fit after the index, capped at face_count. "inside
    // face 1" leaves 1 whole cell; a size at or before the first cell gives 0; a negative count is
    // returned as it stands.
    const size_case cases[] = {
        {"whole", 3, cells_of_three + 3 * cell, 3},
        {"bytes after the last cell", 3, cells_of_three + 3 * cell + 7, 3},
        {"one byte short", 3, cells_of_three + 3 * cell - 1, 2},
        {"inside face 1", 3, cells_of_three + cell + 5000, 1},
        {"at the end of face 0", 3, cells_of_three + cell, 1},
        {"at the start of the cells", 3, cells_of_three, 0},
        {"inside the index", 3, cells_of_three - 1, 0},
        {"the count alone", 3, 4, 0},
        {"no faces", 0, 4, 0},
        {"a negative count", -1, 4, -1},
        {"PK, inside face 500", 678, 4 + 16 * 678 + 500 * cell + 1, 500},
        {"the largest count, a small file", 2147483647, 1 << 20, 0},
    };
    for (const size_case& c : cases) {
        EXPECT_EQ(first_incomplete_face(c.face_count, c.size), c.first_incomplete) << c.what;
    }
}

TEST(FirstIncompleteFace, AgreesWithReadingEveryCell) {
    // Cuts taken from the end of a four-face archive: 0 keeps 4 readable faces; 1, face_cell_size
    // − 1 and face_cell_size leave 3; face_cell_size + 1 leaves 2; 2 × face_cell_size + 49 leaves
    // 1.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, face_cell_size - 1,
                                  face_cell_size, face_cell_size + 1, 2 * face_cell_size + 49}) {
        std::string bytes = archive_bytes(4, 4);
        bytes.resize(bytes.size() - cut);
        data_file stream = data_stream_of(bytes);
        std::int32_t read_in_turn = 0;
        face_cell cell{};
        // Stops at the first failed read, giving the count that first_incomplete_face must reach
        // from the file size alone.
        while (read_in_turn < 4 && read_face_cell(stream, 4, read_in_turn, cell)) {
            ++read_in_turn;
        }
        std::fclose(stream.stream);
        EXPECT_EQ(first_incomplete_face(4, static_cast<std::int64_t>(bytes.size())), read_in_turn)
            << "cut " << cut;
    }
}

TEST(FaceArchiveReading, CountRaisedByOneShiftsEveryCell) {
    std::string bytes = archive_bytes(678, 678);
    // The header now claims 679 faces, but the index and cells were laid out for 678, so every
    // computed position falls 16 bytes after the real cell.
    bytes.replace(0, 4, le32(679));
    data_file stream = data_stream_of(bytes);

    face_cell cell{};
    ASSERT_TRUE(read_face_cell(stream, 679, 0, cell));
    // Sixteen bytes into face 0, and the first sixteen of face 1 at the end.
    const std::string shifted =
        bytes_of(cell_of_face(0)).substr(16) + bytes_of(cell_of_face(1)).substr(0, 16);
    EXPECT_EQ(cell, cell_from_bytes(shifted));

    // Face 676 is read at 10868 + 676 × 11520 and ends 16 bytes into the real last cell, still
    // inside the file.
    EXPECT_TRUE(read_face_cell(stream, 679, 676, cell));
    // Its last row comes up short: 80 of 96 bytes.
    EXPECT_FALSE(read_face_cell(stream, 679, 677, cell));
    std::fclose(stream.stream);
}

TEST(FaceArchiveReading, IndexContentsDoNotMatter) {
    std::string bytes = archive_bytes(3, 3);
    // Offsets, sizes and dimensions that point anywhere.
    for (std::size_t i = 4; i < 4 + 3 * 16; ++i) {
        bytes[i] = static_cast<char>(0xA0 + i);
    }
    data_file stream = data_stream_of(bytes);
    for (std::int32_t n = 0; n < 3; ++n) {
        face_cell cell{};
        ASSERT_TRUE(read_face_cell(stream, 3, n, cell)) << n;
        EXPECT_EQ(cell, cell_of_face(n)) << n;
    }
    std::fclose(stream.stream);
}

TEST(FaceArchiveReading, BytesAfterTheLastCellHaveNoEffect) {
    // Appends 20000 extra bytes, more than one cell, after the last cell.
    const std::string bytes = archive_bytes(2, 2) + std::string(20000, '\x5a');
    data_file stream = data_stream_of(bytes);
    for (std::int32_t n = 0; n < 2; ++n) {
        face_cell cell{};
        ASSERT_TRUE(read_face_cell(stream, 2, n, cell)) << n;
        EXPECT_EQ(cell, cell_of_face(n)) << n;
    }
    std::fclose(stream.stream);
}

struct beyond_end_case {
    const char* what;
    std::string bytes;
    std::int32_t face_count;
    std::int32_t face_number;
};

TEST(FaceArchiveReading, PositionsAtOrBeyondTheEndFail) {
    const std::string two_faces = archive_bytes(2, 2);
    // Face 400000 of 2 sits at 4 + 32 + 400000 × 11520 = 4608000036, past 2^32, so a read there
    // must fail rather than land on bytes inside the file.
    const std::vector<beyond_end_case> cases = {
        {"one face past the last", two_faces, 2, 2},
        {"far past the last", two_faces, 2, 1000},
        {"position beyond 2^31", two_faces, 2147483647, 2147483646},
        {"position beyond 2^32", two_faces, 2, 400000},
        {"archive of no faces", archive_bytes(0, 0), 0, 0},
    };
    for (const beyond_end_case& c : cases) {
        data_file stream = data_stream_of(c.bytes);
        face_cell cell{};
        EXPECT_FALSE(read_face_cell(stream, c.face_count, c.face_number, cell)) << c.what;
        std::fclose(stream.stream);
    }
}

// A file of the test's own that goes away with the test.
class ReadOnlyStream : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random suffix keeps the file name apart from other runs that share the temp directory.
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("face_archive_read_only_" + std::to_string(random()) + ".s7");
        // Creates an empty file, then reopens it read-only so that every write through stream_
        // fails.
        std::FILE* created = std::fopen(path_.string().c_str(), "wb");
        ASSERT_NE(created, nullptr);
        std::fclose(created);
        stream_ = data_file_on(std::fopen(path_.string().c_str(), "rb"), path_.string());
        ASSERT_TRUE(stream_.is_open());
    }
    void TearDown() override {
        // Closes the stream only if SetUp got as far as opening it, and does so before removing
        // the file.
        if (stream_.is_open()) {
            std::fclose(stream_.stream);
        }
        std::filesystem::remove(path_);
    }
    std::filesystem::path path_;
    data_file stream_;
};

TEST_F(ReadOnlyStream, EveryWriterReportsTheFailedWrite) {
    EXPECT_FALSE(write_face_count(stream_, 678));
    EXPECT_FALSE(write_face_index(stream_, 678));
    // The hook must never run, because the very first row already fails to write.
    start_watching(stream_);
    EXPECT_FALSE(write_face_cell(stream_, cell_of_face(0), record_position));
    EXPECT_TRUE(hook_positions.empty());
}

#ifndef _WIN32
TEST(FaceArchiveWriting, FullDeviceFailsAtTheFirstUnbufferedWrite) {
    data_file stream = data_file_on(std::fopen("/dev/full", "wb"), "/dev/full");
    ASSERT_TRUE(stream.is_open());
    // Unbuffered, so each fwrite reaches the device and fails at once, instead of being held until
    // the flush at fclose.
    std::setvbuf(stream.stream, nullptr, _IONBF, 0);
    EXPECT_FALSE(write_face_count(stream, 678));
    EXPECT_FALSE(write_face_index(stream, 678));
    start_watching(stream);
    EXPECT_FALSE(write_face_cell(stream, cell_of_face(0), record_position));
    EXPECT_TRUE(hook_positions.empty());
    std::fclose(stream.stream);
}
#endif

#ifdef __GLIBC__
// An unbuffered stream that takes a fixed number of bytes and then refuses
// every write, counting the writes tried after it became full.
struct limited_sink {
    std::size_t room;
    std::string taken;
    int refused_writes = 0;
};

// Takes at most room bytes of each write and returns how many it took. Once room is zero, every
// further call is counted as refused and returns 0.
ssize_t write_to_sink(void* cookie, const char* bytes, std::size_t count) {
    auto* sink = static_cast<limited_sink*>(cookie);
    if (sink->room == 0) {
        ++sink->refused_writes;
        return 0;
    }
    const std::size_t taken = count < sink->room ? count : sink->room;
    sink->taken.append(bytes, taken);
    sink->room -= taken;
    return static_cast<ssize_t>(taken);
}

std::size_t mark_count = 0;

void count_mark() {
    ++mark_count;
}

data_file open_sink(limited_sink& sink) {
    cookie_io_functions_t functions{};
    functions.write = write_to_sink;
    // glibc's fopencookie routes the stream's writes to write_to_sink, and with no buffer each
    // fwrite arrives as it is made.
    std::FILE* stream = fopencookie(&sink, "wb", functions);
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return data_file_on(stream, "sink");
}

struct cell_sink_case {
    std::size_t room;
    bool written;
    std::size_t marks;
};

TEST(FaceArchiveWriting, CellStopsAtTheFirstShortRow) {
    // Room 23 × 96 + 50 takes rows 0 to 22 plus 50 bytes of row 23, gives one mark after row 12,
    // and fails. Room 120 × 96 holds the cell exactly and gives all ten marks.
    const std::vector<cell_sink_case> cases = {
        {0, false, 0},        {95, false, 0},           {12 * 96 - 1, false, 0},
        {12 * 96, false, 1},  {23 * 96 + 50, false, 1}, {24 * 96, false, 2},
        {119 * 96, false, 9}, {120 * 96 - 1, false, 9}, {120 * 96, true, 10},
    };
    for (const cell_sink_case& c : cases) {
        limited_sink sink{c.room, {}};
        data_file stream = open_sink(sink);
        ASSERT_TRUE(stream.is_open());
        mark_count = 0;
        EXPECT_EQ(write_face_cell(stream, cell_of_face(1), count_mark), c.written)
            << "room " << c.room;
        EXPECT_EQ(mark_count, c.marks) << "room " << c.room;
        // A refused call happens only when the room ends on a row boundary, so the next row's
        // write finds nothing left. A row cut partway ends writing with no further call.
        const bool filled_exactly = c.room % 96 == 0 && !c.written;
        // No row is tried after the short one.
        EXPECT_EQ(sink.refused_writes, filled_exactly ? 1 : 0) << "room " << c.room;
        EXPECT_EQ(sink.taken, bytes_of(cell_of_face(1)).substr(0, c.room)) << "room " << c.room;
        std::fclose(stream.stream);
    }
}

TEST(FaceArchiveWriting, CellByMarksStopsAtTheFirstShortWrite) {
    // Marks as write_face_cell draws them for the same room.
    const std::vector<cell_sink_case> cases = {
        {0, false, 0},        {95, false, 0},           {12 * 96 - 1, false, 0},
        {12 * 96, false, 1},  {23 * 96 + 50, false, 1}, {24 * 96, false, 2},
        {119 * 96, false, 9}, {120 * 96 - 1, false, 9}, {120 * 96, true, 10},
    };
    for (const cell_sink_case& c : cases) {
        limited_sink sink{c.room, {}};
        data_file stream = open_sink(sink);
        ASSERT_TRUE(stream.is_open());
        mark_count = 0;
        EXPECT_EQ(write_face_cell_by_marks(stream, cell_of_face(1), count_mark), c.written)
            << "room " << c.room;
        EXPECT_EQ(mark_count, c.marks) << "room " << c.room;
        // The block writer writes 12 rows at a time, so a refused call happens only when the room
        // ends on a 1152-byte block boundary.
        const bool filled_exactly = c.room % (12 * 96) == 0 && !c.written;
        // No block is tried after the short one.
        EXPECT_EQ(sink.refused_writes, filled_exactly ? 1 : 0) << "room " << c.room;
        EXPECT_EQ(sink.taken, bytes_of(cell_of_face(1)).substr(0, c.room)) << "room " << c.room;
        std::fclose(stream.stream);
    }
}

TEST(FaceArchiveWriting, CountAndIndexStopAtTheFirstShortWrite) {
    limited_sink count_sink{3, {}};
    data_file stream = open_sink(count_sink);
    EXPECT_FALSE(write_face_count(stream, 678));
    std::fclose(stream.stream);

    // Room for five entries and half of a sixth: the short sixth entry ends the index with all 88
    // bytes taken and no further write tried.
    limited_sink index_sink{16 * 5 + 8, {}};
    stream = open_sink(index_sink);
    EXPECT_FALSE(write_face_index(stream, 678));
    EXPECT_EQ(index_sink.taken.size(), 16u * 5 + 8);
    EXPECT_EQ(index_sink.refused_writes, 0);
    std::fclose(stream.stream);

    // Exactly five entries fit; the next write finds no room, is counted once, and nothing after
    // it is tried.
    limited_sink exact_sink{16 * 5, {}};
    stream = open_sink(exact_sink);
    EXPECT_FALSE(write_face_index(stream, 678));
    EXPECT_EQ(exact_sink.refused_writes, 1);
    std::fclose(stream.stream);

    // Five entries fill the 80 bytes exactly with no further write, so success must not depend on
    // spare room.
    limited_sink roomy_sink{16 * 5, {}};
    stream = open_sink(roomy_sink);
    EXPECT_TRUE(write_face_index(stream, 5));
    EXPECT_EQ(roomy_sink.refused_writes, 0);
    std::fclose(stream.stream);
}
#endif

} // namespace
