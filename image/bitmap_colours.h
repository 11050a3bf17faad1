#pragma once
// Reading the colours of a Windows bitmap in any of the forms that image
// editors write:
// - info headers of 12 (OS/2, colour table entries of 3 bytes), 40, 52, 56,
//   108 and 124 bytes;
// - 1, 4 or 8 bits per pixel with a colour table of up to 2^bits entries;
//   16, 24 or 32 bits per pixel, plain or with bit masks (bit fields, also
//   with an alpha mask, whose alpha decode_bitmap_alpha reads); a colour
//   table beside 16, 24 or 32-bit pixels is not used;
// - RLE8 and RLE4 compression (bitmap_rle.h), bottom row first;
// - rows bottom-up or top-down, the pixel data wherever the file header puts
//   them after the headers and the colour table.
// Every field that matters is checked first; the pixels are then read
// straight from the bytes of the file, row by row, in either order.

#include "face_colours.h"
#include "file_io.h"
#include "picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The values of the info header's compression field.
namespace bitmap_compression {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t run_length_8 = 1;
inline constexpr std::uint32_t run_length_4 = 2;
inline constexpr std::uint32_t bit_fields = 3;
inline constexpr std::uint32_t jpeg = 4;
inline constexpr std::uint32_t png = 5;
inline constexpr std::uint32_t alpha_bit_fields = 6;
} // namespace bitmap_compression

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
    bit_masks,             // a colour mask that is empty, has gaps or overlaps
                           // another
    colour_table,          // more colours than the bits per pixel can index,
                           // or no room for them before the pixel data
    pixel_data_offset,     // 16, 24, 32 bits: the pixel data start inside the
                           // headers
    short_pixel_data,      // the file ends before the last pixel row
    run_length_cut_short,  // the run-length data end before the last row
    run_length_past_rows,  // the run-length data go beyond a row or the last row
    index_outside_table,   // a pixel whose index has no colour in the table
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

// What the checked headers say of where and how the pixels are stored.
struct bitmap_layout {
    std::uint32_t info_size = 0;
    bool top_down = false;
    std::size_t bits_per_pixel = 0;
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 3> masks{}; // red, green, blue; 16 and 32 bits
    std::uint32_t alpha_mask = 0;         // of bit fields, where the headers give one
    std::size_t headers_end = 0;          // after the info header and the masks
    std::size_t table_entry_size = 4;     // 3 with the 12-byte header
    std::size_t colour_count = 0;         // 1, 4 and 8 bits
    std::size_t pixel_offset = 0;
    std::size_t row_size = 0; // uncompressed, with the fill to a multiple of 4
};

// Every check of the headers, the colour table and the room for the pixel
// rows; the pixels themselves (their indices, run-length data) are not read.
bitmap_check check_bitmap_headers(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                                  bitmap_layout& layout);

bool is_run_length(const bitmap_layout& layout);
bool is_indexed(const bitmap_layout& layout);

// The stored row that shows picture row `row` (0 = top) of an uncompressed
// bitmap.
const std::uint8_t* stored_row(const std::uint8_t* bytes, bitmap_shape shape,
                               const bitmap_layout& layout, std::size_t row);

// A marker above every colour key (colour_matching.h): an index that has no
// colour in the table.
inline constexpr std::uint32_t no_table_colour = 0x01000000;

// The colours of the table, by index, as red, green and blue bytes and as
// colour keys (red, green, blue in bits 16-23, 8-15, 0-7); indices past the
// table have no_table_colour as their key.
struct table_colours {
    std::array<rgb_colour, 256> colours{};
    std::array<std::uint32_t, 256> keys{};
};
table_colours read_colour_table(const std::uint8_t* bytes, const bitmap_layout& layout);

// One pixel index per pixel of a stored row of 1, 4 or 8 bits; 8-bit rows
// are their own indices and are not copied.
const std::uint8_t* row_indices(const std::uint8_t* stored, const bitmap_layout& layout,
                                std::size_t width, std::uint8_t* unpacked);

// How the parts of a 16 or 32-bit pixel become 8-bit colours: each mask's
// bits, repeated to fill 8 bits (5 bits of 31 give 255); of a mask of more
// than 8 bits (10:10:10:2), its top 8 bits. lowest_bit is where the bits
// read start.
struct mask_widening {
    std::array<unsigned, 3> lowest_bit{};
    std::array<std::array<std::uint8_t, 256>, 3> values{};
};
mask_widening widening_of(const bitmap_layout& layout);

// The colours of a stored row of 16, 24 or 32 bits.
void decode_direct_row(const std::uint8_t* stored, const bitmap_layout& layout,
                       const mask_widening& widening, std::size_t width, rgb_colour* colours);

// The first index past the colour table, in the order the rows are stored,
// of an uncompressed 1, 4 or 8-bit bitmap; or of indices decoded from
// run-length data, top row first.
bitmap_check check_stored_indices(const std::uint8_t* bytes, bitmap_shape shape,
                                  const bitmap_layout& layout);
bitmap_check check_decoded_indices(std::span<const std::uint8_t> indices,
                                   const bitmap_layout& layout);

// The colours of a whole bitmap file held in memory, top row first, leftmost
// pixel first, into colours (width x height of them). The bitmap must have
// the shape given. When a problem is found, colours hold nothing of use.
bitmap_check decode_bitmap_colours(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                                   rgb_colour* colours);

// The alpha of each pixel of a 16 or 32-bit bitmap with an alpha mask, top
// row first, into alpha (width x height of them, 0 transparent to 255
// opaque). False, alpha empty, when the bitmap has no alpha mask that can be
// read, or its alpha bits are 0 everywhere: writers that do not use alpha
// leave them 0, and such a picture is opaque. The headers are checked as
// decode_bitmap_colours checks them.
bool decode_bitmap_alpha(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                         std::vector<std::uint8_t>& alpha);

// The size a bitmap's headers give, before anything else of it is checked:
// the width, and the rows without the sign that marks top-down.
struct bitmap_size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The file header, the info header's size and its planes, width and height:
// the checks of check_bitmap_headers up to the size, which it then tells.
bitmap_check read_bitmap_size(const std::uint8_t* bytes, std::size_t size, bitmap_size& found);

// What a bitmap's info header says of how its pixels are stored, read as
// written: nothing else of the file is asked for ("BM", the planes), so that
// a program that takes a bitmap's bytes without reading its colours can tell
// the form the bytes have.
struct bitmap_stored_form {
    std::uint32_t info_size = 0;
    // The width, and the rows without the sign that marks top-down.
    bitmap_size size;
    bool top_down = false;
    std::uint32_t bits_per_pixel = 0;
    std::uint32_t compression = bitmap_compression::none; // none with the 12-byte header
    std::size_t pixel_offset = 0;
    // Where a colour table would begin, its entries' size (3 with the 12-byte
    // header) and the count of colours the header says it holds (0: as many
    // as the bits per pixel index; always 0 with the 12-byte header).
    std::size_t table_at = 0;
    std::size_t table_entry_size = 4;
    std::uint32_t colours_used = 0;
};

// The form of the bitmap that bytes begin; nothing when they end inside the
// info header or it has a size no bitmap has.
std::optional<bitmap_stored_form> read_stored_form(const std::uint8_t* bytes, std::size_t size);

// How much of a picture file is read: the pixels of a bitmap of the largest
// picture, 8192 x 8192 at 32 bits, and 1 MiB more for its headers, its
// colour table and a colour profile. Bytes after that are never used.
inline constexpr std::size_t picture_file_read_limit =
    4 * largest_picture_side * largest_picture_side + 1024 * 1024;

// Reads a picture file from its start, whole up to picture_file_read_limit
// bytes, into a buffer that serves every later call and grows as needed: a
// face of 96 x 120 takes one read. Nothing when a read failed. The bytes stay
// valid until the next call.
std::optional<std::span<const std::uint8_t>> read_bitmap_bytes(data_file& file);

// Reads a face bitmap (read_bitmap_bytes) and decodes it as 96 x 120 colours.
bitmap_check read_face_colours(data_file& file, face_colours& colours);
