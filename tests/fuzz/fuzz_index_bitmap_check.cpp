// mugpack's check of a bitmap's start before it packs the bitmap's bytes as
// indices. The input is the start of a bitmap file. The verdict must agree
// with the form the headers give, read here on their own; without the
// game's colours no bitmap is refused for its colour table; and a colour
// table that is refused must differ from the game's colours at the index
// named, inside the table and the input.

#include "fuzz_support.h"
#include "index_bitmap_check.h"

#include <algorithm>
#include <optional>

namespace {

std::uint32_t le16_at(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

// The palette of the seeds (make_seeds.py): red i, green 255 - i, blue 5i.
game_colours seed_colours() {
    game_colours colours;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = rgb_colour{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                static_cast<std::uint8_t>(i * 5)};
    }
    return colours;
}

bool is_face_form(const std::uint8_t* data, std::uint32_t info_size) {
    if (info_size == 12) {
        return le16_at(data + 18) == 96 && le16_at(data + 20) == 120 && le16_at(data + 24) == 8;
    }
    return le32_at(data + 18) == 96 && le32_at(data + 22) == 120 && le16_at(data + 28) == 8 &&
           le32_at(data + 30) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> head(data, size);
    const game_colours colours = seed_colours();
    const index_bitmap_check check = check_index_bitmap(head, colours);
    const index_bitmap_check without = check_index_bitmap(head, std::nullopt);

    constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof png_signature &&
        std::equal(std::begin(png_signature), std::end(png_signature), data)) {
        require(check.verdict == index_bitmap_verdict::png);
        return 0;
    }
    require(without.verdict != index_bitmap_verdict::other_palette);
    if (size < 18) {
        require(check.verdict == index_bitmap_verdict::taken);
        return 0;
    }
    const std::uint32_t info_size = le32_at(data + 14);
    constexpr std::uint32_t sizes[] = {12, 40, 52, 56, 108, 124};
    const bool known = std::find(std::begin(sizes), std::end(sizes), info_size) != std::end(sizes);
    if (!known || size < 14 + static_cast<std::size_t>(info_size)) {
        require(check.verdict == index_bitmap_verdict::taken);
        return 0;
    }
    const bool face = is_face_form(data, info_size);
    require((check.verdict == index_bitmap_verdict::other_form) == !face);
    require((without.verdict == index_bitmap_verdict::other_form) == !face);
    if (check.verdict == index_bitmap_verdict::other_palette) {
        require(without.verdict == index_bitmap_verdict::taken);
        const std::size_t entry_size = info_size == 12 ? 3 : 4;
        const std::size_t entry_at = 14 + info_size + entry_size * check.palette_index;
        require(check.palette_index < colours.size());
        require(entry_at + 3 <= size && entry_at + 3 <= le32_at(data + 10));
        const rgb_colour found{data[entry_at + 2], data[entry_at + 1], data[entry_at]};
        require(found != colours[check.palette_index]);
    }
    return 0;
}
