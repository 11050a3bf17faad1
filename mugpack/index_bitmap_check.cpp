/*
 * Checks whether the start of a bitmap file is a face that mugpack can pack as palette indices,
 * and reads the game's colours from a colour table file. check_index_bitmap_file reads at most
 * index_bitmap_head_size bytes and hands them to check_index_bitmap. That function first rules out
 * PNG content, then parses the stored form and requires the face's form. Only after that, and only
 * when game colours are given, does it compare the colour table. Headers that cannot be parsed,
 * and files that cannot be opened or read, keep the default verdict, taken.
 */
#include "index_bitmap_check.h"

#include "bitmap_colours.h"
#include "file_io.h"
#include "png_reader.h"

#include <algorithm>

namespace {

constexpr std::uint32_t face_bits_per_pixel = 8;

constexpr std::size_t table_file_size = 3 * palette_entry_count;

// All four conditions must hold; a top-down bitmap is refused even at 96 x 120 and 8 bits, because
// its rows come top row first.
bool is_face_form(const bitmap_stored_form& form) {
    return form.size.width == static_cast<std::int64_t>(face_width) &&
           form.size.height == static_cast<std::int64_t>(face_height) && !form.top_down &&
           form.bits_per_pixel == face_bits_per_pixel &&
           form.compression == bitmap_compression::none;
}

// The first entry of the colour table whose colour differs from the game's;
// nothing when every entry the table holds is the game's colour, or when the
// headers leave no room for a table to compare (its bytes were never a
// colour table to an editor either).
std::optional<std::size_t> first_other_colour(std::span<const std::uint8_t> head,
                                              const bitmap_stored_form& form,
                                              const game_colours& colours) {
    // A table that ends where it starts, or earlier, has no entries to compare; this also keeps
    // the subtraction below from going negative.
    if (form.pixel_offset <= form.table_at) {
        return std::nullopt;
    }
    // Counts the entries that fit between the table and the pixels. For example, a table at 54
    // with pixels at 1078 and 4-byte entries gives 1024 / 4 = 256. A nonzero colours_used caps
    // that count further.
    std::size_t count = (form.pixel_offset - form.table_at) / form.table_entry_size;
    if (form.colours_used != 0) {
        count = std::min<std::size_t>(count, form.colours_used);
    }
    // Also capped at 256 and at the entries the head actually holds, so entries past the bytes
    // read are not compared.
    count = std::min(
        {count, palette_entry_count, (head.size() - form.table_at) / form.table_entry_size});
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = head.data() + form.table_at + form.table_entry_size * i;
        // Bitmap table entries store blue, green, red, so the bytes are reversed into red, green,
        // blue before the comparison.
        if (rgb_colour{entry[2], entry[1], entry[0]} != colours[i]) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<game_colours> game_colours_of_table(std::span<const std::uint8_t> bytes) {
    // Accepts 768 bytes, or 772 with the trailing colour count and transparent index; those 4
    // bytes are ignored, and any other size is not such a table.
    if (bytes.size() != table_file_size && bytes.size() != table_file_size + 4) {
        return std::nullopt;
    }
    game_colours colours;
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        // Unlike a bitmap's table, this file stores red, green and blue in that order, 3 bytes per
        // entry.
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
    // A file of 773 bytes or more fills the buffer and comes back with a count of 773, which the
    // size check refuses.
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
    // PNG is checked first because a PNG saved under a .bmp name would otherwise just fail to
    // parse and be taken.
    if (has_png_signature(head)) {
        check.verdict = index_bitmap_verdict::png;
        return check;
    }
    const std::optional<bitmap_stored_form> form = read_stored_form(head.data(), head.size());
    if (!form) {
        // Unparsable headers keep the verdict taken and a default form; the packing loop then
        // reads the file as before.
        return check;
    }
    check.form = *form;
    if (!is_face_form(check.form)) {
        check.verdict = index_bitmap_verdict::other_form;
        return check;
    }
    // Without game colours, meaning no table file was read, the right form alone is enough.
    if (colours) {
        if (const std::optional<std::size_t> index =
                first_other_colour(head, check.form, *colours)) {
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
