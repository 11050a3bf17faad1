#include "index_bitmap_check.h"

#include "file_io.h"
#include "png_reader.h"

#include <algorithm>

namespace {

// Positions counted from the start of the file.
constexpr std::size_t file_header_size = 14;
constexpr std::size_t pixel_offset_at = 10;
constexpr std::size_t info_size_at = 14;
// BITMAPCOREHEADER: width and height of 16 bits, no compression, colour
// table entries of 3 bytes.
constexpr std::uint32_t core_info_size = 12;
constexpr std::size_t core_width_at = 18;
constexpr std::size_t core_height_at = 20;
constexpr std::size_t core_bits_at = 24;
// BITMAPINFOHEADER and the headers that extend it.
constexpr std::size_t width_at = 18;
constexpr std::size_t height_at = 22;
constexpr std::size_t bits_at = 28;
constexpr std::size_t compression_at = 30;
constexpr std::size_t colours_used_at = 46;
constexpr std::uint32_t info_sizes[] = {12, 40, 52, 56, 108, 124};

constexpr std::uint32_t uncompressed = 0;
constexpr std::int64_t face_bits_per_pixel = 8;

constexpr std::size_t table_file_size = 3 * palette_entry_count;

std::uint16_t load_le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

bool is_info_size(std::uint32_t size) {
    return std::find(std::begin(info_sizes), std::end(info_sizes), size) != std::end(info_sizes);
}

bitmap_form read_form(const std::uint8_t* bytes, std::uint32_t info_size) {
    bitmap_form form;
    std::int64_t height = 0;
    if (info_size == core_info_size) {
        form.width = load_le16(bytes + core_width_at);
        height = load_le16(bytes + core_height_at);
        form.bits_per_pixel = load_le16(bytes + core_bits_at);
    } else {
        form.width = static_cast<std::int32_t>(load_le32(bytes + width_at));
        height = static_cast<std::int32_t>(load_le32(bytes + height_at));
        form.bits_per_pixel = load_le16(bytes + bits_at);
        form.compression = load_le32(bytes + compression_at);
    }
    form.top_down = height < 0;
    form.height = height < 0 ? -height : height;
    return form;
}

bool is_face_form(const bitmap_form& form) {
    return form.width == static_cast<std::int64_t>(face_width) &&
           form.height == static_cast<std::int64_t>(face_height) && !form.top_down &&
           form.bits_per_pixel == face_bits_per_pixel && form.compression == uncompressed;
}

// The first entry of the colour table whose colour differs from the game's;
// nothing when every entry the table holds is the game's colour, or when the
// headers leave no room for a table to compare (its bytes were never a
// colour table to an editor either).
std::optional<std::size_t> first_other_colour(std::span<const std::uint8_t> head,
                                              std::uint32_t info_size,
                                              const game_colours& colours) {
    const std::size_t table_at = file_header_size + info_size;
    const std::size_t pixel_offset = load_le32(head.data() + pixel_offset_at);
    if (pixel_offset <= table_at) {
        return std::nullopt;
    }
    const bool core = info_size == core_info_size;
    const std::size_t entry_size = core ? 3 : 4;
    std::size_t count = (pixel_offset - table_at) / entry_size;
    if (!core) {
        const std::uint32_t used = load_le32(head.data() + colours_used_at);
        count = std::min<std::size_t>(count, used == 0 ? palette_entry_count : used);
    }
    count = std::min({count, palette_entry_count, (head.size() - table_at) / entry_size});
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = head.data() + table_at + entry_size * i;
        if (rgb_colour{entry[2], entry[1], entry[0]} != colours[i]) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<game_colours> game_colours_of_table(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != table_file_size && bytes.size() != table_file_size + 4) {
        return std::nullopt;
    }
    game_colours colours;
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        colours[i] = rgb_colour{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    }
    return colours;
}

std::optional<game_colours> read_game_colours(const std::string& path) {
    data_file file = open_for_reading(path);
    if (!file.is_open()) {
        return std::nullopt;
    }
    // One byte more than the longest table tells a longer file.
    std::array<std::uint8_t, table_file_size + 5> bytes{};
    const std::optional<std::size_t> count = read_up_to(file, bytes.data(), bytes.size());
    close_file(file);
    if (!count) {
        return std::nullopt;
    }
    return game_colours_of_table(std::span<const std::uint8_t>(bytes.data(), *count));
}

index_bitmap_check check_index_bitmap(std::span<const std::uint8_t> head,
                                      const std::optional<game_colours>& colours) {
    index_bitmap_check check;
    if (has_png_signature(head)) {
        check.verdict = index_bitmap_verdict::png;
        return check;
    }
    if (head.size() < info_size_at + 4) {
        return check;
    }
    const std::uint32_t info_size = load_le32(head.data() + info_size_at);
    if (!is_info_size(info_size) || head.size() < file_header_size + info_size) {
        return check;
    }
    check.form = read_form(head.data(), info_size);
    if (!is_face_form(check.form)) {
        check.verdict = index_bitmap_verdict::other_form;
        return check;
    }
    if (colours) {
        if (const std::optional<std::size_t> index =
                first_other_colour(head, info_size, *colours)) {
            check.verdict = index_bitmap_verdict::other_palette;
            check.palette_index = *index;
        }
    }
    return check;
}

index_bitmap_check check_index_bitmap_file(const std::string& path,
                                           const std::optional<game_colours>& colours) {
    data_file file = open_for_reading(path);
    if (!file.is_open()) {
        return {};
    }
    std::array<std::uint8_t, index_bitmap_head_size> head{};
    const std::optional<std::size_t> count = read_up_to(file, head.data(), head.size());
    close_file(file);
    if (!count) {
        return {};
    }
    return check_index_bitmap(std::span<const std::uint8_t>(head.data(), *count), colours);
}
