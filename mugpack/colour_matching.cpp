#include "colour_matching.h"

#include <algorithm>

namespace {

std::uint32_t colour_key(rgb_colour colour) {
    return static_cast<std::uint32_t>(colour.red) << 16 |
           static_cast<std::uint32_t>(colour.green) << 8 | colour.blue;
}

int squared_distance(rgb_colour a, rgb_colour b) {
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

std::uint8_t nearest_index(const palette_lookup& lookup, rgb_colour colour) {
    std::size_t best = 0;
    int best_distance = squared_distance(lookup.colours[0], colour);
    for (std::size_t i = 1; i < lookup.colours.size(); ++i) {
        const int distance = squared_distance(lookup.colours[i], colour);
        // Strictly smaller: on a tie the lower index stays.
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return static_cast<std::uint8_t>(best);
}

} // namespace

palette_lookup make_palette_lookup(const face_palette& palette) {
    palette_lookup lookup;
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        const std::uint8_t* entry = &palette[4 * i];
        lookup.colours[i] = rgb_colour{entry[2], entry[1], entry[0]};
        lookup.lowest_index.emplace_back(colour_key(lookup.colours[i]),
                                         static_cast<std::uint8_t>(i));
    }
    // Ordered by colour, then by index: the first of each colour is its lowest
    // index.
    std::sort(lookup.lowest_index.begin(), lookup.lowest_index.end());
    const auto same_colour = [](const auto& a, const auto& b) { return a.first == b.first; };
    lookup.lowest_index.erase(
        std::unique(lookup.lowest_index.begin(), lookup.lowest_index.end(), same_colour),
        lookup.lowest_index.end());
    return lookup;
}

index_choice choose_index(const palette_lookup& lookup, rgb_colour colour,
                          std::uint8_t original_index) {
    if (lookup.colours[original_index] == colour) {
        return index_choice{original_index, false};
    }
    const std::uint32_t key = colour_key(colour);
    const auto exact = std::lower_bound(lookup.lowest_index.begin(), lookup.lowest_index.end(), key,
                                        [](const std::pair<std::uint32_t, std::uint8_t>& entry,
                                           std::uint32_t wanted) { return entry.first < wanted; });
    if (exact != lookup.lowest_index.end() && exact->first == key) {
        return index_choice{exact->second, false};
    }
    return index_choice{nearest_index(lookup, colour), true};
}

std::size_t match_face_colours(const palette_lookup& lookup, const face_colours& colours,
                               const face_cell& original, face_cell& cell) {
    std::size_t nearest_count = 0;
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t x = 0; x < face_width; ++x) {
            const index_choice choice =
                choose_index(lookup, colours[row * face_width + x], original[row][x]);
            cell[row][x] = choice.index;
            nearest_count += choice.nearest ? 1 : 0;
        }
    }
    return nearest_count;
}
