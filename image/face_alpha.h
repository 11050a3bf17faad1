#pragma once
// A picture saved with transparency is laid over the face it repaints: where
// the player left it transparent the original face shows through, unchanged
// to its palette index; where it is partly transparent, its colour is blended
// over the original face's colour before the colour matching. A picture of
// another size keeps its alpha through the reduction to 96 x 120, so that a
// transparent area keeps the face beneath it there too.

#include "colour_matching.h"
#include "face_archive.h"
#include "face_colours.h"
#include "face_sizing.h"
#include "picture.h"

#include <array>
#include <cstddef>
#include <cstdint>

// 0 (transparent) to 255 (opaque) for each face pixel, in the order of
// face_colours.
using face_alpha = std::array<std::uint8_t, face_cell_size>;

// The alpha of a picture of 96 x 120 (factor 1) or of a zoom of factor k at
// the face's size: as saved, or the rounded mean of each k x k block. The
// picture must have alpha.
void reduce_picture_alpha(const rgb_picture& picture, std::size_t factor, face_alpha& alpha);

// True when some pixel is not wholly opaque.
bool has_transparency(const face_alpha& alpha);

// Each pixel's colour laid over the original face's colour: alpha 0 gives
// the palette colour of the original index exactly (which the colour
// matching's first rule turns back into that index), 255 the picture's own
// colour, and between them the blend, rounded.
void lay_over_face(const face_colours& colours, const face_alpha& alpha, const face_cell& original,
                   const palette_lookup& palette, face_colours& laid);

// A picture about to be scaled weighs each pixel's colour by its alpha, so
// that the colours a transparent pixel happens to store add nothing to the
// face pixel it falls in.
void weigh_by_alpha(rgb_picture& picture);

// After scaling: the colours as saved, each weighed colour divided by its
// alpha again (black where nothing of the picture is opaque), rounded; and
// the alpha, rounded.
void unweigh_shades(const face_shades& weighed, const face_alpha_shades& alpha,
                    face_colours& colours, face_alpha& rounded_alpha);

// The weighed shades laid over the original face: what the picture leaves
// transparent is filled with the original face's colours.
void lay_shades_over_face(face_shades& weighed, const face_alpha_shades& alpha,
                          const face_cell& original, const palette_lookup& palette);

// Face pixels under which the picture is wholly transparent keep their
// original index, whatever the error diffusion carried into them.
void keep_transparent_pixels(const face_alpha_shades& alpha, const face_cell& original,
                             face_cell& cell);
