#include "bitmap_colours.h"

#include <algorithm>
#include <climits>

#define STBI_NO_STDIO
#include <stb_image.h>

namespace {

// Positions of the fields used, counted from the start of the file.
constexpr std::size_t signature_at = 0;
constexpr std::size_t pixel_offset_at = 10;
constexpr std::size_t file_header_size = 14;
constexpr std::size_t info_header_size_at = 14;
constexpr std::size_t width_at = 18;
constexpr std::size_t height_at = 22;
constexpr std::size_t planes_at = 26;
constexpr std::size_t bits_per_pixel_at = 28;
constexpr std::size_t compression_at = 30;
constexpr std::size_t colours_used_at = 46;

// BITMAPINFOHEADER, BITMAPV4HEADER, BITMAPV5HEADER: what image editors write.
constexpr std::uint32_t accepted_info_header_sizes[] = {40, 108, 124};
constexpr std::uint32_t uncompressed = 0;
constexpr std::size_t colour_table_entry_size = 4;
constexpr std::size_t most_colours = 256;

// Where the pieces of a bitmap that passed the header checks lie.
struct bitmap_layout {
    std::size_t headers_end = 0;
    std::size_t pixel_offset = 0;
    std::size_t bits_per_pixel = 0;
    std::size_t colour_count = 0; // 8-bit only
    std::size_t row_size = 0;     // with the fill bytes that make it a multiple of 4
};

std::uint16_t load_le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

bitmap_check found(bitmap_problem problem, std::int64_t value = 0, std::int64_t other = 0) {
    return bitmap_check{problem, value, other};
}

bool is_accepted_info_header_size(std::uint32_t size) {
    return std::find(std::begin(accepted_info_header_sizes), std::end(accepted_info_header_sizes),
                     size) != std::end(accepted_info_header_sizes);
}

// The file header and the info header, and whether the colour table and the
// pixel rows they describe lie within the file.
bitmap_check check_headers(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                           bitmap_layout& layout) {
    if (size < 2 || bytes[signature_at] != 'B' || bytes[signature_at + 1] != 'M') {
        return found(bitmap_problem::not_a_bitmap);
    }
    if (size < info_header_size_at + 4) {
        return found(bitmap_problem::short_header);
    }
    const std::uint32_t info_header_size = load_le32(bytes + info_header_size_at);
    if (!is_accepted_info_header_size(info_header_size)) {
        return found(bitmap_problem::info_header_size, info_header_size);
    }
    layout.headers_end = file_header_size + info_header_size;
    if (size < layout.headers_end) {
        return found(bitmap_problem::short_header);
    }
    if (load_le16(bytes + planes_at) != 1) {
        return found(bitmap_problem::not_a_bitmap);
    }
    // A negative height marks rows stored top row first.
    const std::int64_t width = static_cast<std::int32_t>(load_le32(bytes + width_at));
    const std::int64_t height = static_cast<std::int32_t>(load_le32(bytes + height_at));
    const std::int64_t rows = height < 0 ? -height : height;
    if (width != static_cast<std::int64_t>(shape.width) ||
        rows != static_cast<std::int64_t>(shape.height)) {
        return found(bitmap_problem::dimensions, width, rows);
    }
    layout.bits_per_pixel = load_le16(bytes + bits_per_pixel_at);
    if (layout.bits_per_pixel != 24 && layout.bits_per_pixel != 8) {
        return found(bitmap_problem::bit_depth, static_cast<std::int64_t>(layout.bits_per_pixel));
    }
    const std::uint32_t compression = load_le32(bytes + compression_at);
    if (compression != uncompressed) {
        return found(bitmap_problem::compression, compression);
    }

    layout.pixel_offset = load_le32(bytes + pixel_offset_at);
    if (layout.bits_per_pixel == 8) {
        // No count of colours means a full table.
        const std::uint32_t colours_used = load_le32(bytes + colours_used_at);
        layout.colour_count = colours_used == 0 ? most_colours : colours_used;
        if (layout.colour_count > most_colours ||
            layout.pixel_offset <
                layout.headers_end + colour_table_entry_size * layout.colour_count) {
            return found(bitmap_problem::colour_table);
        }
        // The decoder takes everything between the info header and the
        // pixel data for the table, which cannot hold more than 256 colours.
        if (layout.pixel_offset - layout.headers_end >
            colour_table_entry_size * (most_colours + 1) - 1) {
            return found(bitmap_problem::pixel_data_offset);
        }
    } else if (layout.pixel_offset != layout.headers_end) {
        // 24-bit pixel data follow the headers directly.
        return found(bitmap_problem::pixel_data_offset);
    }

    layout.row_size = (shape.width * layout.bits_per_pixel + 31) / 32 * 4;
    if (layout.pixel_offset > size ||
        (layout.row_size > 0 && (size - layout.pixel_offset) / layout.row_size < shape.height)) {
        return found(bitmap_problem::short_pixel_data);
    }
    return found(bitmap_problem::none);
}

// The decoder would take an index beyond the table for a colour of its own.
bitmap_check check_indices(const std::uint8_t* bytes, bitmap_shape shape,
                           const bitmap_layout& layout) {
    for (std::size_t row = 0; row < shape.height; ++row) {
        const std::uint8_t* pixels = bytes + layout.pixel_offset + row * layout.row_size;
        for (std::size_t x = 0; x < shape.width; ++x) {
            if (pixels[x] >= layout.colour_count) {
                return found(bitmap_problem::index_outside_table, pixels[x]);
            }
        }
    }
    return found(bitmap_problem::none);
}

} // namespace

bitmap_check decode_bitmap_colours(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                                   std::vector<rgb_colour>& colours) {
    bitmap_layout layout;
    const bitmap_check headers = check_headers(bytes, size, shape, layout);
    if (headers.problem != bitmap_problem::none) {
        return headers;
    }
    if (layout.bits_per_pixel == 8) {
        const bitmap_check indices = check_indices(bytes, shape, layout);
        if (indices.problem != bitmap_problem::none) {
            return indices;
        }
    }

    // Only the bytes up to the last pixel row go to the decoder.
    const std::size_t used = layout.pixel_offset + layout.row_size * shape.height;
    if (used > static_cast<std::size_t>(INT_MAX)) {
        return found(bitmap_problem::undecodable);
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    const int rgb = 3;
    stbi_uc* decoded =
        stbi_load_from_memory(bytes, static_cast<int>(used), &width, &height, &channels, rgb);
    if (decoded == nullptr) {
        return found(bitmap_problem::undecodable);
    }
    if (static_cast<std::size_t>(width) != shape.width ||
        static_cast<std::size_t>(height) != shape.height) {
        stbi_image_free(decoded);
        return found(bitmap_problem::undecodable);
    }
    // The decoder gives the rows top row first, whichever way the file
    // stores them, and the colours of 8-bit pixels from their table.
    colours.resize(shape.width * shape.height);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = rgb_colour{decoded[rgb * i], decoded[rgb * i + 1], decoded[rgb * i + 2]};
    }
    stbi_image_free(decoded);
    return found(bitmap_problem::none);
}

bitmap_check read_face_colours(data_file& file, face_colours& colours) {
    std::vector<std::uint8_t> bytes(face_bitmap_read_limit);
    const std::optional<std::size_t> got = read_up_to(file, bytes.data(), bytes.size());
    if (!got) {
        return found(bitmap_problem::read_failure);
    }
    std::vector<rgb_colour> decoded;
    const bitmap_check check =
        decode_bitmap_colours(bytes.data(), *got, bitmap_shape{face_width, face_height}, decoded);
    if (check.problem == bitmap_problem::none) {
        std::copy(decoded.begin(), decoded.end(), colours.begin());
    }
    return check;
}
