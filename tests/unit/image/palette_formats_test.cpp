/*
 * Checks three palette exports against the 256-entry face_palette built by test_palette: GIMP
 * text, a 768-byte Photoshop colour table, and paint.net text written one slice of entries at a
 * time. Each test picks single lines out with lines_from and compares them to values worked out by
 * hand. It then counts line ends to check the shape of the whole file.
 */
#include "palette_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// Entry i: red i, green 255 - i, blue i * 7 (mod 256), extra byte 0xEE; entries 1
// and 2 the same colour, as game palettes repeat colours.
face_palette test_palette() {
    face_palette palette{};
    // Each entry is four bytes, stored blue, green, red, then an extra byte; the casts wrap, so
    // entry 255's blue is 1785 mod 256 = 249.
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        palette[4 * i] = static_cast<std::uint8_t>(i * 7);
        palette[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
        palette[4 * i + 2] = static_cast<std::uint8_t>(i);
        palette[4 * i + 3] = 0xEE;
    }
    // Copies entry 1's four bytes (4 to 7) over entry 2's (8 to 11), so every export is expected
    // to write the repeated colour rather than drop it.
    for (std::size_t byte = 0; byte < 4; ++byte) {
        palette[8 + byte] = palette[4 + byte];
    }
    return palette;
}

// Skips `first` line ends, then takes the next `count` lines along with their ends; for example,
// lines_from("a\nb\nc\n", 1, 1, "\n") starts at 2 and ends at 4, giving "b\n".
std::string lines_from(const std::string& text, std::size_t first, std::size_t count,
                       const std::string& line_end) {
    std::size_t start = 0;
    for (std::size_t n = 0; n < first; ++n) {
        start = text.find(line_end, start) + line_end.size();
    }
    std::size_t end = start;
    for (std::size_t n = 0; n < count; ++n) {
        end = text.find(line_end, end) + line_end.size();
    }
    return text.substr(start, end - start);
}

TEST(GimpPalette, HasGimpsHeaderAndOneLinePerEntryInIndexOrder) {
    const std::string text = gimp_palette_text(test_palette(), "SAN7 kao");
    EXPECT_EQ(lines_from(text, 0, 4, "\n"), "GIMP Palette\nName: SAN7 kao\nColumns: 16\n#\n");
    EXPECT_EQ(lines_from(text, 4, 3, "\n"), "  0 255   0\tIndex 0\n"
                                            "  1 254   7\tIndex 1\n"
                                            "  1 254   7\tIndex 2\n");
    // Blue 37 x 7 = 259 is 3 in a byte.
    EXPECT_EQ(lines_from(text, 4 + 37, 1, "\n"), " 37 218   3\tIndex 37\n");
    // Entry 255 is red 255, green 0, blue 249; each number is right-aligned in three columns, and
    // a tab comes before the index label.
    EXPECT_EQ(lines_from(text, 4 + 255, 1, "\n"), "255   0 249\tIndex 255\n");
    // 4 header lines and 256 entries, LF only, nothing after the last line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 260);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(PhotoshopColourTable, Is768BytesOfRedGreenBlue) {
    const std::string bytes = photoshop_colour_table(test_palette());
    ASSERT_EQ(bytes.size(), 768u);
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        // Entry 2 holds entry 1's colour, so its expected bytes are taken from index 1.
        const std::size_t source = i == 2 ? 1 : i;
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[3 * i]), source) << i;
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[3 * i + 1]), 255 - source) << i;
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[3 * i + 2]), (source * 7) % 256) << i;
    }
}

TEST(PaintNetPalette, HoldsTheEntriesAsAarrggbbLines) {
    const face_palette palette = test_palette();
    const std::string first = paint_net_palette_text(palette, 0, 96);
    EXPECT_EQ(lines_from(first, 0, 2, "\r\n"),
              "; paint.net Palette File\r\n"
              "; Game palette entries 0 to 95, one per line as AARRGGBB\r\n");
    // Alpha is written as FF, not as the stored extra byte 0xEE; entry 0 is red 00, green FF, blue
    // 00.
    EXPECT_EQ(lines_from(first, 2, 3, "\r\n"), "FF00FF00\r\nFF01FE07\r\nFF01FE07\r\n");
    // Entry 95 is red 5F, green 255 - 95 = 160 = A0, and blue 665 mod 256 = 153 = 99.
    EXPECT_EQ(lines_from(first, 2 + 95, 1, "\r\n"), "FF5FA099\r\n");
    // Two comment lines plus 96 entries.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 98);
    const std::string last = paint_net_palette_text(palette, 192, 64);
    EXPECT_EQ(lines_from(last, 1, 2, "\r\n"),
              "; Game palette entries 192 to 255, one per line as AARRGGBB\r\nFFC03F40\r\n");
    EXPECT_EQ(lines_from(last, 2 + 63, 1, "\r\n"), "FFFF00F9\r\n");
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 66);
    // Every line ends CR LF.
    EXPECT_EQ(std::count(last.begin(), last.end(), '\r'), 66);
}

} // namespace
