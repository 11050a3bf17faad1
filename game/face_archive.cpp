/*
 * Writes and reads the face archive's three parts: the count, the index and the cells. The writers
 * append at the stream's position, so callers must call them in file order: count, index, then
 * each cell. The readers seek straight to a cell using only the count and compute its offset, and
 * first_incomplete_face tells callers where to stop before a truncated cell.
 */
#include "face_archive.h"

#include "file_io.h"

#include <algorithm>

// The least significant byte goes first: 0x12345678 is stored as 78 56 34 12.
void store_le32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t load_le32(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    return value;
}

bool write_face_count(data_file& stream, std::int32_t face_count) {
    std::uint8_t bytes[face_count_size];
    store_le32(bytes, static_cast<std::uint32_t>(face_count));
    return write_bytes(stream, bytes, sizeof bytes);
}

bool write_face_index(data_file& stream, std::int32_t face_count) {
    for (std::int32_t n = 0; n < face_count; ++n) {
        std::uint8_t entry[face_index_entry_size];
        // Offsets count from the first cell, not from the start of the file, so face 2's entry
        // holds 2 x 11520 = 23040. The 64-bit product is cut to 32 bits.
        store_le32(entry + 0, static_cast<std::uint32_t>(n * std::int64_t{face_cell_size}));
        store_le32(entry + 4, face_cell_size);
        store_le32(entry + 8, face_width);
        store_le32(entry + 12, face_height);
        if (!write_bytes(stream, entry, sizeof entry)) {
            return false;
        }
    }
    return true;
}

bool write_face_cell(data_file& stream, const face_cell& cell, progress_hook hook) {
    for (std::size_t row = 0; row < face_height; ++row) {
        if (!write_bytes(stream, cell[row].data(), face_width)) {
            return false;
        }
        // Rows 12, 24, ..., 120 each end a mark, which gives ten marks per cell. A failed row
        // write returns before its mark is drawn.
        if ((row + 1) % rows_per_progress_mark == 0 && hook != nullptr) {
            hook();
        }
    }
    return true;
}

static_assert(sizeof(face_cell) == face_cell_size, "a cell's rows follow each other without gaps");

bool write_face_cell_by_marks(data_file& stream, const face_cell& cell, progress_hook hook) {
    // Writing 12 rows (1152 bytes) at a time works only because the static_assert above proves
    // that the rows lie end to end.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&cell);
    for (std::size_t row = 0; row < face_height; row += rows_per_progress_mark) {
        if (!write_bytes(stream, bytes + row * face_width, face_width * rows_per_progress_mark)) {
            return false;
        }
        if (hook != nullptr) {
            hook();
        }
    }
    return true;
}

std::optional<std::int32_t> read_face_count(data_file& stream) {
    std::uint8_t bytes[face_count_size];
    if (!read_bytes(stream, bytes, sizeof bytes)) {
        return std::nullopt;
    }
    // The unsigned value is reinterpreted, so a stored count of 2^31 or more comes out negative.
    return static_cast<std::int32_t>(load_le32(bytes));
}

std::int64_t face_cell_position(std::int32_t face_count, std::int32_t face_number) {
    return std::int64_t{face_count_size} + std::int64_t{face_index_entry_size} * face_count +
           std::int64_t{face_cell_size} * face_number;
}

bool read_face_cell(data_file& stream, std::int32_t face_count, std::int32_t face_number,
                    face_cell& cell) {
    // A failed seek (a position beyond what the system can reach) leaves the
    // stream elsewhere; the cell is then unreadable, not read from the wrong
    // place.
    if (!seek_to(stream, face_cell_position(face_count, face_number))) {
        return false;
    }
    for (face_row& row : cell) {
        if (!read_bytes(stream, row.data(), face_width)) {
            return false;
        }
    }
    return true;
}

bool read_whole_face_cell(data_file& stream, std::int32_t face_count, std::int32_t face_number,
                          face_cell& cell) {
    return seek_to(stream, face_cell_position(face_count, face_number)) &&
           read_bytes(stream, &cell, face_cell_size);
}

std::int32_t first_incomplete_face(std::int32_t face_count, std::int64_t archive_size) {
    if (face_count <= 0) {
        return face_count;
    }
    const std::int64_t cells_start = face_cell_position(face_count, 0);
    if (archive_size < cells_start) {
        return 0;
    }
    // Example: with 678 faces, the cells start at 4 + 16 x 678 = 10852. An archive of 10852 + 2 x
    // 11520 + 100 bytes holds two whole cells, so the function returns face 2.
    const std::int64_t whole_cells = (archive_size - cells_start) / std::int64_t{face_cell_size};
    return static_cast<std::int32_t>(std::min(whole_cells, std::int64_t{face_count}));
}
