#include "face_bitmap.h"

#include "file_io.h"

#include <algorithm>
#include <cstring>

namespace {

using file_header = std::array<std::uint8_t, bitmap_file_header_size>;
using info_header = std::array<std::uint8_t, bitmap_info_header_size>;

constexpr std::size_t colour_table_size = 4 * palette_entry_count;
constexpr std::size_t bitmap8_pixel_offset =
    bitmap_file_header_size + bitmap_info_header_size + colour_table_size;
constexpr std::size_t bitmap24_pixel_offset = bitmap_file_header_size + bitmap_info_header_size;
constexpr std::size_t bitmap24_row_size = 3 * face_width;

file_header make_file_header(std::size_t file_size, std::size_t pixel_offset) {
    file_header header{};
    header[0] = 'B';
    header[1] = 'M';
    store_le32(&header[2], static_cast<std::uint32_t>(file_size));
    // Bytes 6 to 9 are the two reserved fields, zero.
    store_le32(&header[10], static_cast<std::uint32_t>(pixel_offset));
    return header;
}

info_header make_info_header(std::uint8_t bits_per_pixel, std::size_t image_size) {
    info_header header{};
    store_le32(&header[0], bitmap_info_header_size);
    store_le32(&header[4], face_width);
    store_le32(&header[8], face_height); // positive: bottom row first
    header[12] = 1;                      // planes
    header[14] = bits_per_pixel;
    // Compression none, then image size; resolutions and colour counts stay zero.
    store_le32(&header[20], static_cast<std::uint32_t>(image_size));
    return header;
}

// Puts both headers at the start of the bitmap; returns where the bytes after
// them go.
std::uint8_t* put_headers(face_bitmap_bytes& bitmap, const file_header& file,
                          const info_header& info) {
    std::uint8_t* out = std::copy(file.begin(), file.end(), bitmap.data());
    return std::copy(info.begin(), info.end(), out);
}

bool marks_progress(std::size_t rows_written) {
    return rows_written % rows_per_progress_mark == 0;
}

// Writes the next count bytes of the bitmap; false when the write came up
// short.
bool write_piece(data_file& stream, const face_bitmap_bytes& bitmap, std::size_t& at,
                 std::size_t count) {
    const bool whole = write_bytes(stream, bitmap.data() + at, count);
    at += count;
    return whole;
}

} // namespace

std::optional<face_palette> load_face_palette(data_file& stream) {
    std::array<std::uint8_t, palette_file_size> file{};
    if (!read_bytes(stream, file.data(), file.size())) {
        return std::nullopt;
    }
    // The file keeps red, green, blue; bitmaps keep blue, green, red.
    face_palette palette{};
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        const std::uint8_t* entry = &file[palette_header_size + 4 * i];
        palette[4 * i + 0] = entry[2];
        palette[4 * i + 1] = entry[1];
        palette[4 * i + 2] = entry[0];
        palette[4 * i + 3] = entry[3];
    }
    return palette;
}

void make_face_bitmap8(const face_palette& palette, const face_cell& cell,
                       face_bitmap_bytes& bitmap) {
    bitmap.resize(bitmap8_file_size);
    std::uint8_t* out =
        put_headers(bitmap, make_file_header(bitmap8_file_size, bitmap8_pixel_offset),
                    make_info_header(8, face_cell_size));
    out = std::copy(palette.begin(), palette.end(), out);
    for (std::size_t k = 0; k < face_height; ++k) {
        const face_row& row = cell[face_height - 1 - k];
        out = std::copy(row.begin(), row.end(), out);
    }
}

void make_face_bitmap24(const face_palette& palette, const face_cell& cell,
                        face_bitmap_bytes& bitmap) {
    bitmap.resize(bitmap24_file_size);
    std::uint8_t* out =
        put_headers(bitmap, make_file_header(bitmap24_file_size, bitmap24_pixel_offset),
                    make_info_header(24, bitmap24_row_size * face_height));
    // Each pixel is blue, green, red of its palette entry: the entry's four
    // bytes are copied at once and the next pixel overwrites the fourth, so
    // that a pixel costs one copy (the palette and the bitmap are both bytes:
    // copied one by one, each would be read again after every write).
    // The last pixel of the bitmap has no next pixel: its three bytes go one
    // by one.
    std::array<std::uint32_t, palette_entry_count> entries;
    std::memcpy(entries.data(), palette.data(), sizeof entries);
    for (std::size_t k = 0; k < face_height; ++k) {
        const face_row& row = cell[face_height - 1 - k];
        const std::size_t copied = k + 1 < face_height ? face_width : face_width - 1;
        for (std::size_t x = 0; x < copied; ++x) {
            std::memcpy(out, &entries[row[x]], 4);
            out += 3;
        }
    }
    const std::uint8_t* last = &palette[4 * std::size_t{cell[0][face_width - 1]}];
    std::copy(last, last + 3, out);
}

std::optional<bitmap_piece> write_face_bitmap(data_file& stream, const face_bitmap_bytes& bitmap,
                                              progress_hook hook) {
    // Only an 8-bit bitmap has a colour table; its rows are one byte a pixel.
    const bool indexed = bitmap.size() == bitmap8_file_size;
    const std::size_t row_size = indexed ? face_width : bitmap24_row_size;
    std::size_t at = 0;
    if (!write_piece(stream, bitmap, at, bitmap_file_header_size)) {
        return bitmap_piece::file_header;
    }
    if (!write_piece(stream, bitmap, at, bitmap_info_header_size)) {
        return bitmap_piece::info_header;
    }
    if (indexed && !write_piece(stream, bitmap, at, colour_table_size)) {
        return bitmap_piece::colour_table;
    }
    // The rows go in pieces of as many as make a progress mark: a write of
    // each row alone would cost the stream's work ten times over for the
    // same bytes.
    for (std::size_t k = 0; k < face_height; k += rows_per_progress_mark) {
        const std::size_t rows = std::min(rows_per_progress_mark, face_height - k);
        if (!write_piece(stream, bitmap, at, rows * row_size)) {
            return bitmap_piece::pixel_data;
        }
        if (marks_progress(k + rows) && hook != nullptr) {
            hook();
        }
    }
    return std::nullopt;
}

std::optional<bitmap_piece> write_face_bitmap8(data_file& stream, const face_palette& palette,
                                               const face_cell& cell, progress_hook hook) {
    face_bitmap_bytes bitmap;
    make_face_bitmap8(palette, cell, bitmap);
    return write_face_bitmap(stream, bitmap, hook);
}

std::optional<bitmap_piece> write_face_bitmap24(data_file& stream, const face_palette& palette,
                                                const face_cell& cell, progress_hook hook) {
    face_bitmap_bytes bitmap;
    make_face_bitmap24(palette, cell, bitmap);
    return write_face_bitmap(stream, bitmap, hook);
}
