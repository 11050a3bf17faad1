#pragma once
// Pictures of another size than 96 x 120 made into a face:
// - a face drawn or saved zoomed, k x 96 by k x 120 for k = 2 to 8, comes
//   back by taking one colour per k x k block, so that a nearest-neighbour
//   zoom of a face gives the face again exactly;
// - any other picture with each side 16 to 8192 pixels is scaled to cover the
//   face with its aspect kept (the overflow cut off equally on both sides),
//   each face pixel the area average of the picture's pixels under it, or a
//   bilinear interpolation where the picture has fewer pixels than the face;
//   its shades are then put into the palette with error diffusion, so that
//   shading stays shading instead of becoming flat bands.

#include "colour_matching.h"
#include "face_archive.h"
#include "face_colours.h"
#include "picture.h"

#include <array>
#include <cstddef>

enum class sizing_kind {
    // 96 x 120: the face itself.
    exact,
    // factor x 96 by factor x 120, factor 2 to 8.
    zoomed,
    // Any other size within smallest_scaled_side to largest_picture_side.
    scaled,
    // Too small or too large to be made into a face.
    refused,
};

struct face_sizing {
    sizing_kind kind = sizing_kind::refused;
    // The zoom of a zoomed picture; 1 otherwise.
    std::size_t factor = 1;
};

inline constexpr std::size_t smallest_zoom = 2;
inline constexpr std::size_t largest_zoom = 8;
inline constexpr std::size_t smallest_scaled_side = 16;

face_sizing size_picture(std::size_t width, std::size_t height);

// Each factor x factor block of a zoomed picture becomes one face pixel: the
// colour that most of the block's pixels have, a tie going to the colour met
// first in reading order (left to right, top row first). The picture must be
// factor x 96 by factor x 120.
void reduce_zoomed_picture(const rgb_picture& picture, std::size_t factor, face_colours& colours);

// A face's pixels as red, green and blue shades of 0 to 255 that need not be
// whole numbers: a scaled picture before it is put into the palette.
using face_shades = std::array<std::array<float, 3>, face_cell_size>;

// Scales a picture of any size of at least 1 x 1 to cover the face: the
// scale that makes one side exactly the face's and the other at least the
// face's, the overflow cut off equally on both sides. A face pixel covers a
// rectangle of the picture: where that rectangle is at least one picture
// pixel across, the face pixel is the average of the picture under it, each
// picture pixel weighted by the area of it that lies under the face pixel;
// where it is less, the face pixel is interpolated linearly between the
// centres of the picture pixels around its own centre.
void scale_picture_to_face(const rgb_picture& picture, face_shades& shades);

// The shades rounded to the nearest whole colour: the scaled picture in its
// own colours, before the palette.
void round_shades(const face_shades& shades, face_colours& colours);

// Puts the shades into the palette with Floyd-Steinberg error diffusion,
// serpentine: even rows (the top row is row 0) left to right, odd rows right
// to left. Each pixel takes the nearest palette colour (the smallest sum of
// squared differences, ties to the lowest index) of its shade plus the error
// diffused to it, clamped to 0-255 and rounded; what it misses by goes on to
// the pixels not yet done: 7/16 to the next in the row, 3/16, 5/16 and 1/16 to
// the one behind, below and ahead in the row below. Returns the number of
// pixels whose palette colour is not their rounded shade.
std::size_t dither_into_palette(const face_shades& shades, const palette_lookup& palette,
                                face_cell& cell);

// The alpha of a picture (which must have alpha), scaled to cover the face as
// scale_picture_to_face scales its colours: 0 where every picture pixel
// under a face pixel is transparent.
using face_alpha_shades = std::array<float, face_cell_size>;
void scale_alpha_to_face(const rgb_picture& picture, face_alpha_shades& alpha);
