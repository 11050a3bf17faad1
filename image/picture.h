#pragma once
// A picture of any size as the player saved it, in red, green and blue: what
// a PNG or a bitmap of any size holds once decoded, before it is made into a
// face of 96 x 120 palette indices.

#include "face_colours.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct rgb_picture {
    std::size_t width = 0;
    std::size_t height = 0;
    // width * height colours, top row first, leftmost pixel first.
    std::vector<rgb_colour> pixels;
    // How opaque each pixel is, 0 (transparent) to 255, in the same order;
    // empty when every pixel is opaque, as most faces are.
    std::vector<std::uint8_t> alpha{};
};

// The largest side of a picture that is read at all: a face drawn on a
// canvas of up to 8192 x 8192 pixels.
inline constexpr std::size_t largest_picture_side = 8192;
