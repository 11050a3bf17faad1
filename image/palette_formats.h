#pragma once
// The game's palette in the palette files that painting programs load, so
// that a face is painted with the game's own colours and packs back without
// any colour moved. Every file holds all 256 entries in index order, the
// repeated colours included: entry N is the palette's index N.
// - GIMP palette (.gpl), which GIMP, Krita, Inkscape and MyPaint load: the
//   lines "GIMP Palette", "Name: ...", "Columns: 16" and "#", then one line
//   "R G B<tab>Name" per entry, each number right-aligned in 3 places, line
//   ends LF (GIMP refuses CR LF);
// - Photoshop colour table (.act): 256 entries of red, green and blue bytes,
//   768 bytes with nothing after them (the 4 bytes of colour count and
//   transparent index that may follow are left out: all 256 colours are
//   used, none is transparent);
// - paint.net palette (.txt): comment lines beginning with ';', then one
//   colour per line as 8 hexadecimal digits AARRGGBB, line ends CR LF. A
//   paint.net palette holds 96 colours, so the 256 entries take three files.

#include "face_bitmap.h"

#include <cstddef>
#include <string>

std::string gimp_palette_text(const face_palette& palette, const char* name);

std::string photoshop_colour_table(const face_palette& palette);

// The colours a paint.net palette holds.
inline constexpr std::size_t paint_net_palette_size = 96;

// The entries first to first + count - 1 (count at most 96); paint.net fills
// the slots after them with white.
std::string paint_net_palette_text(const face_palette& palette, std::size_t first,
                                   std::size_t count);
