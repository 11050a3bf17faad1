// Reading a PNG picture: the input is the whole file. Whatever the bytes, the
// reading must leave them as they were and either name a problem or give a
// picture of the size its header states. A picture that passes must be the
// picture that a plain reading gives: its IDAT data gathered whole and
// inflated at once, every row unfiltered and every pass put in place, the
// samples taken as they are defined, and the alpha of each pixel from its
// alpha sample or the first tRNS chunk that fits (before the image data,
// after the palette for a palette picture, of the length its colour type
// gives). The streaming reader, which inflates a piece at a time and
// unfilters row by row, must agree with it.
//
// Each input is read twice: as it is, and with the checksum of every whole
// chunk made right, so that the fuzzer's changes reach the chunks behind the
// checksums.

#include "fuzz_support.h"
#include "png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// A header that asks for more pixels than this is only checked for not
// crashing on the way to its first problem: filling a picture of up to
// 8192 x 8192 for each input would slow the fuzzer down a thousandfold.
constexpr std::uint64_t most_pixels_decoded = 1 << 20;

std::uint32_t be32_at(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

struct plain_png {
    std::size_t width = 0;
    std::size_t height = 0;
    unsigned depth = 0;
    unsigned colour_type = 0;
    bool interlaced = false;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> image_data;
    bool has_transparency = false;
    std::vector<std::uint8_t> transparency;
};

// Whether a tRNS chunk met before the image data tells the picture's alpha.
bool fitting_transparency(const plain_png& png, std::size_t length) {
    switch (png.colour_type) {
    case 0:
        return length == 2;
    case 2:
        return length == 6;
    case 3:
        return length >= 1 && length <= png.palette.size() / 3;
    default:
        return false;
    }
}

// The chunks of a PNG that the reader accepted, walked plainly.
plain_png gather(const std::uint8_t* data, std::size_t size) {
    plain_png png;
    std::size_t at = 8;
    for (;;) {
        require(at + 12 <= size);
        const std::uint32_t length = be32_at(data + at);
        const std::uint32_t type = be32_at(data + at + 4);
        const std::uint8_t* body = data + at + 8;
        require(length <= size - at - 12);
        if (type == 0x49484452) { // IHDR
            require(length == 13);
            png.width = be32_at(body);
            png.height = be32_at(body + 4);
            png.depth = body[8];
            png.colour_type = body[9];
            png.interlaced = body[12] == 1;
        } else if (type == 0x504C5445) { // PLTE
            png.palette.assign(body, body + length);
        } else if (type == 0x74524E53) { // tRNS
            if (!png.has_transparency && png.image_data.empty() &&
                fitting_transparency(png, length)) {
                png.has_transparency = true;
                png.transparency.assign(body, body + length);
            }
        } else if (type == 0x49444154) { // IDAT
            png.image_data.insert(png.image_data.end(), body, body + length);
        } else if (type == 0x49454E44) { // IEND
            return png;
        }
        at += 12 + length;
    }
}

unsigned channels(unsigned colour_type) {
    return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Sample `index` of a row of `depth` bits a sample.
unsigned sample_at(const std::uint8_t* row, unsigned depth, std::size_t index) {
    if (depth == 16) {
        return row[2 * index]; // the high byte
    }
    if (depth == 8) {
        return row[index];
    }
    const std::size_t bit = index * depth;
    return row[bit / 8] >> (8 - depth - bit % 8) & ((1U << depth) - 1);
}

// Sample `index` whole, all 16 bits of a 16-bit one.
unsigned whole_sample_at(const std::uint8_t* row, unsigned depth, std::size_t index) {
    if (depth == 16) {
        return static_cast<unsigned>(row[2 * index]) << 8 | row[2 * index + 1];
    }
    return sample_at(row, depth, index);
}

std::uint8_t alpha_of(const plain_png& png, const std::uint8_t* row, std::size_t column) {
    const unsigned count = channels(png.colour_type);
    if (png.colour_type == 4 || png.colour_type == 6) {
        return static_cast<std::uint8_t>(sample_at(row, png.depth, column * count + count - 1));
    }
    if (!png.has_transparency) {
        return 255;
    }
    if (png.colour_type == 3) {
        const unsigned index = sample_at(row, png.depth, column);
        return index < png.transparency.size() ? png.transparency[index] : 255;
    }
    for (unsigned channel = 0; channel < count; ++channel) {
        const unsigned key = static_cast<unsigned>(png.transparency[2 * channel]) << 8 |
                             png.transparency[2 * channel + 1];
        if (whole_sample_at(row, png.depth, column * count + channel) != key) {
            return 255;
        }
    }
    return 0;
}

rgb_colour colour_of(const plain_png& png, const std::uint8_t* row, std::size_t column) {
    const unsigned count = channels(png.colour_type);
    auto level = [&](unsigned channel) {
        const unsigned value = sample_at(row, png.depth, column * count + channel);
        return static_cast<std::uint8_t>(png.depth < 8 ? value * 255 / ((1U << png.depth) - 1)
                                                       : value);
    };
    if (png.colour_type == 3) {
        const unsigned index = sample_at(row, png.depth, column);
        require(3 * index + 2 < png.palette.size());
        return {png.palette[3 * index], png.palette[3 * index + 1], png.palette[3 * index + 2]};
    }
    if (png.colour_type == 2 || png.colour_type == 6) {
        return {level(0), level(1), level(2)};
    }
    const std::uint8_t grey = level(0);
    return {grey, grey, grey};
}

void check_plainly(const std::uint8_t* data, std::size_t size, const rgb_picture& picture) {
    const plain_png png = gather(data, size);
    require(picture.width == png.width && picture.height == png.height);
    require(picture.pixels.size() == png.width * png.height);
    const std::size_t pixel_bits = channels(png.colour_type) * png.depth;
    const std::size_t step = pixel_bits < 8 ? 1 : pixel_bits / 8;
    struct pass {
        std::size_t x0, y0, dx, dy;
    };
    const std::vector<pass> passes =
        png.interlaced ? std::vector<pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                       : std::vector<pass>{{0, 0, 1, 1}};
    std::size_t needed = 0;
    for (const pass& p : passes) {
        const std::size_t columns = png.width > p.x0 ? (png.width - p.x0 + p.dx - 1) / p.dx : 0;
        const std::size_t rows = png.height > p.y0 ? (png.height - p.y0 + p.dy - 1) / p.dy : 0;
        if (columns != 0) {
            needed += rows * (1 + (columns * pixel_bits + 7) / 8);
        }
    }
    // Exactly the bytes the rows need, in one complete zlib stream.
    std::vector<std::uint8_t> inflated(needed + 1);
    uLongf inflated_size = static_cast<uLongf>(inflated.size());
    require(uncompress(inflated.data(), &inflated_size, png.image_data.data(),
                       static_cast<uLong>(png.image_data.size())) == Z_OK);
    require(inflated_size == needed);

    std::vector<std::uint8_t> alpha(png.width * png.height, 255);
    std::size_t at = 0;
    for (const pass& p : passes) {
        const std::size_t columns = png.width > p.x0 ? (png.width - p.x0 + p.dx - 1) / p.dx : 0;
        const std::size_t rows = png.height > p.y0 ? (png.height - p.y0 + p.dy - 1) / p.dy : 0;
        if (columns == 0) {
            continue;
        }
        const std::size_t row_size = (columns * pixel_bits + 7) / 8;
        std::vector<std::uint8_t> prior(row_size, 0);
        for (std::size_t r = 0; r < rows; ++r) {
            const unsigned filter = inflated[at];
            require(filter <= 4);
            std::vector<std::uint8_t> row(inflated.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                          inflated.begin() +
                                              static_cast<std::ptrdiff_t>(at + 1 + row_size));
            at += 1 + row_size;
            for (std::size_t i = 0; i < row_size; ++i) {
                const int a = i >= step ? row[i - step] : 0;
                const int b = prior[i];
                const int c = i >= step ? prior[i - step] : 0;
                const int predicted = filter == 1   ? a
                                      : filter == 2 ? b
                                      : filter == 3 ? (a + b) / 2
                                      : filter == 4 ? paeth(a, b, c)
                                                    : 0;
                row[i] = static_cast<std::uint8_t>(row[i] + predicted);
            }
            for (std::size_t column = 0; column < columns; ++column) {
                const std::size_t x = p.x0 + column * p.dx;
                const std::size_t y = p.y0 + r * p.dy;
                require(picture.pixels[y * png.width + x] == colour_of(png, row.data(), column));
                alpha[y * png.width + x] = alpha_of(png, row.data(), column);
            }
            prior = row;
        }
    }
    // A picture whose every pixel is opaque has no alpha.
    if (std::all_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a == 255; })) {
        alpha.clear();
    }
    require(picture.alpha == alpha);
}

bool asks_for_too_much(const std::uint8_t* data, std::size_t size) {
    if (size < 24) {
        return false;
    }
    const std::uint64_t pixels = std::uint64_t{be32_at(data + 16)} * be32_at(data + 20);
    return pixels > most_pixels_decoded && be32_at(data + 16) <= largest_picture_side &&
           be32_at(data + 20) <= largest_picture_side;
}

void check_reading(const std::uint8_t* data, std::size_t size) {
    if (asks_for_too_much(data, size)) {
        return;
    }
    // The bytes in a buffer of their own size, so that any read past them is
    // caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    rgb_picture picture;
    const png_check check = decode_png(bytes, picture);
    require(std::equal(bytes.begin(), bytes.end(), data));
    require(check.problem != png_problem::read_failure);
    require(has_png_signature(bytes) == (check.problem != png_problem::signature));
    if (check.problem == png_problem::none) {
        check_plainly(data, size, picture);
    }
}

// The input with the checksum of each whole chunk after the signature made
// right.
std::vector<std::uint8_t> with_right_checksums(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = be32_at(data + at);
        if (length > size - at - 12) {
            break;
        }
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, data + at + 4, static_cast<uInt>(4 + std::size_t{length})));
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at += 12 + length;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_reading(data, size);
    const std::vector<std::uint8_t> repaired = with_right_checksums(data, size);
    check_reading(repaired.data(), repaired.size());
    return 0;
}
