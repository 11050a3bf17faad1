#pragma once
// Reading the colours of a Windows bitmap in any of the forms that image
// editors write:
// - info headers of 12 (OS/2, colour table entries of 3 bytes), 40, 52, 56,
//   108 and 124 bytes;
// - 1, 4 or 8 bits per pixel with a colour table of up to 2^bits entries;
//   16, 24 or 32 bits per pixel, plain or with bit masks (bit fields, also
//   with an alpha mask); alpha plays no part, and a colour table beside
//   16, 24 or 32-bit pixels is not used;
// - RLE8 and RLE4 compression (bitmap_rle.h), bottom row first;
// - rows bottom-up or top-down, the pixel data wherever the file header puts
//   them after the headers and the colour table.
// Every field that matters is checked here first. stb_image decodes the
// uncompressed forms, from memory: straight from the bytes read where it
// takes the file as it is, else from a copy with the headers it knows. The
// run-length forms are decoded here.

#include "face_colours.h"
#include "file_io.h"

#include <cstddef>
#include <cstdint>

// What is wrong with a bitmap, in the order the checks find it.
enum class bitmap_problem {
    none,
    read_failure,          // the file could not be read
    not_a_bitmap,          // no "BM" at its start, or planes other than 1
    short_header,          // the file ends inside its headers or bit masks
    info_header_size,      // an info header of a size no bitmap has
    dimensions,            // another width or height than the one required
    bit_depth,             // not 1, 4, 8, 16, 24 or 32 bits per pixel
    compression,           // JPEG, PNG or an unknown compression
    compression_bit_depth, // run-length or bit fields with bits they cannot have
    top_down_run_length,   // run-length data cannot be stored top row first
    bit_masks,             // a colour mask that is empty, has gaps, holds more
                           // than 8 bits or overlaps another
    colour_table,          // more colours than the bits per pixel can index,
                           // or no room for them before the pixel data
    pixel_data_offset,     // 16, 24, 32 bits: the pixel data start inside the
                           // headers
    short_pixel_data,      // the file ends before the last pixel row
    run_length_cut_short,  // the run-length data end before the last row
    run_length_past_rows,  // the run-length data go beyond a row or the last row
    index_outside_table,   // a pixel whose index has no colour in the table
    undecodable,           // the decoder refused a bitmap that passed the checks
};

struct bitmap_check {
    bitmap_problem problem = bitmap_problem::none;
    // What the message shows of what was found: the info header's size; the
    // width and the height (rows, without the sign that marks top-down); the
    // bits per pixel; the compression (and the bits per pixel with it); the
    // pixel index. Zero where unused.
    std::int64_t found = 0;
    std::int64_t found_too = 0;
};

struct bitmap_shape {
    std::size_t width = 0;
    std::size_t height = 0;
};

// The colours of a whole bitmap file held in memory, top row first, leftmost
// pixel first, into colours (width x height of them). The bitmap must have
// the shape given. When a problem is found, colours hold nothing of use.
// The bytes are changed while the decoder reads them (the height field of a
// bottom-up bitmap) and are as they were when this returns.
bitmap_check decode_bitmap_colours(std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                                   rgb_colour* colours);

// How much of a bitmap file is read: a 96 x 120 bitmap of any accepted form
// with an embedded colour profile fits. Bytes after that are never used.
inline constexpr std::size_t face_bitmap_read_limit = 1024 * 1024;

// Reads a face bitmap from the start of the file, in one read of at most
// face_bitmap_read_limit bytes, and decodes it as 96 x 120 colours. The
// buffer for the bytes is made at the first call and serves every later one.
bitmap_check read_face_colours(data_file& file, face_colours& colours);
