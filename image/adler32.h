#pragma once
// The Adler-32 checksum that ends a zlib stream, such as a PNG's image data.

#include <cstdint>
#include <span>

// The checksum of the bytes that gave `adler`, followed by `bytes`; the
// checksum of no bytes is 1.
std::uint32_t adler32_update(std::uint32_t adler, std::span<const std::uint8_t> bytes);
