#include "png_image.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// zlib's default level. On a page of 678 changed faces (2034 images) level 9
// saved under 1% of the page and tripled the time its images take; levels
// 1 to 3 made the page a sixth larger.
constexpr int compression_level = 6;

constexpr std::uint8_t colour_type_rgb = 2;
constexpr std::uint8_t colour_type_palette = 3;
constexpr std::uint8_t colour_type_rgb_alpha = 6;

void put_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>(value >> shift & 0xFF));
    }
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Length, type, data, and the checksum of type and data.
void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = type + data;
    out += typed;
    put_be32(out, crc32(bytes_of(typed)));
}

std::string header_data(std::size_t width, std::size_t height, std::uint8_t colour_type) {
    std::string data;
    put_be32(data, static_cast<std::uint32_t>(width));
    put_be32(data, static_cast<std::uint32_t>(height));
    data.push_back(8); // bits a sample
    data.push_back(static_cast<char>(colour_type));
    data.push_back(0); // compression: deflate
    data.push_back(0); // filter method 0
    data.push_back(0); // no interlace
    return data;
}

// One deflate stream for every image of the run, reset between them: the
// page holds two thousand faces, and setting up a stream of its own for each
// (a third of a megabyte of tables, allocated and cleared) took more time
// than compressing them.
class row_compressor {
  public:
    row_compressor() {
        if (deflateInit(&stream_, compression_level) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    ~row_compressor() {
        deflateEnd(&stream_);
    }
    row_compressor(const row_compressor&) = delete;
    row_compressor& operator=(const row_compressor&) = delete;

    // A zlib stream of the rows.
    std::string compress(const std::vector<std::uint8_t>& rows) {
        deflateReset(&stream_);
        std::string out(deflateBound(&stream_, static_cast<uLong>(rows.size())), '\0');
        // zlib does not write through next_in.
        stream_.next_in = const_cast<Bytef*>(rows.data());
        stream_.avail_in = static_cast<uInt>(rows.size());
        stream_.next_out = reinterpret_cast<Bytef*>(out.data());
        stream_.avail_out = static_cast<uInt>(out.size());
        // With room for the bound, one call compresses everything.
        deflate(&stream_, Z_FINISH);
        out.resize(out.size() - stream_.avail_out);
        return out;
    }

  private:
    z_stream stream_{};
};

std::string compressed(const std::vector<std::uint8_t>& rows) {
    static row_compressor compressor;
    return compressor.compress(rows);
}

std::string png_of(std::size_t width, std::size_t height, std::uint8_t colour_type,
                   const std::string& palette, const std::vector<std::uint8_t>& rows) {
    std::string out = "\x89PNG\r\n\x1A\n";
    put_chunk(out, "IHDR", header_data(width, height, colour_type));
    if (!palette.empty()) {
        put_chunk(out, "PLTE", palette);
    }
    put_chunk(out, "IDAT", compressed(rows));
    put_chunk(out, "IEND", "");
    return out;
}

// Each row behind filter type 0 (none), which suits indices best.
std::vector<std::uint8_t> filtered_rows(const png_palette_image& image) {
    std::vector<std::uint8_t> rows;
    rows.reserve(image.height * (image.width + 1));
    for (std::size_t row = 0; row < image.height; ++row) {
        rows.push_back(0);
        const auto start = image.indices.begin() + static_cast<std::ptrdiff_t>(row * image.width);
        rows.insert(rows.end(), start, start + static_cast<std::ptrdiff_t>(image.width));
    }
    return rows;
}

std::uint8_t paeth(std::uint8_t left, std::uint8_t above, std::uint8_t above_left) {
    const int estimate = left + above - above_left;
    const int to_left = std::abs(estimate - left);
    const int to_above = std::abs(estimate - above);
    const int to_above_left = std::abs(estimate - above_left);
    if (to_left <= to_above && to_left <= to_above_left) {
        return left;
    }
    return to_above <= to_above_left ? above : above_left;
}

// The row behind one of the five filters; prior is the row above (zeros for
// the first), step bytes a pixel.
void filter_row(std::uint8_t filter, const std::uint8_t* row, const std::uint8_t* prior,
                std::size_t size, std::size_t step, std::uint8_t* out) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t left = i >= step ? row[i - step] : 0;
        const std::uint8_t above_left = i >= step ? prior[i - step] : 0;
        std::uint8_t predicted = 0;
        switch (filter) {
        case 1:
            predicted = left;
            break;
        case 2:
            predicted = prior[i];
            break;
        case 3:
            predicted = static_cast<std::uint8_t>((left + prior[i]) / 2);
            break;
        case 4:
            predicted = paeth(left, prior[i], above_left);
            break;
        default:
            break;
        }
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

// How far a filtered row is from zeros, bytes taken as signed: the filter
// that gives the least is the one each row gets, as most PNG writers choose.
std::size_t distance_from_zero(const std::uint8_t* filtered, std::size_t size) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        sum += filtered[i] < 128 ? filtered[i] : 256U - filtered[i];
    }
    return sum;
}

std::vector<std::uint8_t> filtered_rows(const png_rgb_image& image) {
    const bool with_alpha = !image.alpha.empty();
    const std::size_t step = with_alpha ? 4 : 3;
    const std::size_t size = step * image.width;
    std::vector<std::uint8_t> rows;
    rows.reserve(image.height * (size + 1));
    std::vector<std::uint8_t> row(size);
    std::vector<std::uint8_t> prior(size);
    std::vector<std::uint8_t> trial(size);
    std::vector<std::uint8_t> best(size);
    for (std::size_t y = 0; y < image.height; ++y) {
        for (std::size_t x = 0; x < image.width; ++x) {
            const rgb_colour colour = image.pixels[y * image.width + x];
            row[step * x] = colour.red;
            row[step * x + 1] = colour.green;
            row[step * x + 2] = colour.blue;
            if (with_alpha) {
                row[step * x + 3] = image.alpha[y * image.width + x];
            }
        }
        std::uint8_t best_filter = 0;
        std::size_t best_distance = 0;
        for (std::uint8_t filter = 0; filter <= 4; ++filter) {
            filter_row(filter, row.data(), prior.data(), size, step, trial.data());
            const std::size_t distance = distance_from_zero(trial.data(), size);
            if (filter == 0 || distance < best_distance) {
                best_filter = filter;
                best_distance = distance;
                best.swap(trial);
            }
        }
        rows.push_back(best_filter);
        rows.insert(rows.end(), best.begin(), best.end());
        prior.swap(row);
    }
    return rows;
}

} // namespace

std::uint32_t crc32(std::span<const std::uint8_t> data) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes the length as an unsigned int.
    constexpr std::size_t most = 1U << 30;
    while (!data.empty()) {
        const std::size_t part = std::min(data.size(), most);
        crc = ::crc32(crc, data.data(), static_cast<uInt>(part));
        data = data.subspan(part);
    }
    return static_cast<std::uint32_t>(crc);
}

std::string encode_png(const png_palette_image& image) {
    return png_of(image.width, image.height, colour_type_palette,
                  std::string(image.palette_rgb.begin(), image.palette_rgb.end()),
                  filtered_rows(image));
}

std::string encode_png_rgb(const png_rgb_image& image) {
    return png_of(image.width, image.height,
                  image.alpha.empty() ? colour_type_rgb : colour_type_rgb_alpha, "",
                  filtered_rows(image));
}
