#include "face_indices.h"

#include "bitmap_rle.h"

#include <array>
#include <cstring>
#include <optional>
#include <span>

namespace {

constexpr bitmap_shape face_shape{face_width, face_height};

using colour_row = std::array<rgb_colour, face_width>;

face_indices_result problem_of(bitmap_check check) {
    return face_indices_result{check, 0};
}

// Rule 1 for a whole row of a 24-bit bitmap, on its stored bytes: whether
// every pixel has the colour of its original index, as in a row that nobody
// repainted.
bool stored_row_is_unchanged(const palette_lookup& palette, const std::uint8_t* stored,
                             const std::uint8_t* original) {
    // Each copy's last byte is overwritten by the next pixel's colour.
    std::array<std::uint8_t, 3 * face_width + 1> unchanged;
    for (std::size_t x = 0; x < face_width; ++x) {
        std::memcpy(&unchanged[3 * x], palette.padded_stored[original[x]].data(), 4);
    }
    return std::memcmp(unchanged.data(), stored, 3 * face_width) == 0;
}

// 16, 24 and 32 bits.
std::size_t match_direct(const std::uint8_t* bytes, const bitmap_layout& layout,
                         const palette_lookup& palette, const face_cell& original,
                         face_cell& cell) {
    const bool plain_24 = layout.bits_per_pixel == 24;
    const mask_widening widening = widening_of(layout);
    face_matcher matcher(palette);
    colour_row colours;
    std::size_t nearest_count = 0;
    for (std::size_t row = 0; row < face_height; ++row) {
        const std::uint8_t* stored = stored_row(bytes, face_shape, layout, row);
        if (plain_24 && stored_row_is_unchanged(palette, stored, original[row].data())) {
            cell[row] = original[row];
            continue;
        }
        decode_direct_row(stored, layout, widening, face_width, colours.data());
        nearest_count += matcher.match_row(colours.data(), original[row].data(), cell[row].data());
    }
    return nearest_count;
}

// Rows of colour table indices, whether stored or decoded from run-length
// data.
class indexed_rows {
  public:
    indexed_rows(const std::uint8_t* bytes, const bitmap_layout& layout,
                 const palette_lookup& palette)
        : table_(read_colour_table(bytes, layout)), palette_(palette), matcher_(palette) {
        // A table that is the palette, as the programs' own 8-bit bitmaps
        // have it: a row of the original's indices keeps them all.
        table_is_palette_ = table_.keys == palette.keys;
    }

    // False at an index past the table.
    bool match_row(const std::uint8_t* indices, const std::uint8_t* original,
                   std::uint8_t* chosen) {
        if (table_is_palette_ && std::memcmp(indices, original, face_width) == 0) {
            std::memcpy(chosen, original, face_width);
            return true;
        }
        std::uint32_t differs = 0;
        for (std::size_t x = 0; x < face_width; ++x) {
            differs |= table_.keys[indices[x]] ^ palette_.keys[original[x]];
        }
        if (differs == 0) {
            std::memcpy(chosen, original, face_width);
            return true;
        }
        colour_row colours;
        for (std::size_t x = 0; x < face_width; ++x) {
            if (table_.keys[indices[x]] == no_table_colour) {
                return false;
            }
            colours[x] = table_.colours[indices[x]];
        }
        nearest_count_ += matcher_.match_row(colours.data(), original, chosen);
        return true;
    }

    std::size_t nearest_count() const {
        return nearest_count_;
    }

  private:
    table_colours table_;
    bool table_is_palette_ = false;
    const palette_lookup& palette_;
    face_matcher matcher_;
    std::size_t nearest_count_ = 0;
};

face_indices_result match_stored_indices(const std::uint8_t* bytes, const bitmap_layout& layout,
                                         const palette_lookup& palette, const face_cell& original,
                                         face_cell& cell) {
    indexed_rows rows(bytes, layout, palette);
    std::array<std::uint8_t, face_width> unpacked;
    for (std::size_t row = 0; row < face_height; ++row) {
        const std::uint8_t* indices = row_indices(stored_row(bytes, face_shape, layout, row),
                                                  layout, face_width, unpacked.data());
        if (!rows.match_row(indices, original[row].data(), cell[row].data())) {
            // The message names the first such index in the order the rows
            // are stored.
            return problem_of(check_stored_indices(bytes, face_shape, layout));
        }
    }
    return face_indices_result{bitmap_check{}, rows.nearest_count()};
}

face_indices_result match_run_length(const std::uint8_t* bytes, std::size_t size,
                                     const bitmap_layout& layout, const palette_lookup& palette,
                                     const face_cell& original, face_cell& cell) {
    std::array<std::uint8_t, face_cell_size> indices;
    const std::size_t start = std::min(layout.pixel_offset, size);
    const rle_image image{face_width, face_height, static_cast<unsigned>(layout.bits_per_pixel)};
    const rle_result result = decode_rle(bytes + start, size - start, image, indices.data());
    if (result == rle_result::cut_short) {
        return problem_of(bitmap_check{bitmap_problem::run_length_cut_short});
    }
    if (result == rle_result::past_rows) {
        return problem_of(bitmap_check{bitmap_problem::run_length_past_rows});
    }
    indexed_rows rows(bytes, layout, palette);
    for (std::size_t row = 0; row < face_height; ++row) {
        if (!rows.match_row(&indices[row * face_width], original[row].data(), cell[row].data())) {
            // The message names the first such index, top row first.
            return problem_of(check_decoded_indices(indices, layout));
        }
    }
    return face_indices_result{bitmap_check{}, rows.nearest_count()};
}

} // namespace

face_indices_result match_face_bitmap(const std::uint8_t* bytes, std::size_t size,
                                      const palette_lookup& palette, const face_cell& original,
                                      face_cell& cell) {
    bitmap_layout layout;
    const bitmap_check headers = check_bitmap_headers(bytes, size, face_shape, layout);
    if (headers.problem != bitmap_problem::none) {
        return problem_of(headers);
    }
    if (is_run_length(layout)) {
        return match_run_length(bytes, size, layout, palette, original, cell);
    }
    if (is_indexed(layout)) {
        return match_stored_indices(bytes, layout, palette, original, cell);
    }
    return face_indices_result{bitmap_check{},
                               match_direct(bytes, layout, palette, original, cell)};
}

face_indices_result read_face_indices(data_file& file, const palette_lookup& palette,
                                      const face_cell& original, face_cell& cell) {
    const std::optional<std::span<const std::uint8_t>> bytes = read_bitmap_bytes(file);
    if (!bytes) {
        return problem_of(bitmap_check{bitmap_problem::read_failure});
    }
    return match_face_bitmap(bytes->data(), bytes->size(), palette, original, cell);
}
