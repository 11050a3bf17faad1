#pragma once
// PNG images as the changes page embeds them: faces as palette indices
// (colour type 3, 8 bits a pixel), a few kilobytes each, in the colours of
// the game's palette exactly; and pictures in their own colours (colour type
// 2, 8 bits a sample, or 6 with the alpha of a transparent picture), as the
// player saved them. zlib compresses the rows.

#include "face_colours.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct png_palette_image {
    std::size_t width = 0;
    std::size_t height = 0;
    // width * height indices, top row first, leftmost pixel first.
    std::span<const std::uint8_t> indices;
    // Red, green and blue of each palette entry: 1 to 256 entries, each
    // index of the picture below their number.
    std::span<const std::uint8_t> palette_rgb;
};

std::string encode_png(const png_palette_image& image);

struct png_rgb_image {
    std::size_t width = 0;
    std::size_t height = 0;
    // width * height colours, top row first, leftmost pixel first.
    std::span<const rgb_colour> pixels;
    // The alpha of each pixel, in the same order; empty for an opaque
    // picture.
    std::span<const std::uint8_t> alpha{};
};

std::string encode_png_rgb(const png_rgb_image& image);

// The checksum of each PNG chunk (ISO 3309, zlib's crc32).
std::uint32_t crc32(std::span<const std::uint8_t> data);
