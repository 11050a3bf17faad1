#pragma once
// Reading the colours of a PNG picture in any of the forms that image editors
// and tools write:
// - colour types grey, RGB, palette, grey + alpha and RGBA, in every bit
//   depth the format allows for each (1, 2, 4, 8 and 16 bits a sample);
// - Adam7 interlaced or not;
// - transparency: the alpha of grey + alpha and RGBA pixels, and a tRNS
//   chunk's alpha of palette entries or its one transparent grey or RGB
//   colour; a picture whose every pixel is opaque has no alpha;
// - other ancillary chunks in any order, skipped unread.
// The chunks, their checksums, the row filters, the interlace passes and the
// samples are read here; zlib inflates the image data. The image data are
// inflated a piece at a time and unfiltered row by row straight into the
// picture, whose room grows with the rows that arrive: reading a picture
// takes little more memory than the colours its data really hold, whatever
// size its header gives.
//
// Samples of 16 bits keep their high byte; grey samples of 1, 2 and 4 bits
// are stretched to 0-255 (a 1-bit 1 is 255, a 2-bit 1 is 85).

#include "picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// What is wrong with a PNG file, in the order the reading finds it.
enum class png_problem {
    none,
    read_failure,           // the file could not be read (the caller's reading)
    signature,              // the first 8 bytes are not the PNG signature
    cut_short,              // the file ends inside a chunk, or before IEND
    chunk_crc,              // a chunk's checksum does not match its type and data
    unknown_critical_chunk, // a chunk that the picture needs but no reader knows
    chunk_order,            // IHDR not first or twice, PLTE twice or after the
                            // image data, image data split by other chunks
    header_length,          // an IHDR chunk of another length than 13 bytes
    dimensions,             // a side of 0 or more than largest_picture_side
    colour_type_depth,      // a colour type and bit depth that PNG does not pair
    compression_method,     // a compression method other than 0 (deflate)
    filter_method,          // a filter method other than 0
    interlace_method,       // an interlace method other than 0 (none) and 1 (Adam7)
    palette_length,         // a PLTE chunk that is not 1 to 256 entries of 3 bytes
    missing_palette,        // a palette picture whose image data come without PLTE
    deflate_data,           // the zlib stream of the image data is broken
    row_filter,             // a row whose filter type is none of the five
    short_image_data,       // the image data end before the last row
    long_image_data,        // more image data than the rows take
    index_outside_palette,  // a pixel whose index has no colour in the palette
};

struct png_check {
    png_problem problem = png_problem::none;
    // What the message shows of what was found:
    // - chunk_crc, unknown_critical_chunk, chunk_order: the chunk's type as a
    //   number (its 4 bytes, the first one highest; png_chunk_type_text gives
    //   its letters) and, in found_too, where the chunk starts in the file;
    // - header_length: the length; palette_length: the length in bytes;
    // - dimensions: the width and the height;
    // - colour_type_depth: the colour type and the bit depth;
    // - compression_method, filter_method, interlace_method: the method;
    // - row_filter: the filter type;
    // - index_outside_palette: the index and the number of palette entries.
    // Zero where unused.
    std::int64_t found = 0;
    std::int64_t found_too = 0;
};

// True when the bytes start with the 8 bytes that begin every PNG file.
bool has_png_signature(std::span<const std::uint8_t> bytes);

// The colours of a whole PNG file held in memory, into picture (its width,
// its height, and width x height colours, top row first). When a problem is
// found, picture holds nothing of use.
png_check decode_png(std::span<const std::uint8_t> bytes, rgb_picture& picture);

// The width and the height that a PNG's header chunk gives, read before the
// picture is decoded, so that a size that is made into no face can be refused
// as such whatever else the file holds.
struct png_dimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Nothing when the bytes do not start with the PNG signature followed by a
// header chunk; the header's checksum and other fields are not checked here.
std::optional<png_dimensions> read_png_dimensions(std::span<const std::uint8_t> bytes);

// A chunk type as found holds it, as its 4 letters; a byte that is not a
// printable ASCII character shows as '?'.
std::array<char, 5> png_chunk_type_text(std::int64_t type);
