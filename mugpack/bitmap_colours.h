#pragma once
// Reading the colours of a bitmap: an uncompressed Windows bitmap, 24-bit, or
// 8-bit with a colour table, stored bottom-up or top-down, with an info header
// of 40, 108 or 124 bytes. Every field that matters is checked here first;
// stb_image then decodes what passed, from memory.

#include "face_colours.h"
#include "file_io.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What is wrong with a bitmap, in the order the checks find it.
enum class bitmap_problem {
    none,
    read_failure,        // the file could not be read
    not_a_bitmap,        // no "BM" at its start, or planes other than 1
    short_header,        // the file ends inside its file header or info header
    info_header_size,    // an info header of another size than 40, 108 or 124
    dimensions,          // another width or height than the one required
    bit_depth,           // neither 24 nor 8 bits per pixel
    compression,         // a compression field other than 0 (uncompressed)
    colour_table,        // 8-bit: more than 256 colours, or no room for them
                         // between the info header and the pixel data
    pixel_data_offset,   // the pixel data do not start where the headers let them
    short_pixel_data,    // the file ends before the last pixel row
    index_outside_table, // 8-bit: a pixel whose index has no colour in the table
    undecodable,         // the decoder refused a bitmap that passed the checks
};

struct bitmap_check {
    bitmap_problem problem = bitmap_problem::none;
    // What the message shows of what was found: the info header's size; the
    // width and the height (rows, without the sign that marks top-down); the
    // bits per pixel; the compression; the pixel index. Zero where unused.
    std::int64_t found = 0;
    std::int64_t found_too = 0;
};

struct bitmap_shape {
    std::size_t width = 0;
    std::size_t height = 0;
};

// The colours of a whole bitmap file held in memory, top row first, leftmost
// pixel first. The bitmap must have the shape given; colours is filled only
// when the check finds no problem.
bitmap_check decode_bitmap_colours(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                                   std::vector<rgb_colour>& colours);

// How much of a bitmap file is read: more than any face bitmap of the accepted
// forms holds up to its last pixel row. Bytes after that are never used.
inline constexpr std::size_t face_bitmap_read_limit = 64 * 1024;

// Reads a face bitmap from the start of the file, in one read of at most
// face_bitmap_read_limit bytes, and decodes it as 96 x 120 colours.
bitmap_check read_face_colours(data_file& file, face_colours& colours);
