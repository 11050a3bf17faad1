#pragma once
// A face bitmap of any accepted form (bitmap_colours.h) back to palette
// indices (colour_matching.h), in one walk over its rows: each row is read
// from the bytes of the file and its indices chosen at once, against the
// same row of the original archive's cell.

#include "bitmap_colours.h"
#include "colour_matching.h"
#include "face_archive.h"
#include "file_io.h"

#include <cstddef>
#include <cstdint>

struct face_indices_result {
    bitmap_check check;
    // The pixels that took the nearest colour (rule 3).
    std::size_t nearest_count = 0;
};

// From a whole bitmap file held in memory. When a problem is found, the cell
// holds nothing of use.
face_indices_result match_face_bitmap(const std::uint8_t* bytes, std::size_t size,
                                      const palette_lookup& palette, const face_cell& original,
                                      face_cell& cell);

// Reads the bitmap as read_bitmap_bytes does, then as match_face_bitmap.
face_indices_result read_face_indices(data_file& file, const palette_lookup& palette,
                                      const face_cell& original, face_cell& cell);
