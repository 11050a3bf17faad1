#pragma once
// Bitmap files of every form the reader takes, built byte by byte for the
// tests: headers, colour tables, masks, gaps and rows as a test asks for.

#include "bitmap_colours.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_bitmaps {

inline void append_le16(std::string& bytes, std::uint32_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8 & 0xFF);
}

inline void append_le32(std::string& bytes, std::uint32_t value) {
    append_le16(bytes, value & 0xFFFF);
    append_le16(bytes, value >> 16);
}

inline void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::string field;
    append_le32(field, value);
    bytes.replace(at, 4, field);
}

inline void put_le16(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::string field;
    append_le16(field, value);
    bytes.replace(at, 2, field);
}

// Small pictures, top row first: 3 x 2, so that every row of every depth
// needs fill bytes.
inline constexpr bitmap_shape small{3, 2};

// How a test bitmap is laid out. The defaults make the plain 24-bit form that
// mugcut24 writes.
struct bitmap_form {
    std::uint32_t bits = 24;
    std::uint32_t info_size = 40;
    std::uint32_t compression = 0;
    bool top_down = false;
    std::size_t width = small.width;
    std::size_t height = small.height;
    // 1, 4, 8 bits: the colours used field and the entries written in the
    // table; 16, 24, 32 bits: entries of a table that is not used.
    std::uint32_t colours_used = 0;
    std::size_t table_entries = 0;
    // Red, green, blue (and alpha): how 16 and 32-bit pixels are stored, and
    // the masks written when there are any: after a 40-byte header, else
    // within the header.
    std::vector<std::uint32_t> masks;
    bool write_masks = false;
    // Bytes between the colour table (or the headers) and the pixel data.
    std::size_t gap = 0;
    std::uint8_t fill = 0xEE; // the value of the row fill bytes and the gap
};

inline bool is_core(const bitmap_form& form) {
    return form.info_size == 12;
}

inline std::string info_header(const bitmap_form& form, std::size_t image_size) {
    std::string bytes;
    append_le32(bytes, form.info_size);
    const auto height = static_cast<std::int32_t>(form.height);
    const auto signed_height = static_cast<std::uint32_t>(form.top_down ? -height : height);
    if (is_core(form)) {
        append_le16(bytes, static_cast<std::uint32_t>(form.width));
        append_le16(bytes, signed_height);
        append_le16(bytes, 1);
        append_le16(bytes, form.bits);
        return bytes;
    }
    append_le32(bytes, static_cast<std::uint32_t>(form.width));
    append_le32(bytes, signed_height);
    append_le16(bytes, 1);
    append_le16(bytes, form.bits);
    append_le32(bytes, form.compression);
    append_le32(bytes, static_cast<std::uint32_t>(image_size));
    append_le32(bytes, 2835);
    append_le32(bytes, 2835);
    append_le32(bytes, form.colours_used);
    append_le32(bytes, 0);
    // The fields of the larger headers: masks, colour space, intent, profile.
    for (std::size_t at = 40; at < form.info_size; at += 4) {
        const std::size_t mask = (at - 40) / 4;
        append_le32(bytes, form.write_masks && mask < form.masks.size()
                               ? form.masks[mask]
                               : static_cast<std::uint32_t>(0x01010101 * (at % 7)));
    }
    if (form.write_masks && form.info_size == 40) {
        for (const std::uint32_t mask : form.masks) {
            append_le32(bytes, mask);
        }
    }
    return bytes;
}

inline std::size_t row_size(const bitmap_form& form) {
    return (form.width * form.bits + 31) / 32 * 4;
}

// The rows in the file's order, each as row_bytes gives it, with fill.
template <typename row_bytes>
inline std::string pixel_rows(const bitmap_form& form, row_bytes bytes_of) {
    std::string rows;
    for (std::size_t k = 0; k < form.height; ++k) {
        const std::size_t row = form.top_down ? k : form.height - 1 - k;
        std::string line = bytes_of(row);
        line.resize(row_size(form), static_cast<char>(form.fill));
        rows += line;
    }
    return rows;
}

// Bits set in a mask, and the lowest of them.
inline unsigned mask_width(std::uint32_t mask) {
    unsigned width = 0;
    for (; mask != 0; mask >>= 1) {
        width += mask & 1;
    }
    return width;
}

inline unsigned mask_shift(std::uint32_t mask) {
    unsigned shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// A colour part kept in the mask's width, then scaled back to 0-255 by
// repeating its bits, as the decoder does (5 bits abcde: abcdeabc). A mask of
// 8 bits or more keeps the part whole: the decoder takes its top 8 bits.
inline std::uint8_t kept(std::uint8_t part, std::uint32_t mask) {
    const unsigned width = mask_width(mask);
    if (width >= 8) {
        return part;
    }
    const unsigned value = static_cast<unsigned>(part) >> (8 - width);
    unsigned scaled = 0;
    for (int bit = 7; bit >= 0; --bit) {
        const int from = static_cast<int>(width) - 1 - (7 - bit) % static_cast<int>(width);
        scaled |= (value >> from & 1) << bit;
    }
    return static_cast<std::uint8_t>(scaled);
}

inline rgb_colour kept(rgb_colour colour, const std::vector<std::uint32_t>& masks) {
    return rgb_colour{kept(colour.red, masks[0]), kept(colour.green, masks[1]),
                      kept(colour.blue, masks[2])};
}

inline std::vector<rgb_colour> kept(const std::vector<rgb_colour>& colours,
                                    const std::vector<std::uint32_t>& masks) {
    std::vector<rgb_colour> result;
    for (const rgb_colour c : colours) {
        result.push_back(kept(c, masks));
    }
    return result;
}

inline std::string table_bytes(const bitmap_form& form, const std::vector<rgb_colour>& table) {
    std::string bytes;
    for (std::size_t i = 0; i < form.table_entries; ++i) {
        // Entries beyond the colours given are a grey that no test expects.
        const rgb_colour c = i < table.size() ? table[i] : rgb_colour{123, 123, 123};
        bytes += std::string{static_cast<char>(c.blue), static_cast<char>(c.green),
                             static_cast<char>(c.red)};
        if (!is_core(form)) {
            bytes += '\x5A';
        }
    }
    return bytes;
}

inline std::string assemble(const bitmap_form& form, const std::string& table,
                            const std::string& pixels) {
    const std::string info = info_header(form, pixels.size());
    const std::size_t offset = 14 + info.size() + table.size() + form.gap;
    std::string bytes = "BM";
    append_le32(bytes, static_cast<std::uint32_t>(offset + pixels.size()));
    append_le32(bytes, 0);
    append_le32(bytes, static_cast<std::uint32_t>(offset));
    return bytes + info + table + std::string(form.gap, static_cast<char>(form.fill)) + pixels;
}

// A colour part in a mask of that many bits: its top bits when fewer than 8;
// when more, the part as the top 8 bits and below them its own bits over
// again, as a writer of 10 bits a colour scales 0-255 to 0-1023.
inline std::uint32_t stored_part(std::uint8_t part, unsigned width) {
    if (width <= 8) {
        return static_cast<std::uint32_t>(part >> (8 - width));
    }
    std::uint32_t value = part;
    for (unsigned filled = 8; filled < width; ++filled) {
        value = value << 1 | (static_cast<std::uint32_t>(part) >> (7 - (filled - 8) % 8) & 1);
    }
    return value;
}

// 16, 24 or 32 bits per pixel; 16 and 32 bits as the masks say, with every
// bit outside them set, where an alpha mask would find it.
inline std::string direct_bitmap(const bitmap_form& form, const std::vector<rgb_colour>& colours) {
    const std::string rows = pixel_rows(form, [&](std::size_t row) {
        std::string line;
        for (std::size_t x = 0; x < form.width; ++x) {
            const rgb_colour c = colours[(row * form.width + x) % colours.size()];
            if (form.bits == 24) {
                line += std::string{static_cast<char>(c.blue), static_cast<char>(c.green),
                                    static_cast<char>(c.red)};
                continue;
            }
            std::uint32_t value = 0;
            const std::uint8_t parts[] = {c.red, c.green, c.blue};
            std::uint32_t used = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t mask = form.masks[k];
                value |= stored_part(parts[k], mask_width(mask)) << mask_shift(mask);
                used |= mask;
            }
            value |= ~used;
            if (form.bits == 16) {
                append_le16(line, value & 0xFFFF);
            } else {
                append_le32(line, value);
            }
        }
        return line;
    });
    return assemble(form, table_bytes(form, {}), rows);
}

// 1, 4 or 8 bits per pixel with a colour table.
inline std::string indexed_bitmap(const bitmap_form& form, const std::vector<rgb_colour>& table,
                                  const std::vector<std::uint8_t>& indices) {
    const std::string rows = pixel_rows(form, [&](std::size_t row) {
        std::string line((form.width * form.bits + 7) / 8, '\0');
        for (std::size_t x = 0; x < form.width; ++x) {
            const unsigned index = indices[(row * form.width + x) % indices.size()];
            const std::size_t bit = x * form.bits;
            const unsigned shift = 8 - form.bits - bit % 8;
            line[bit / 8] =
                static_cast<char>(static_cast<unsigned char>(line[bit / 8]) | index << shift);
        }
        return line;
    });
    return assemble(form, table_bytes(form, table), rows);
}

// Run-length data as given, after a colour table.
inline std::string run_length_bitmap(const bitmap_form& form, const std::vector<rgb_colour>& table,
                                     const std::string& data) {
    return assemble(form, table_bytes(form, table), data);
}

inline bitmap_form with_bits(bitmap_form form, std::uint32_t bits) {
    form.bits = bits;
    if (bits <= 8) {
        form.table_entries = std::size_t{1} << bits;
    }
    return form;
}

inline const std::vector<std::uint32_t> masks555 = {0x7C00, 0x03E0, 0x001F};
inline const std::vector<std::uint32_t> masks888 = {0xFF0000, 0x00FF00, 0x0000FF};

inline bitmap_form bit_fields(std::uint32_t bits, std::vector<std::uint32_t> masks,
                              std::uint32_t info_size = 40, std::uint32_t compression = 3) {
    bitmap_form form = with_bits(bitmap_form{}, bits);
    form.compression = compression;
    form.masks = std::move(masks);
    form.write_masks = true;
    form.info_size = info_size;
    return form;
}

inline bitmap_form plain_direct(std::uint32_t bits, std::uint32_t info_size = 40) {
    bitmap_form form = with_bits(bitmap_form{}, bits);
    form.masks = bits == 16 ? masks555 : masks888;
    form.info_size = info_size;
    return form;
}

} // namespace test_bitmaps
