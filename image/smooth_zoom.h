#pragma once
// A face saved zoomed, k x 96 by k x 120 for k = 2 to 8, read back with the
// original face at hand.
//
// A zoom by nearest neighbour makes each face pixel a block of one colour and
// is read block by block (reduce_zoomed_picture, face_sizing.h). The smooth
// filters that editors zoom with by default (bilinear, bicubic, Lanczos,
// Mitchell, GIMP's NoHalo and LoHalo) blend each face pixel into its
// neighbours, so that a block need hold its face pixel's own colour nowhere.
// Such a picture is compared with the smooth zooms of the original face that
// the usual linear filters make (each sample at (X + 0.5) / k - 0.5 face
// pixels), blended on the stored shades with the filter's weights cut at the
// face's edges and scaled to add up to 1, and on the light they stand for
// with the edge pixels repeated; and with LoHalo's own zoom, Mitchell's cubic
// on light bent by a sigmoid. NoHalo, which is not linear, is read by the
// shades of the face pixels around (bounded_zoom_margin).
// - a block of one colour that the palette holds is that colour: what the
//   player painted flat is never taken for a blend, and a flat area that
//   nobody touched is its own colour anyway;
// - a block that one of the filters' zooms of the original explains, every
//   pixel within smooth_zoom_tolerance in red, green and blue, is the
//   original face pixel; so is, in a picture read as bounded, a block whose
//   pixels stay within the shades of the face pixels around;
// - any other block was painted: it takes the colour that most of its pixels
//   unexplained by the nearest of those zooms have, a tie going to the one
//   met first in reading order.
// A picture is read this way when the filters explain a fair share of its
// blocks of more than one colour (smooth_zoom_evidence); a nearest-neighbour
// zoom, whose blocks of more than one colour are only what was painted on
// it, is read block by block as before.

#include "colour_matching.h"
#include "face_archive.h"
#include "face_colours.h"
#include "picture.h"

#include <cstddef>

enum class zoom_reading_kind {
    // One colour per block, the majority of its pixels.
    blocks,
    // Against the smooth zooms of the original face.
    smooth,
};

struct zoom_reading {
    zoom_reading_kind kind = zoom_reading_kind::blocks;
    // Read smoothly: the face pixels whose colour is not the original's.
    std::size_t painted = 0;
};

// How far, in any of red, green and blue, a pixel may be from a filter's
// zoom of the original and still be taken for it. The zooms come within 1
// of what the writers save; a change of 5 % to a shade above 80 is more.
inline constexpr float smooth_zoom_tolerance = 4.0f;

// GIMP's NoHalo is not linear, but never leaves the shades of the face
// pixels around: in a picture read as bounded, a block whose every pixel
// lies within the red, green and blue of its face pixel and that pixel's
// eight neighbours, give or take bounded_zoom_margin, and within
// bounded_zoom_tolerance of one of the linear zooms, is the original too.
inline constexpr int bounded_zoom_margin = 1;
inline constexpr float bounded_zoom_tolerance = 48.0f;

// A picture is read as bounded when at least one in this many of its blocks
// of more than one colour is bounded but not explained: a few blocks of a
// linear zoom that the player painted do not make it so.
inline constexpr std::size_t bounded_zoom_share = 8;

// The blocks of more than one colour that the filters explain before a
// picture is read smoothly: at least this many, and at least a quarter of
// them all.
inline constexpr std::size_t smooth_zoom_evidence = 16;

// Fills the colours of the face from a picture of factor x 96 by factor x
// 120, factor 2 to 8, with the original face's indices in the palette.
zoom_reading read_zoomed_picture(const rgb_picture& picture, std::size_t factor,
                                 const palette_lookup& palette, const face_cell& original,
                                 face_colours& colours);
