#pragma once
// What mugpack needs of a face bitmap before it packs the bitmap's bytes as
// the face's palette indices: a form whose 11520 bytes at the pixel data
// offset are the face (8 bits per pixel, 96 x 120, uncompressed, bottom row
// first) and, where the splitter's colour table lies beside the faces, a
// colour table that is the game's palette. Any other picture would reach the
// game as noise; mugpack refuses it by name and mugpack24, which reads
// pictures by their colours, packs it right.

#include "bitmap_colours.h"
#include "face_bitmap.h"
#include "face_colours.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

enum class index_bitmap_verdict {
    // Packed as mugpack always packed it: the right form, or headers too
    // short or strange to tell a form by (the packing loop still reads the
    // file as before and names a short one).
    taken,
    png,           // a PNG picture saved under the bitmap's name
    other_form,    // the form says the bytes are not the face's indices
    other_palette, // the colour table is not the game's palette
};

struct index_bitmap_check {
    index_bitmap_verdict verdict = index_bitmap_verdict::taken;
    bitmap_stored_form form;
    // The first colour table entry whose colour is not the game's.
    std::size_t palette_index = 0;
};

// The game's 256 colours in index order.
using game_colours = std::array<rgb_colour, palette_entry_count>;

// The start of a bitmap that the check reads: the file header, the largest
// info header and a colour table of 256 entries.
inline constexpr std::size_t index_bitmap_head_size = 14 + 124 + 4 * palette_entry_count;

// The game's colours from a Photoshop colour table as the splitter writes it
// (768 bytes of red, green and blue; the 4 bytes of a colour count and a
// transparent index that other programs add may follow). Nothing for any
// other content.
std::optional<game_colours> game_colours_of_table(std::span<const std::uint8_t> bytes);

// The colour table file beside the faces, read as above; nothing when it is
// not there or not such a table.
std::optional<game_colours> read_game_colours(const std::string& path);

// The start of a bitmap file (at most index_bitmap_head_size bytes are
// looked at). With colours, the colour table is compared with them: every
// entry the table holds must have the game's colour at its index.
index_bitmap_check check_index_bitmap(std::span<const std::uint8_t> head,
                                      const std::optional<game_colours>& colours);

// Reads the start of the file at path and checks it. A file that cannot be
// opened or read is taken: the packing loop names it as it always did.
index_bitmap_check check_index_bitmap_file(const std::string& path,
                                           const std::optional<game_colours>& colours);
