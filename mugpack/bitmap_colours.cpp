#include "bitmap_colours.h"

#include "bitmap_rle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#define STBI_NO_STDIO
#include <stb_image.h>

namespace {

// Positions of the fields used, counted from the start of the file.
constexpr std::size_t pixel_offset_at = 10;
constexpr std::size_t file_header_size = 14;
constexpr std::size_t info_header_size_at = 14;
// BITMAPCOREHEADER (OS/2): width and height of 16 bits, no compression.
constexpr std::size_t core_width_at = 18;
constexpr std::size_t core_height_at = 20;
constexpr std::size_t core_planes_at = 22;
constexpr std::size_t core_bits_per_pixel_at = 24;
// BITMAPINFOHEADER and the headers that extend it.
constexpr std::size_t width_at = 18;
constexpr std::size_t height_at = 22;
constexpr std::size_t planes_at = 26;
constexpr std::size_t bits_per_pixel_at = 28;
constexpr std::size_t compression_at = 30;
constexpr std::size_t colours_used_at = 46;
// The red, green and blue masks: in the headers larger than 40 bytes, or
// right after a 40-byte header.
constexpr std::size_t masks_at = 54;

constexpr std::uint32_t core_header_size = 12;
constexpr std::uint32_t plain_info_header_size = 40;
constexpr std::uint32_t accepted_info_header_sizes[] = {12, 40, 52, 56, 108, 124};

constexpr std::uint32_t uncompressed = 0;
constexpr std::uint32_t run_length_8 = 1;
constexpr std::uint32_t run_length_4 = 2;
constexpr std::uint32_t bit_fields = 3;
constexpr std::uint32_t jpeg = 4;
constexpr std::uint32_t png = 5;
constexpr std::uint32_t alpha_bit_fields = 6;

constexpr std::size_t most_colours = 256;

struct bitmap_layout {
    std::uint32_t info_size = 0;
    bool top_down = false;
    std::size_t bits_per_pixel = 0;
    std::uint32_t compression = uncompressed;
    std::array<std::uint32_t, 3> masks{}; // red, green, blue; 16 and 32 bits
    std::size_t headers_end = 0;          // after the info header and the masks
    std::size_t table_entry_size = 4;     // 3 with the 12-byte header
    std::size_t colour_count = 0;         // 1, 4 and 8 bits
    std::size_t pixel_offset = 0;
    std::size_t row_size = 0; // uncompressed, with the fill to a multiple of 4
};

std::uint16_t load_le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

bitmap_check found(bitmap_problem problem, std::int64_t value = 0, std::int64_t other = 0) {
    return bitmap_check{problem, value, other};
}

bool is_indexed(const bitmap_layout& layout) {
    return layout.bits_per_pixel <= 8;
}

bool is_run_length(const bitmap_layout& layout) {
    return layout.compression == run_length_8 || layout.compression == run_length_4;
}

bool has_bit_fields(const bitmap_layout& layout) {
    return layout.compression == bit_fields || layout.compression == alpha_bit_fields;
}

// The file header, the size of the info header and the info header itself.
bitmap_check check_info_header(const std::uint8_t* bytes, std::size_t size, bitmap_layout& layout) {
    if (size < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        return found(bitmap_problem::not_a_bitmap);
    }
    if (size < info_header_size_at + 4) {
        return found(bitmap_problem::short_header);
    }
    layout.info_size = load_le32(bytes + info_header_size_at);
    if (std::find(std::begin(accepted_info_header_sizes), std::end(accepted_info_header_sizes),
                  layout.info_size) == std::end(accepted_info_header_sizes)) {
        return found(bitmap_problem::info_header_size, layout.info_size);
    }
    layout.headers_end = file_header_size + layout.info_size;
    if (size < layout.headers_end) {
        return found(bitmap_problem::short_header);
    }
    layout.pixel_offset = load_le32(bytes + pixel_offset_at);
    return found(bitmap_problem::none);
}

// Planes, width, height and bits per pixel.
bitmap_check check_dimensions(const std::uint8_t* bytes, bitmap_shape shape,
                              bitmap_layout& layout) {
    const bool core = layout.info_size == core_header_size;
    if (load_le16(bytes + (core ? core_planes_at : planes_at)) != 1) {
        return found(bitmap_problem::not_a_bitmap);
    }
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (core) {
        width = load_le16(bytes + core_width_at);
        height = load_le16(bytes + core_height_at);
    } else {
        width = static_cast<std::int32_t>(load_le32(bytes + width_at));
        height = static_cast<std::int32_t>(load_le32(bytes + height_at));
    }
    // A negative height marks rows stored top row first.
    layout.top_down = height < 0;
    const std::int64_t rows = height < 0 ? -height : height;
    if (width != static_cast<std::int64_t>(shape.width) ||
        rows != static_cast<std::int64_t>(shape.height)) {
        return found(bitmap_problem::dimensions, width, rows);
    }
    layout.bits_per_pixel = load_le16(bytes + (core ? core_bits_per_pixel_at : bits_per_pixel_at));
    switch (layout.bits_per_pixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return found(bitmap_problem::bit_depth, static_cast<std::int64_t>(layout.bits_per_pixel));
    }
    layout.row_size = (shape.width * layout.bits_per_pixel + 31) / 32 * 4;
    return found(bitmap_problem::none);
}

bitmap_check check_compression(const std::uint8_t* bytes, bitmap_layout& layout) {
    if (layout.info_size == core_header_size) {
        return found(bitmap_problem::none);
    }
    layout.compression = load_le32(bytes + compression_at);
    const auto bits = static_cast<std::int64_t>(layout.bits_per_pixel);
    bool fits_bits = true;
    switch (layout.compression) {
    case uncompressed:
        break;
    case run_length_8:
        fits_bits = bits == 8;
        break;
    case run_length_4:
        fits_bits = bits == 4;
        break;
    case bit_fields:
    case alpha_bit_fields:
        fits_bits = bits == 16 || bits == 32;
        break;
    case jpeg:
    case png:
    default:
        return found(bitmap_problem::compression, layout.compression);
    }
    if (!fits_bits) {
        return found(bitmap_problem::compression_bit_depth, layout.compression, bits);
    }
    if (is_run_length(layout) && layout.top_down) {
        return found(bitmap_problem::top_down_run_length, layout.compression);
    }
    return found(bitmap_problem::none);
}

// One run of at most 8 bits; stb_image scales such a run to 0-255.
bool is_usable_mask(std::uint32_t mask) {
    if (mask == 0 || std::popcount(mask) > 8) {
        return false;
    }
    const std::uint32_t past_run = mask + (mask & (~mask + 1));
    return (past_run & (past_run - 1)) == 0;
}

bitmap_check check_masks(const std::uint8_t* bytes, std::size_t size, bitmap_layout& layout) {
    if (is_indexed(layout) || layout.bits_per_pixel == 24) {
        return found(bitmap_problem::none);
    }
    if (!has_bit_fields(layout)) {
        layout.masks = layout.bits_per_pixel == 16
                           ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                           : std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
        return found(bitmap_problem::none);
    }
    if (layout.info_size == plain_info_header_size) {
        // The masks follow the header; an alpha mask too with
        // BI_ALPHABITFIELDS.
        layout.headers_end += layout.compression == alpha_bit_fields ? 16 : 12;
        if (size < layout.headers_end) {
            return found(bitmap_problem::short_header);
        }
    }
    for (std::size_t i = 0; i < layout.masks.size(); ++i) {
        layout.masks[i] = load_le32(bytes + masks_at + 4 * i);
    }
    const auto [red, green, blue] = layout.masks;
    if (!is_usable_mask(red) || !is_usable_mask(green) || !is_usable_mask(blue) ||
        (red & green) != 0 || (red & blue) != 0 || (green & blue) != 0) {
        return found(bitmap_problem::bit_masks);
    }
    return found(bitmap_problem::none);
}

// The colour table of 1, 4 and 8 bits, between the headers and the pixel
// data; and where the pixel data of the other depths start.
bitmap_check check_colour_table(const std::uint8_t* bytes, bitmap_layout& layout) {
    if (!is_indexed(layout)) {
        if (layout.pixel_offset < layout.headers_end) {
            return found(bitmap_problem::pixel_data_offset);
        }
        return found(bitmap_problem::none);
    }
    const std::size_t most = std::size_t{1} << layout.bits_per_pixel;
    if (layout.pixel_offset < layout.headers_end) {
        return found(bitmap_problem::colour_table);
    }
    if (layout.info_size == core_header_size) {
        // No count of colours: the table fills the room, up to the most that
        // the bits index.
        layout.table_entry_size = 3;
        layout.colour_count =
            std::min(most, (layout.pixel_offset - layout.headers_end) / layout.table_entry_size);
        if (layout.colour_count == 0) {
            return found(bitmap_problem::colour_table);
        }
        return found(bitmap_problem::none);
    }
    // No count of colours means a full table.
    const std::uint32_t colours_used = load_le32(bytes + colours_used_at);
    layout.colour_count = colours_used == 0 ? most : colours_used;
    if (layout.colour_count > most ||
        layout.pixel_offset - layout.headers_end < layout.table_entry_size * layout.colour_count) {
        return found(bitmap_problem::colour_table);
    }
    return found(bitmap_problem::none);
}

bitmap_check check_pixel_data(std::size_t size, bitmap_shape shape, const bitmap_layout& layout) {
    if (is_run_length(layout)) {
        return found(bitmap_problem::none);
    }
    if (layout.pixel_offset > size ||
        (size - layout.pixel_offset) / layout.row_size < shape.height) {
        return found(bitmap_problem::short_pixel_data);
    }
    return found(bitmap_problem::none);
}

bitmap_check check_headers(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                           bitmap_layout& layout) {
    bitmap_check check = check_info_header(bytes, size, layout);
    if (check.problem == bitmap_problem::none) {
        check = check_dimensions(bytes, shape, layout);
    }
    if (check.problem == bitmap_problem::none) {
        check = check_compression(bytes, layout);
    }
    if (check.problem == bitmap_problem::none) {
        check = check_masks(bytes, size, layout);
    }
    if (check.problem == bitmap_problem::none) {
        check = check_colour_table(bytes, layout);
    }
    if (check.problem == bitmap_problem::none) {
        check = check_pixel_data(size, shape, layout);
    }
    return check;
}

std::size_t index_at(const std::uint8_t* row, std::size_t bits_per_pixel, std::size_t x) {
    switch (bits_per_pixel) {
    case 1:
        return row[x / 8] >> (7 - x % 8) & 1;
    case 4:
        return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
    default:
        return row[x];
    }
}

// stb_image would take an index beyond the table for a colour of its own.
bitmap_check check_indices(const std::uint8_t* bytes, bitmap_shape shape,
                           const bitmap_layout& layout) {
    for (std::size_t row = 0; row < shape.height; ++row) {
        const std::uint8_t* pixels = bytes + layout.pixel_offset + row * layout.row_size;
        for (std::size_t x = 0; x < shape.width; ++x) {
            const std::size_t index = index_at(pixels, layout.bits_per_pixel, x);
            if (index >= layout.colour_count) {
                return found(bitmap_problem::index_outside_table, static_cast<std::int64_t>(index));
            }
        }
    }
    return found(bitmap_problem::none);
}

rgb_colour table_colour(const std::uint8_t* bytes, const bitmap_layout& layout, std::size_t index) {
    const std::uint8_t* entry = bytes + layout.headers_end + layout.table_entry_size * index;
    return rgb_colour{entry[2], entry[1], entry[0]};
}

bitmap_check decode_run_length(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                               const bitmap_layout& layout, rgb_colour* colours) {
    std::vector<std::uint8_t> indices(shape.width * shape.height);
    const std::size_t start = std::min(layout.pixel_offset, size);
    const rle_image image{shape.width, shape.height, layout.compression == run_length_8 ? 8u : 4u};
    const rle_result result = decode_rle(bytes + start, size - start, image, indices.data());
    if (result == rle_result::cut_short) {
        return found(bitmap_problem::run_length_cut_short);
    }
    if (result == rle_result::past_rows) {
        return found(bitmap_problem::run_length_past_rows);
    }
    for (const std::uint8_t index : indices) {
        if (index >= layout.colour_count) {
            return found(bitmap_problem::index_outside_table, index);
        }
    }
    for (std::size_t i = 0; i < indices.size(); ++i) {
        colours[i] = table_colour(bytes, layout, indices[i]);
    }
    return found(bitmap_problem::none);
}

bool is_known_to_stb(std::uint32_t info_size) {
    return info_size == 40 || info_size == 56 || info_size == 108 || info_size == 124;
}

// Whether stb_image reads the file as it is. It takes the headers of 40,
// 56, 108 and 124 bytes, and everything between them and the pixel data for
// the colour table (at most 256 entries of 4 bytes); it wants 16, 24 and
// 32-bit pixel data right after the headers; it reads the masks of bit
// fields only after a 40-byte header; and with 16 bits it takes the alpha
// mask of a larger header even when the bitmap is not one of bit fields.
bool stb_takes_as_it_is(const bitmap_layout& layout) {
    const std::size_t after_info = file_header_size + layout.info_size;
    if (layout.compression == bit_fields) {
        return layout.info_size == plain_info_header_size && layout.pixel_offset == after_info + 12;
    }
    if (layout.compression != uncompressed || !is_known_to_stb(layout.info_size)) {
        return false;
    }
    if (is_indexed(layout)) {
        return (layout.pixel_offset - after_info) / 4 <= most_colours;
    }
    if (layout.bits_per_pixel == 16 && layout.info_size > 56) {
        return false;
    }
    return layout.pixel_offset == after_info;
}

void append_le16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

void append_le32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    std::uint8_t field[4];
    store_le32(field, value);
    bytes.insert(bytes.end(), std::begin(field), std::end(field));
}

// The same picture as a bitmap that stb_image takes: a 40-byte header, the
// masks (16 and 32 bits) or the colour table with entries of 4 bytes (1, 4
// and 8 bits), then the pixel rows.
std::vector<std::uint8_t> plain_form(const std::uint8_t* bytes, bitmap_shape shape,
                                     const bitmap_layout& layout) {
    const std::size_t pixel_bytes = layout.row_size * shape.height;
    const std::size_t before_pixels = file_header_size + plain_info_header_size +
                                      (is_indexed(layout)            ? 4 * layout.colour_count
                                       : layout.bits_per_pixel == 24 ? 0
                                                                     : 12);
    std::vector<std::uint8_t> plain;
    plain.reserve(before_pixels + pixel_bytes);
    plain.push_back('B');
    plain.push_back('M');
    append_le32(plain, static_cast<std::uint32_t>(before_pixels + pixel_bytes));
    append_le32(plain, 0);
    append_le32(plain, static_cast<std::uint32_t>(before_pixels));
    append_le32(plain, plain_info_header_size);
    const auto rows = static_cast<std::int32_t>(shape.height);
    append_le32(plain, static_cast<std::uint32_t>(shape.width));
    append_le32(plain, static_cast<std::uint32_t>(layout.top_down ? -rows : rows));
    append_le16(plain, 1);
    append_le16(plain, static_cast<std::uint32_t>(layout.bits_per_pixel));
    const bool masks = !is_indexed(layout) && layout.bits_per_pixel != 24;
    append_le32(plain, masks ? bit_fields : uncompressed);
    for (int field = 0; field < 5; ++field) { // image size, resolutions, colours
        append_le32(plain, 0);
    }
    if (masks) {
        for (const std::uint32_t mask : layout.masks) {
            append_le32(plain, mask);
        }
    }
    for (std::size_t i = 0; is_indexed(layout) && i < layout.colour_count; ++i) {
        const rgb_colour colour = table_colour(bytes, layout, i);
        plain.insert(plain.end(), {colour.blue, colour.green, colour.red, 0});
    }
    const std::uint8_t* pixels = bytes + layout.pixel_offset;
    plain.insert(plain.end(), pixels, pixels + pixel_bytes);
    return plain;
}

static_assert(sizeof(rgb_colour) == 3 && std::is_trivially_copyable_v<rgb_colour>,
              "colours are laid out as stb_image's red, green and blue bytes");

// stb_image's colours, top row first, of a bitmap whose rows it gave in the
// order given.
bitmap_check decode_with_stb(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                             bool rows_bottom_first, rgb_colour* colours) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        return found(bitmap_problem::undecodable);
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    const int rgb = 3;
    stbi_uc* decoded =
        stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, rgb);
    if (decoded == nullptr) {
        return found(bitmap_problem::undecodable);
    }
    const bool same_shape = static_cast<std::size_t>(width) == shape.width &&
                            static_cast<std::size_t>(height) == shape.height;
    if (same_shape) {
        const std::size_t row_bytes = shape.width * sizeof(rgb_colour);
        for (std::size_t row = 0; row < shape.height; ++row) {
            const std::size_t from = rows_bottom_first ? shape.height - 1 - row : row;
            std::memcpy(colours + row * shape.width, decoded + from * row_bytes, row_bytes);
        }
    }
    stbi_image_free(decoded);
    return found(same_shape ? bitmap_problem::none : bitmap_problem::undecodable);
}

// The file as it is. stb_image turns bottom-up rows over in place one byte
// at a time; told that they are top-down, it leaves them as they are, and
// they are turned over here in whole rows as they are copied.
bitmap_check decode_as_it_is(std::uint8_t* bytes, bitmap_shape shape, const bitmap_layout& layout,
                             rgb_colour* colours) {
    // Only the bytes up to the last pixel row go to the decoder.
    const std::size_t used = layout.pixel_offset + layout.row_size * shape.height;
    if (layout.top_down) {
        return decode_with_stb(bytes, used, shape, false, colours);
    }
    std::uint8_t height_field[4];
    std::memcpy(height_field, bytes + height_at, sizeof height_field);
    const auto rows = static_cast<std::int32_t>(shape.height);
    const auto top_down_height = static_cast<std::uint32_t>(-rows);
    store_le32(bytes + height_at, top_down_height);
    const bitmap_check check = decode_with_stb(bytes, used, shape, true, colours);
    std::memcpy(bytes + height_at, height_field, sizeof height_field);
    return check;
}

} // namespace

bitmap_check decode_bitmap_colours(std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                                   rgb_colour* colours) {
    bitmap_layout layout;
    const bitmap_check headers = check_headers(bytes, size, shape, layout);
    if (headers.problem != bitmap_problem::none) {
        return headers;
    }
    if (is_run_length(layout)) {
        return decode_run_length(bytes, size, shape, layout, colours);
    }
    if (is_indexed(layout)) {
        const bitmap_check indices = check_indices(bytes, shape, layout);
        if (indices.problem != bitmap_problem::none) {
            return indices;
        }
    }
    if (stb_takes_as_it_is(layout)) {
        return decode_as_it_is(bytes, shape, layout, colours);
    }
    std::vector<std::uint8_t> plain = plain_form(bytes, shape, layout);
    const bitmap_layout plain_layout = {.info_size = plain_info_header_size,
                                        .top_down = layout.top_down,
                                        .pixel_offset =
                                            plain.size() - layout.row_size * shape.height,
                                        .row_size = layout.row_size};
    return decode_as_it_is(plain.data(), shape, plain_layout, colours);
}

bitmap_check read_face_colours(data_file& file, face_colours& colours) {
    // One buffer for every bitmap of the run; only the pages that a read
    // fills are ever touched.
    static const std::unique_ptr<std::uint8_t[]> bytes =
        std::make_unique_for_overwrite<std::uint8_t[]>(face_bitmap_read_limit);
    const std::optional<std::size_t> got = read_up_to(file, bytes.get(), face_bitmap_read_limit);
    if (!got) {
        return found(bitmap_problem::read_failure);
    }
    return decode_bitmap_colours(bytes.get(), *got, bitmap_shape{face_width, face_height},
                                 colours.data());
}
