// Reading the colours of a bitmap: the input is the whole bitmap file, read as
// a 96 x 120 face and as a 3 x 2 picture (small enough for the fuzzer to
// build every accepted form). Whatever the bytes, the checks must leave the
// decoder nothing it refuses; and a bitmap that passes must be one of the
// accepted forms and give, pixel for pixel, the colours that a plain reading
// of its rows and colour table gives.

#include "bitmap_colours.h"
#include "fuzz_support.h"

#include <cstdlib>

namespace {

std::uint16_t le16_at(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// The colour of the pixel at (row, x), top row first, read the plain way from
// a bitmap that passed the checks.
rgb_colour plain_pixel(const std::uint8_t* data, bitmap_shape shape, std::size_t row,
                       std::size_t x) {
    const std::uint32_t info_size = le32_at(data + 14);
    const std::uint32_t pixel_offset = le32_at(data + 10);
    const auto height = static_cast<std::int32_t>(le32_at(data + 22));
    const std::size_t bits = le16_at(data + 28);
    const std::size_t row_size = (shape.width * bits + 31) / 32 * 4;
    const std::size_t file_row = height < 0 ? row : shape.height - 1 - row;
    const std::uint8_t* pixels = data + pixel_offset + file_row * row_size;
    if (bits == 24) {
        return rgb_colour{pixels[3 * x + 2], pixels[3 * x + 1], pixels[3 * x]};
    }
    const std::uint8_t* entry = data + 14 + info_size + 4 * pixels[x];
    return rgb_colour{entry[2], entry[1], entry[0]};
}

void check_shape(const std::uint8_t* data, std::size_t size, bitmap_shape shape) {
    std::vector<rgb_colour> colours;
    const bitmap_check check = decode_bitmap_colours(data, size, shape, colours);
    require(check.problem != bitmap_problem::undecodable);
    require(check.problem != bitmap_problem::read_failure);
    if (check.problem != bitmap_problem::none) {
        require(colours.empty());
        return;
    }

    require(size >= 54 && data[0] == 'B' && data[1] == 'M');
    const std::uint32_t info_size = le32_at(data + 14);
    require(info_size == 40 || info_size == 108 || info_size == 124);
    require(le16_at(data + 26) == 1);
    require(le32_at(data + 18) == shape.width);
    const auto height = static_cast<std::int32_t>(le32_at(data + 22));
    require(static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(height))) == shape.height);
    const std::size_t bits = le16_at(data + 28);
    require(bits == 24 || bits == 8);
    require(le32_at(data + 30) == 0);

    require(colours.size() == shape.width * shape.height);
    for (std::size_t row = 0; row < shape.height; ++row) {
        for (std::size_t x = 0; x < shape.width; ++x) {
            require(colours[row * shape.width + x] == plain_pixel(data, shape, row, x));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_shape(data, size, bitmap_shape{face_width, face_height});
    check_shape(data, size, bitmap_shape{3, 2});
    return 0;
}
