// Reading the colours of a bitmap: the input is the whole bitmap file, read as
// a 96 x 120 face and as a 3 x 2 picture (small enough for the fuzzer to
// build every accepted form). Whatever the bytes, the reading must leave the
// bytes as they were; and a bitmap that passes must be one of the accepted
// forms and give, pixel for pixel, the colours that a plain reading of its
// rows, masks and colour table gives (run-length data through the run-length
// decoder, which has a harness of its own). As a face, the packer's walk that
// chooses palette indices row by row must find the same problem, or the
// indices that the whole colours give.

#include "bitmap_colours.h"
#include "bitmap_rle.h"
#include "colour_matching.h"
#include "face_indices.h"
#include "fuzz_support.h"

#include <array>
#include <cstdlib>

namespace {

std::uint16_t le16_at(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// What the plain reading needs of a bitmap that passed the checks.
struct plain_form {
    std::size_t info_size = 0;
    bool core = false;
    bool top_down = false;
    std::size_t bits = 0;
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 3> masks{};
    std::size_t table_at = 0;
    std::size_t table_entry = 4;
    std::size_t pixel_offset = 0;
};

plain_form form_of(const std::uint8_t* data) {
    plain_form form;
    form.info_size = le32_at(data + 14);
    form.core = form.info_size == 12;
    form.pixel_offset = le32_at(data + 10);
    form.bits = le16_at(data + (form.core ? 24 : 28));
    if (!form.core) {
        form.top_down = static_cast<std::int32_t>(le32_at(data + 22)) < 0;
        form.compression = le32_at(data + 30);
    }
    form.table_at = 14 + form.info_size;
    form.table_entry = form.core ? 3 : 4;
    if (form.compression == 3 || form.compression == 6) {
        form.masks = {le32_at(data + 54), le32_at(data + 58), le32_at(data + 62)};
        if (form.info_size == 40) {
            form.table_at += form.compression == 6 ? 16 : 12;
        }
    } else if (form.bits == 16) {
        form.masks = {0x7C00, 0x03E0, 0x001F};
    } else {
        form.masks = {0xFF0000, 0x00FF00, 0x0000FF};
    }
    return form;
}

// A part under its mask, widened to 8 bits by repeating its bits.
std::uint8_t part(std::uint32_t pixel, std::uint32_t mask) {
    int shift = 0;
    while ((mask >> shift & 1) == 0) {
        ++shift;
    }
    int width = 0;
    while (shift + width < 32 && (mask >> (shift + width) & 1) != 0) {
        ++width;
    }
    const std::uint32_t value = (pixel & mask) >> shift;
    std::uint32_t result = 0;
    for (int bit = 7; bit >= 0; --bit) {
        const int from = width - 1 - (7 - bit) % width;
        result |= (value >> from & 1) << bit;
    }
    return static_cast<std::uint8_t>(result);
}

rgb_colour table_colour(const std::uint8_t* data, const plain_form& form, std::size_t index) {
    const std::uint8_t* entry = data + form.table_at + form.table_entry * index;
    return rgb_colour{entry[2], entry[1], entry[0]};
}

// The colour of the pixel at (row, x), top row first, of an uncompressed
// bitmap.
rgb_colour plain_pixel(const std::uint8_t* data, const plain_form& form, bitmap_shape shape,
                       std::size_t row, std::size_t x) {
    const std::size_t row_size = (shape.width * form.bits + 31) / 32 * 4;
    const std::size_t file_row = form.top_down ? row : shape.height - 1 - row;
    const std::uint8_t* pixels = data + form.pixel_offset + file_row * row_size;
    switch (form.bits) {
    case 1:
        return table_colour(data, form, pixels[x / 8] >> (7 - x % 8) & 1);
    case 4:
        return table_colour(data, form, x % 2 == 0 ? pixels[x / 2] >> 4 : pixels[x / 2] & 15);
    case 8:
        return table_colour(data, form, pixels[x]);
    case 24:
        return rgb_colour{pixels[3 * x + 2], pixels[3 * x + 1], pixels[3 * x]};
    default: {
        const std::uint32_t pixel =
            form.bits == 16 ? le16_at(pixels + 2 * x) : le32_at(pixels + 4 * x);
        return rgb_colour{part(pixel, form.masks[0]), part(pixel, form.masks[1]),
                          part(pixel, form.masks[2])};
    }
    }
}

// A palette with colours twice and some alone, and an original cell of every
// index, so that all three rules come into play.
const palette_lookup& fuzz_palette() {
    static const palette_lookup lookup = [] {
        face_palette palette{};
        for (std::size_t i = 0; i < palette_entry_count; ++i) {
            const auto colour = static_cast<std::uint8_t>(i % 128 * 2);
            palette[4 * i] = colour;
            palette[4 * i + 1] = static_cast<std::uint8_t>(i % 7 == 0 ? 0 : colour);
            palette[4 * i + 2] = static_cast<std::uint8_t>(i % 5 == 0 ? 255 : colour);
        }
        return make_palette_lookup(palette);
    }();
    return lookup;
}

face_cell fuzz_original() {
    face_cell cell{};
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t x = 0; x < face_width; ++x) {
            cell[row][x] = static_cast<std::uint8_t>(row * 5 + x);
        }
    }
    return cell;
}

void check_face_indices(const std::uint8_t* data, std::size_t size, const bitmap_check& whole,
                        const std::vector<rgb_colour>& colours) {
    const face_cell original = fuzz_original();
    face_cell cell{};
    const face_indices_result result =
        match_face_bitmap(data, size, fuzz_palette(), original, cell);
    require(result.check.problem == whole.problem);
    require(result.check.found == whole.found);
    require(result.check.found_too == whole.found_too);
    if (whole.problem != bitmap_problem::none) {
        return;
    }
    face_colours face{};
    std::copy(colours.begin(), colours.end(), face.begin());
    face_cell expected{};
    require(result.nearest_count == match_face_colours(fuzz_palette(), face, original, expected));
    require(cell == expected);
}

void check_shape(const std::uint8_t* data, std::size_t size, bitmap_shape shape) {
    // The bytes in a buffer of their own size, so that any read past them is
    // caught.
    std::vector<std::uint8_t> bytes(data, data + size);
    std::vector<rgb_colour> colours(shape.width * shape.height);
    const bitmap_check check = decode_bitmap_colours(bytes.data(), size, shape, colours.data());
    require(check.problem != bitmap_problem::read_failure);
    require(std::equal(bytes.begin(), bytes.end(), data));
    if (shape.width == face_width && shape.height == face_height) {
        check_face_indices(bytes.data(), size, check, colours);
    }
    if (check.problem != bitmap_problem::none) {
        return;
    }

    require(size >= 26 && data[0] == 'B' && data[1] == 'M');
    const plain_form form = form_of(data);
    require(size >= 14 + form.info_size);
    const std::size_t planes_at = form.core ? 22 : 26;
    require(le16_at(data + planes_at) == 1);
    const std::int64_t width =
        form.core ? le16_at(data + 18) : static_cast<std::int32_t>(le32_at(data + 18));
    const std::int64_t height =
        form.core ? le16_at(data + 20) : static_cast<std::int32_t>(le32_at(data + 22));
    require(width == static_cast<std::int64_t>(shape.width));
    require(std::abs(height) == static_cast<std::int64_t>(shape.height));

    if (form.compression == 1 || form.compression == 2) {
        require(!form.top_down);
        require(form.bits == (form.compression == 1 ? 8u : 4u));
        std::vector<std::uint8_t> indices(shape.width * shape.height);
        const rle_image image{shape.width, shape.height, form.compression == 1 ? 8u : 4u};
        require(decode_rle(data + form.pixel_offset, size - form.pixel_offset, image,
                           indices.data()) == rle_result::complete);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            require(colours[i] == table_colour(data, form, indices[i]));
        }
        return;
    }
    require(form.compression == 0 || form.compression == 3 || form.compression == 6);
    for (std::size_t row = 0; row < shape.height; ++row) {
        for (std::size_t x = 0; x < shape.width; ++x) {
            require(colours[row * shape.width + x] == plain_pixel(data, form, shape, row, x));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_shape(data, size, bitmap_shape{face_width, face_height});
    check_shape(data, size, bitmap_shape{3, 2});
    return 0;
}
