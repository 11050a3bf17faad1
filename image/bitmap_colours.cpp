/*
 * Checks and decodes Windows bitmap files held in memory into RGB colours, top row first, and
 * reads the alpha of bit-field bitmaps. check_bitmap_headers runs a chain of checks. Each check
 * fills more of a bitmap_layout that the next one relies on, and the chain stops at the first
 * problem. decode_bitmap_colours then picks run-length, indexed or direct decoding from that
 * layout. Uncompressed pixels are read in place through stored_row, which hides whether rows are
 * stored bottom-up or top-down. read_bitmap_bytes fills one static buffer shared by all calls, so
 * the span it returns is only good until it is called again.
 */
#include "bitmap_colours.h"

#include "bitmap_rle.h"
#include "platform.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Positions of the fields used, counted from the start of the file.
constexpr std::size_t pixel_offset_at = 10;
// The file header is 14 bytes, so the info header starts here, and headers_end is this plus the
// info header's size.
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
// An info header of any other size is refused by check_info_header and read_stored_form.
constexpr std::uint32_t accepted_info_header_sizes[] = {12, 40, 52, 56, 108, 124};

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
std::uint16_t load_le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Fields not passed stay 0, as bitmap_check expects of unused ones.
bitmap_check found(bitmap_problem problem, std::int64_t value = 0, std::int64_t other = 0) {
    return bitmap_check{problem, value, other};
}

bool has_bit_fields(const bitmap_layout& layout) {
    return layout.compression == bitmap_compression::bit_fields ||
           layout.compression == bitmap_compression::alpha_bit_fields;
}

// The file header, the size of the info header and the info header itself.
bitmap_check check_info_header(const std::uint8_t* bytes, std::size_t size, bitmap_layout& layout) {
    // The signature is tested before any length, so a file of another kind is reported as
    // not_a_bitmap and not as a short header.
    if (size < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        return found(bitmap_problem::not_a_bitmap);
    }
    // 18 bytes are needed to read the info header's size at 14 to 17; the pixel offset at 10 to 13
    // lies within them too.
    if (size < info_header_size_at + 4) {
        return found(bitmap_problem::short_header);
    }
    layout.info_size = load_le32(bytes + info_header_size_at);
    if (std::find(std::begin(accepted_info_header_sizes), std::end(accepted_info_header_sizes),
                  layout.info_size) == std::end(accepted_info_header_sizes)) {
        return found(bitmap_problem::info_header_size, layout.info_size);
    }
    // headers_end covers the file and info headers; check_masks may move it past masks that follow
    // a 40-byte header.
    layout.headers_end = file_header_size + layout.info_size;
    // Every later info-header field lies below headers_end, so this test keeps those reads inside
    // the file.
    if (size < layout.headers_end) {
        return found(bitmap_problem::short_header);
    }
    // Taken as written; check_colour_table and check_pixel_data decide whether it can be used.
    layout.pixel_offset = load_le32(bytes + pixel_offset_at);
    return found(bitmap_problem::none);
}

// Planes, then the width and the rows; a negative height marks rows stored
// top row first.
bitmap_check check_planes_and_size(const std::uint8_t* bytes, bitmap_layout& layout,
                                   bitmap_size& size) {
    // The 12-byte header keeps its fields at other offsets and in 16 bits.
    const bool core = layout.info_size == core_header_size;
    if (load_le16(bytes + (core ? core_planes_at : planes_at)) != 1) {
        return found(bitmap_problem::not_a_bitmap);
    }
    std::int64_t height = 0;
    if (core) {
        size.width = load_le16(bytes + core_width_at);
        // Read unsigned, so a bitmap with the 12-byte header is never top-down.
        height = load_le16(bytes + core_height_at);
    } else {
        size.width = static_cast<std::int32_t>(load_le32(bytes + width_at));
        // The cast gives the field its sign: 0xFFFFFF88 becomes -120, which sets top_down and
        // gives a height of 120.
        height = static_cast<std::int32_t>(load_le32(bytes + height_at));
    }
    layout.top_down = height < 0;
    size.height = height < 0 ? -height : height;
    return found(bitmap_problem::none);
}

// Planes, width, height and bits per pixel.
bitmap_check check_dimensions(const std::uint8_t* bytes, bitmap_shape shape,
                              bitmap_layout& layout) {
    const bool core = layout.info_size == core_header_size;
    bitmap_size size;
    const bitmap_check planes = check_planes_and_size(bytes, layout, size);
    if (planes.problem != bitmap_problem::none) {
        return planes;
    }
    // A negative width never matches, since shape.width is unsigned and the comparison is made in
    // 64 bits.
    if (size.width != static_cast<std::int64_t>(shape.width) ||
        size.height != static_cast<std::int64_t>(shape.height)) {
        return found(bitmap_problem::dimensions, size.width, size.height);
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
    // Rows are padded to whole 32-bit words. Width 96 at 24 bits gives (2304 + 31) / 32 * 4 = 288
    // bytes, and width 5 at 1 bit gives 4.
    layout.row_size = (shape.width * layout.bits_per_pixel + 31) / 32 * 4;
    return found(bitmap_problem::none);
}

bitmap_check check_compression(const std::uint8_t* bytes, bitmap_layout& layout) {
    // The 12-byte header has no compression field, so compression stays none.
    if (layout.info_size == core_header_size) {
        return found(bitmap_problem::none);
    }
    layout.compression = load_le32(bytes + compression_at);
    const auto bits = static_cast<std::int64_t>(layout.bits_per_pixel);
    bool fits_bits = true;
    // Each accepted compression allows only certain depths; JPEG, PNG and unknown values are
    // refused outright.
    switch (layout.compression) {
    case bitmap_compression::none:
        break;
    case bitmap_compression::run_length_8:
        fits_bits = bits == 8;
        break;
    case bitmap_compression::run_length_4:
        fits_bits = bits == 4;
        break;
    case bitmap_compression::bit_fields:
    case bitmap_compression::alpha_bit_fields:
        fits_bits = bits == 16 || bits == 32;
        break;
    case bitmap_compression::jpeg:
    case bitmap_compression::png:
    default:
        return found(bitmap_problem::compression, layout.compression);
    }
    if (!fits_bits) {
        return found(bitmap_problem::compression_bit_depth, layout.compression, bits);
    }
    // Relies on top_down, which check_planes_and_size set, so this check has to run after
    // check_dimensions.
    if (is_run_length(layout) && layout.top_down) {
        return found(bitmap_problem::top_down_run_length, layout.compression);
    }
    return found(bitmap_problem::none);
}

// One run of bits, of any length: a run of fewer than 8 bits widens to 0-255,
// a longer one gives its top 8 bits.
bool is_usable_mask(std::uint32_t mask) {
    // With no bits set, past_run below would be 0 and the mask would pass.
    if (mask == 0) {
        return false;
    }
    // The run's lowest bit added to it carries past its top: a power of two,
    // or 0 when the run reaches bit 31, unless the mask has a gap.
    const std::uint32_t past_run = mask + (mask & (~mask + 1));
    return (past_run & (past_run - 1)) == 0;
}

bitmap_check check_masks(const std::uint8_t* bytes, std::size_t size, bitmap_layout& layout) {
    // Indexed and 24-bit pixels are read without masks; their masks stay zero, which widening_of
    // skips.
    if (is_indexed(layout) || layout.bits_per_pixel == 24) {
        return found(bitmap_problem::none);
    }
    if (!has_bit_fields(layout)) {
        // Without bit fields, 16 bits are read as 5:5:5 and 32 bits as 8:8:8, with the top byte in
        // no mask.
        layout.masks = layout.bits_per_pixel == 16
                           ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                           : std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
        return found(bitmap_problem::none);
    }
    // Larger headers hold the masks inside themselves, within the bytes that check_info_header
    // already bounded.
    if (layout.info_size == plain_info_header_size) {
        // The masks follow the header; an alpha mask too with
        // BI_ALPHABITFIELDS.
        layout.headers_end += layout.compression == bitmap_compression::alpha_bit_fields ? 16 : 12;
        if (size < layout.headers_end) {
            return found(bitmap_problem::short_header);
        }
    }
    for (std::size_t i = 0; i < layout.masks.size(); ++i) {
        // The masks sit at 54, 58 and 62, whichever header carries them.
        layout.masks[i] = load_le32(bytes + masks_at + 4 * i);
    }
    // The alpha mask follows the colour masks: with BI_ALPHABITFIELDS, and in
    // the headers of 56 bytes and more.
    if (layout.compression == bitmap_compression::alpha_bit_fields || layout.info_size >= 56) {
        // Otherwise left 0, which has_usable_alpha_mask treats as no alpha.
        layout.alpha_mask = load_le32(bytes + masks_at + 12);
    }
    const auto [red, green, blue] = layout.masks;
    // Each colour mask must be one run of bits, and no two may share a bit; the alpha mask is not
    // tested here.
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
        // For 16, 24 and 32 bits a colour table is skipped, not read; only the start of the pixels
        // is checked.
        if (layout.pixel_offset < layout.headers_end) {
            return found(bitmap_problem::pixel_data_offset);
        }
        return found(bitmap_problem::none);
    }
    // 1, 4 or 8 bits index 2, 16 or 256 colours.
    const std::size_t most = std::size_t{1} << layout.bits_per_pixel;
    // Checked before the subtractions below, which would otherwise wrap.
    if (layout.pixel_offset < layout.headers_end) {
        return found(bitmap_problem::colour_table);
    }
    if (layout.info_size == core_header_size) {
        // No count of colours: the table fills the room, up to the most that
        // the bits index.
        layout.table_entry_size = 3;
        // Example: headers_end 26 and pixel_offset 74 leave 48 bytes, or 16 entries, so both a
        // 4-bit and an 8-bit bitmap get 16 colours.
        layout.colour_count =
            std::min(most, (layout.pixel_offset - layout.headers_end) / layout.table_entry_size);
        if (layout.colour_count == 0) {
            return found(bitmap_problem::colour_table);
        }
        return found(bitmap_problem::none);
    }
    // No count of colours means a full table.
    const std::uint32_t colours_used = load_le32(bytes + colours_used_at);
    // Example: an 8-bit bitmap with 0 here needs 256 entries of 4 bytes, so with a 40-byte header
    // pixel_offset must be at least 54 + 1024 = 1078.
    layout.colour_count = colours_used == 0 ? most : colours_used;
    // Keeping colour_count at or below most, and so at most 256, keeps read_colour_table within
    // its arrays.
    if (layout.colour_count > most ||
        layout.pixel_offset - layout.headers_end < layout.table_entry_size * layout.colour_count) {
        return found(bitmap_problem::colour_table);
    }
    return found(bitmap_problem::none);
}

bitmap_check check_pixel_data(std::size_t size, bitmap_shape shape, const bitmap_layout& layout) {
    // Run-length data have no fixed row size; their length is judged while decoding, which reports
    // rle_result::cut_short.
    if (is_run_length(layout)) {
        return found(bitmap_problem::none);
    }
    // Dividing the room by row_size, instead of multiplying row_size by the height, cannot
    // overflow. For example, 34560 bytes past the offset hold 120 rows of 288.
    if (layout.pixel_offset > size ||
        (size - layout.pixel_offset) / layout.row_size < shape.height) {
        return found(bitmap_problem::short_pixel_data);
    }
    return found(bitmap_problem::none);
}

} // namespace

bool is_indexed(const bitmap_layout& layout) {
    // Also true of run-length bitmaps, whose depths are 4 and 8, so callers test is_run_length
    // first.
    return layout.bits_per_pixel <= 8;
}

bool is_run_length(const bitmap_layout& layout) {
    return layout.compression == bitmap_compression::run_length_8 ||
           layout.compression == bitmap_compression::run_length_4;
}

std::optional<bitmap_stored_form> read_stored_form(const std::uint8_t* bytes, std::size_t size) {
    // Like check_info_header but without the "BM" and planes tests, so the bytes of a bitmap not
    // yet checked can still be described.
    if (size < info_header_size_at + 4) {
        return std::nullopt;
    }
    bitmap_stored_form form;
    form.info_size = load_le32(bytes + info_header_size_at);
    if (std::find(std::begin(accepted_info_header_sizes), std::end(accepted_info_header_sizes),
                  form.info_size) == std::end(accepted_info_header_sizes) ||
        size < file_header_size + form.info_size) {
        return std::nullopt;
    }
    std::int64_t height = 0;
    if (form.info_size == core_header_size) {
        form.size.width = load_le16(bytes + core_width_at);
        height = load_le16(bytes + core_height_at);
        form.bits_per_pixel = load_le16(bytes + core_bits_per_pixel_at);
        // The 12-byte header has no compression or colour count; those keep their defaults.
        form.table_entry_size = 3;
    } else {
        form.size.width = static_cast<std::int32_t>(load_le32(bytes + width_at));
        height = static_cast<std::int32_t>(load_le32(bytes + height_at));
        form.bits_per_pixel = load_le16(bytes + bits_per_pixel_at);
        form.compression = load_le32(bytes + compression_at);
        form.colours_used = load_le32(bytes + colours_used_at);
    }
    form.top_down = height < 0;
    form.size.height = height < 0 ? -height : height;
    form.pixel_offset = load_le32(bytes + pixel_offset_at);
    // Right after the info header; masks that follow a 40-byte header are not counted here.
    form.table_at = file_header_size + form.info_size;
    return form;
}

bitmap_check read_bitmap_size(const std::uint8_t* bytes, std::size_t size,
                              bitmap_size& found_size) {
    bitmap_layout layout;
    // Stops before the comparison with a shape, so a caller can learn the size of a bitmap that
    // has the wrong one.
    const bitmap_check check = check_info_header(bytes, size, layout);
    if (check.problem != bitmap_problem::none) {
        return check;
    }
    return check_planes_and_size(bytes, layout, found_size);
}

bitmap_check check_bitmap_headers(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                                  bitmap_layout& layout) {
    // The order matters because each check reads fields of layout that earlier ones set.
    // check_compression needs bits_per_pixel and top_down, and check_colour_table needs
    // headers_end as check_masks moved it. check_pixel_data needs row_size and pixel_offset.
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

const std::uint8_t* stored_row(const std::uint8_t* bytes, bitmap_shape shape,
                               const bitmap_layout& layout, std::size_t row) {
    // Bottom-up files store the top row last: with a height of 120, row 0 is stored row 119.
    const std::size_t stored = layout.top_down ? row : shape.height - 1 - row;
    return bytes + layout.pixel_offset + stored * layout.row_size;
}

table_colours read_colour_table(const std::uint8_t* bytes, const bitmap_layout& layout) {
    table_colours table;
    // Indices past colour_count keep this key, so they can be told apart from any real colour.
    table.keys.fill(no_table_colour);
    for (std::size_t i = 0; i < layout.colour_count; ++i) {
        // Entries are stored blue, green, red (with a fourth byte when table_entry_size is 4),
        // hence the reversed order.
        const std::uint8_t* entry = bytes + layout.headers_end + layout.table_entry_size * i;
        table.colours[i] = rgb_colour{entry[2], entry[1], entry[0]};
        table.keys[i] = static_cast<std::uint32_t>(entry[2]) << 16 |
                        static_cast<std::uint32_t>(entry[1]) << 8 | entry[0];
    }
    return table;
}

const std::uint8_t* row_indices(const std::uint8_t* stored, const bitmap_layout& layout,
                                std::size_t width, std::uint8_t* unpacked) {
    switch (layout.bits_per_pixel) {
    case 1:
        for (std::size_t x = 0; x < width; ++x) {
            // The leftmost pixel is the high bit: pixel 10 is bit 5 of byte 1.
            unpacked[x] = static_cast<std::uint8_t>(stored[x / 8] >> (7 - x % 8) & 1);
        }
        return unpacked;
    case 4:
        // The high nibble is the left pixel.
        for (std::size_t x = 0; x < width; ++x) {
            unpacked[x] =
                static_cast<std::uint8_t>(x % 2 == 0 ? stored[x / 2] >> 4 : stored[x / 2] & 0x0F);
        }
        return unpacked;
    default:
        // 8-bit rows are used in place, so the result may point into the file's bytes instead of
        // into unpacked.
        return stored;
    }
}

namespace {

// A run of bits, repeated from its highest bit down until 8 bits are filled.
std::uint8_t widened(unsigned value, unsigned bits) {
    unsigned result = 0;
    // Example: value 31 of 5 bits gives 31 << 3 = 248, then 31 >> 2 = 7, together 255. A 1-bit 1
    // is repeated 8 times to give 255, and 8 bits take a single step.
    for (int filled = 0; filled < 8; filled += static_cast<int>(bits)) {
        const int shift = 8 - filled - static_cast<int>(bits);
        result |= shift >= 0 ? value << shift : value >> -shift;
    }
    // Drops the bits shifted above bit 7.
    return static_cast<std::uint8_t>(result & 0xFF);
}

std::uint32_t load_le16_32(const std::uint8_t* bytes, std::size_t bits_per_pixel) {
    // Each pixel loads only its own 2 or 4 bytes.
    return bits_per_pixel == 16 ? load_le16(bytes) : load_le32(bytes);
}

} // namespace

mask_widening widening_of(const bitmap_layout& layout) {
    mask_widening widening;
    for (std::size_t part = 0; part < 3; ++part) {
        const std::uint32_t mask = layout.masks[part];
        if (mask == 0) {
            continue; // 24 bits: no masks
        }
        const auto lowest = static_cast<unsigned>(std::countr_zero(mask));
        const auto all_bits = static_cast<unsigned>(std::popcount(mask));
        // Of a mask wider than 8 bits, only the top 8 are read.
        const unsigned bits = std::min(all_bits, 8u);
        // Example: a 10-bit mask 0x3FF00000 has its lowest bit at 20 and keeps 8 bits, so reading
        // starts at bit 22, its top 8 bits.
        widening.lowest_bit[part] = lowest + (all_bits - bits);
        // Only 2^bits entries are filled, and a masked, shifted pixel never exceeds 2^bits - 1, so
        // every lookup lands in a filled entry.
        for (unsigned value = 0; value < (1u << bits); ++value) {
            widening.values[part][value] = widened(value, bits);
        }
    }
    return widening;
}

void decode_direct_row(const std::uint8_t* stored, const bitmap_layout& layout,
                       const mask_widening& widening, std::size_t width, rgb_colour* colours) {
    if (layout.bits_per_pixel == 24) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = stored + 3 * x;
            colours[x] = rgb_colour{pixel[2], pixel[1], pixel[0]};
        }
        return;
    }
    // 2 or 4 bytes per pixel; 24 bits was handled above.
    const std::size_t pixel_size = layout.bits_per_pixel / 8;
    const auto& [red, green, blue] = layout.masks;
    const auto& [red_low, green_low, blue_low] = widening.lowest_bit;
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t pixel = load_le16_32(stored + pixel_size * x, layout.bits_per_pixel);
        // Example with 5:5:5 masks: pixel 0x7FFF gives (0x7C00) >> 10 = 31 for red, which widens
        // to 255.
        colours[x] = rgb_colour{widening.values[0][(pixel & red) >> red_low],
                                widening.values[1][(pixel & green) >> green_low],
                                widening.values[2][(pixel & blue) >> blue_low]};
    }
}

bitmap_check check_stored_indices(const std::uint8_t* bytes, bitmap_shape shape,
                                  const bitmap_layout& layout) {
    // Rows are walked in stored order, not picture order; only the values of the indices matter
    // here.
    std::vector<std::uint8_t> unpacked(shape.width);
    for (std::size_t stored = 0; stored < shape.height; ++stored) {
        const std::uint8_t* indices =
            row_indices(bytes + layout.pixel_offset + stored * layout.row_size, layout, shape.width,
                        unpacked.data());
        const bitmap_check check =
            check_decoded_indices(std::span<const std::uint8_t>(indices, shape.width), layout);
        if (check.problem != bitmap_problem::none) {
            return check;
        }
    }
    return found(bitmap_problem::none);
}

bitmap_check check_decoded_indices(std::span<const std::uint8_t> indices,
                                   const bitmap_layout& layout) {
    for (const std::uint8_t index : indices) {
        if (index >= layout.colour_count) {
            // The first index past the table is reported.
            return found(bitmap_problem::index_outside_table, index);
        }
    }
    return found(bitmap_problem::none);
}

namespace {

bitmap_check decode_run_length(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                               const bitmap_layout& layout, rgb_colour* colours) {
    // One index per pixel of the whole picture; colours[i] takes indices[i] below, so the indices
    // must already be in output order.
    std::vector<std::uint8_t> indices(shape.width * shape.height);
    // A pixel offset past the end gives an empty input while keeping the pointer within the bytes.
    const std::size_t start = std::min(layout.pixel_offset, size);
    const rle_image image{shape.width, shape.height,
                          layout.compression == bitmap_compression::run_length_8 ? 8u : 4u};
    const rle_result result = decode_rle(bytes + start, size - start, image, indices.data());
    if (result == rle_result::cut_short) {
        return found(bitmap_problem::run_length_cut_short);
    }
    if (result == rle_result::past_rows) {
        return found(bitmap_problem::run_length_past_rows);
    }
    // Every index is checked before any colour is written.
    const bitmap_check check = check_decoded_indices(indices, layout);
    if (check.problem != bitmap_problem::none) {
        return check;
    }
    const table_colours table = read_colour_table(bytes, layout);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        colours[i] = table.colours[indices[i]];
    }
    return found(bitmap_problem::none);
}

bitmap_check decode_indexed(const std::uint8_t* bytes, bitmap_shape shape,
                            const bitmap_layout& layout, rgb_colour* colours) {
    // Every stored index is checked first, so on a bad index colours are left untouched.
    const bitmap_check check = check_stored_indices(bytes, shape, layout);
    if (check.problem != bitmap_problem::none) {
        return check;
    }
    const table_colours table = read_colour_table(bytes, layout);
    std::vector<std::uint8_t> unpacked(shape.width);
    for (std::size_t row = 0; row < shape.height; ++row) {
        const std::uint8_t* indices = row_indices(stored_row(bytes, shape, layout, row), layout,
                                                  shape.width, unpacked.data());
        for (std::size_t x = 0; x < shape.width; ++x) {
            colours[row * shape.width + x] = table.colours[indices[x]];
        }
    }
    return found(bitmap_problem::none);
}

void decode_direct(const std::uint8_t* bytes, bitmap_shape shape, const bitmap_layout& layout,
                   rgb_colour* colours) {
    // The lookup tables are built once per bitmap, not per row.
    const mask_widening widening = widening_of(layout);
    for (std::size_t row = 0; row < shape.height; ++row) {
        decode_direct_row(stored_row(bytes, shape, layout, row), layout, widening, shape.width,
                          colours + row * shape.width);
    }
}

} // namespace

bitmap_check decode_bitmap_colours(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                                   rgb_colour* colours) {
    bitmap_layout layout;
    const bitmap_check headers = check_bitmap_headers(bytes, size, shape, layout);
    if (headers.problem != bitmap_problem::none) {
        return headers;
    }
    // Run-length bitmaps are also indexed, so this test must come first.
    if (is_run_length(layout)) {
        return decode_run_length(bytes, size, shape, layout, colours);
    }
    if (is_indexed(layout)) {
        return decode_indexed(bytes, shape, layout, colours);
    }
    // Direct decoding has no failing case left once the headers have passed.
    decode_direct(bytes, shape, layout, colours);
    return found(bitmap_problem::none);
}

namespace {

// The first read of a picture file: a face bitmap of any accepted form, with
// a colour profile, ends within it.
constexpr std::size_t first_read_size = 1024 * 1024;

// A larger file whose size is known is read whole in its first read, one
// byte more than it holds so that this read finds its end. Read in doubling
// steps, a large picture's bytes would be copied again at each step, and the
// C library, given back ever larger blocks, would keep the blocks given back
// later in the run (the room of the picture's pixels as their rows arrive)
// instead of returning them: 24 MiB more at the peak of an 8192 x 8192 PNG.
// The size is only a hint (the reads tell where the file ends), so a size
// that cannot be asked for reads as before.
std::size_t first_read_of(data_file& file) {
    // Examples: a file of 3,000,000 bytes is asked for in one read of 3,000,001 bytes, while a
    // 20,000-byte file or one whose size is unknown gets the 1 MiB first read.
    const std::optional<std::int64_t> size = platform::plain_file_size(file.stream);
    if (!size || *size < 0) {
        return first_read_size;
    }
    // The extra byte makes the first read come back short, which read_bitmap_bytes takes as the
    // end of the file.
    const std::uint64_t whole = static_cast<std::uint64_t>(*size) + 1;
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(whole, first_read_size, picture_file_read_limit));
}

} // namespace

std::optional<std::span<const std::uint8_t>> read_bitmap_bytes(data_file& file) {
    // One buffer for every picture of the run; it keeps the size of the
    // largest one read so far. It is never cleared: only the pages that the
    // reads fill are ever touched.
    static std::unique_ptr<std::uint8_t[]> bytes;
    // The buffer's length; it only grows.
    static std::size_t capacity = 0;
    std::size_t total = 0;
    std::size_t wanted = first_read_of(file);
    while (true) {
        // The new buffer is sized to exactly what this read needs. The bytes read so far are
        // copied, and the rest is left uninitialised because the read overwrites it.
        if (capacity < total + wanted) {
            std::unique_ptr<std::uint8_t[]> larger =
                std::make_unique_for_overwrite<std::uint8_t[]>(total + wanted);
            if (total > 0) {
                std::memcpy(larger.get(), bytes.get(), total);
            }
            bytes = std::move(larger);
            capacity = total + wanted;
        }
        // A failed read ends the call, while the buffer stays for later calls.
        const std::optional<std::size_t> got = read_up_to(file, bytes.get() + total, wanted);
        if (!got) {
            return std::nullopt;
        }
        total += *got;
        // A short read marks the end of the file; at the limit, the rest of the file is not read.
        if (*got < wanted || total == picture_file_read_limit) {
            return std::span<const std::uint8_t>(bytes.get(), total);
        }
        // Each further read as large as all before it, up to the limit.
        wanted = std::min(total, picture_file_read_limit - total);
    }
}

namespace {

// An alpha mask that is one run of bits apart from the colours' masks; any
// other is no alpha at all.
bool has_usable_alpha_mask(const bitmap_layout& layout) {
    const std::uint32_t alpha = layout.alpha_mask;
    const auto [red, green, blue] = layout.masks;
    // An alpha mask that shares a bit with a colour mask is refused, as is an empty one.
    return is_usable_mask(alpha) && (alpha & (red | green | blue)) == 0;
}

} // namespace

bool decode_bitmap_alpha(const std::uint8_t* bytes, std::size_t size, bitmap_shape shape,
                         std::vector<std::uint8_t>& alpha) {
    // Cleared first so that every false return leaves alpha empty.
    alpha.clear();
    bitmap_layout layout;
    if (check_bitmap_headers(bytes, size, shape, layout).problem != bitmap_problem::none ||
        is_indexed(layout) || layout.bits_per_pixel == 24 || !has_usable_alpha_mask(layout)) {
        return false;
    }
    const auto lowest = static_cast<unsigned>(std::countr_zero(layout.alpha_mask));
    const auto all_bits = static_cast<unsigned>(std::popcount(layout.alpha_mask));
    const unsigned bits = std::min(all_bits, 8u);
    // Same starting bit as widening_of gives a colour mask: the top 8 bits of a wider mask.
    const unsigned read_from = lowest + (all_bits - bits);
    const std::size_t pixel_size = layout.bits_per_pixel / 8;
    alpha.resize(shape.width * shape.height);
    bool any = false;
    for (std::size_t row = 0; row < shape.height; ++row) {
        const std::uint8_t* stored = stored_row(bytes, shape, layout, row);
        for (std::size_t x = 0; x < shape.width; ++x) {
            const std::uint32_t pixel =
                load_le16_32(stored + pixel_size * x, layout.bits_per_pixel);
            const unsigned value = (pixel & layout.alpha_mask) >> read_from;
            alpha[row * shape.width + x] = widened(value, bits);
            // Tracks whether any pixel has non-zero alpha bits, tested before widening.
            any = any || value != 0;
        }
    }
    if (!any) {
        // All-zero alpha means an opaque picture, so no alpha is returned.
        alpha.clear();
    }
    return any;
}

bitmap_check read_face_colours(data_file& file, face_colours& colours) {
    const std::optional<std::span<const std::uint8_t>> bytes = read_bitmap_bytes(file);
    if (!bytes) {
        // Only the problem is set; found and found_too stay 0.
        return bitmap_check{bitmap_problem::read_failure};
    }
    // The fixed face shape makes a bitmap of any other size fail with dimensions.
    return decode_bitmap_colours(bytes->data(), bytes->size(),
                                 bitmap_shape{face_width, face_height}, colours.data());
}
