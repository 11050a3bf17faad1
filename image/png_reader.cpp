#include "png_reader.h"

#include "adler32.h"
#include "png_filters.h"
#include "png_image.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

constexpr std::uint32_t chunk_type(const char (&letters)[5]) {
    return static_cast<std::uint32_t>(letters[0]) << 24 |
           static_cast<std::uint32_t>(letters[1]) << 16 |
           static_cast<std::uint32_t>(letters[2]) << 8 | static_cast<std::uint32_t>(letters[3]);
}

constexpr std::uint32_t header_type = chunk_type("IHDR");
constexpr std::uint32_t palette_type = chunk_type("PLTE");
constexpr std::uint32_t image_data_type = chunk_type("IDAT");
constexpr std::uint32_t end_type = chunk_type("IEND");
constexpr std::uint32_t transparency_type = chunk_type("tRNS");

// Length, type, and the checksum after the data.
constexpr std::size_t chunk_frame_size = 12;
constexpr std::size_t header_length = 13;

// The colour types: bit 0 a palette, bit 1 colour, bit 2 alpha.
constexpr unsigned grey = 0;
constexpr unsigned rgb = 2;
constexpr unsigned indexed = 3;
constexpr unsigned grey_alpha = 4;
constexpr unsigned rgb_alpha = 6;

std::uint32_t load_be32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

png_check found(png_problem problem, std::int64_t value = 0, std::int64_t other = 0) {
    return png_check{problem, value, other};
}

struct png_chunk {
    std::size_t offset = 0; // where its length field starts in the file
    std::uint32_t type = 0;
    std::span<const std::uint8_t> data;
};

png_check chunk_problem(png_problem problem, const png_chunk& chunk) {
    return found(problem, chunk.type, static_cast<std::int64_t>(chunk.offset));
}

// The chunk that starts at offset, its checksum checked.
png_check read_chunk(std::span<const std::uint8_t> bytes, std::size_t offset, png_chunk& chunk) {
    const std::size_t left = bytes.size() - offset;
    if (left < chunk_frame_size) {
        return found(png_problem::cut_short);
    }
    const std::uint32_t length = load_be32(bytes.data() + offset);
    if (length > left - chunk_frame_size) {
        return found(png_problem::cut_short);
    }
    chunk.offset = offset;
    chunk.type = load_be32(bytes.data() + offset + 4);
    chunk.data = bytes.subspan(offset + 8, length);
    const std::uint32_t stored = load_be32(bytes.data() + offset + 8 + length);
    if (crc32(bytes.subspan(offset + 4, 4 + std::size_t{length})) != stored) {
        return chunk_problem(png_problem::chunk_crc, chunk);
    }
    return found(png_problem::none);
}

bool is_letter(std::uint32_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// A chunk that a reader may skip: its type's first letter is lower case.
// A type of other bytes than letters is no chunk a reader can skip.
bool is_ancillary(std::uint32_t type) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (!is_letter(type >> shift & 0xFF)) {
            return false;
        }
    }
    return (type >> 24 & 0x20) != 0;
}

struct png_header {
    std::size_t width = 0;
    std::size_t height = 0;
    unsigned bit_depth = 0;
    unsigned colour_type = 0;
    bool interlaced = false;
};

bool pairs_with(unsigned colour_type, unsigned bit_depth) {
    switch (colour_type) {
    case grey:
        return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 ||
               bit_depth == 16;
    case indexed:
        return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8;
    case rgb:
    case grey_alpha:
    case rgb_alpha:
        return bit_depth == 8 || bit_depth == 16;
    default:
        return false;
    }
}

png_check read_header(std::span<const std::uint8_t> data, png_header& header) {
    if (data.size() != header_length) {
        return found(png_problem::header_length, static_cast<std::int64_t>(data.size()));
    }
    const std::uint32_t width = load_be32(data.data());
    const std::uint32_t height = load_be32(data.data() + 4);
    if (width == 0 || height == 0 || width > largest_picture_side ||
        height > largest_picture_side) {
        return found(png_problem::dimensions, width, height);
    }
    header.width = width;
    header.height = height;
    header.bit_depth = data[8];
    header.colour_type = data[9];
    if (!pairs_with(header.colour_type, header.bit_depth)) {
        return found(png_problem::colour_type_depth, header.colour_type, header.bit_depth);
    }
    if (data[10] != 0) {
        return found(png_problem::compression_method, data[10]);
    }
    if (data[11] != 0) {
        return found(png_problem::filter_method, data[11]);
    }
    if (data[12] > 1) {
        return found(png_problem::interlace_method, data[12]);
    }
    header.interlaced = data[12] == 1;
    return found(png_problem::none);
}

unsigned samples_per_pixel(unsigned colour_type) {
    switch (colour_type) {
    case rgb:
        return 3;
    case grey_alpha:
        return 2;
    case rgb_alpha:
        return 4;
    default:
        return 1;
    }
}

struct png_palette {
    std::array<rgb_colour, 256> colours{};
    std::size_t entries = 0;
};

// What a tRNS chunk says: of a palette picture, the alpha of each entry (255
// past those it gives); of a grey or RGB picture, the one colour that is
// transparent, as its samples are stored (grey in key[0]).
struct png_transparency {
    bool present = false;
    std::array<std::uint8_t, 256> palette_alpha{};
    std::array<std::uint32_t, 3> key{};
};

// The pixels of a picture, or of one interlace pass, take room a few rows
// at a time as the rows arrive, so that a file whose header promises a
// large picture costs memory only for the rows it really holds. The room
// doubles; once it would reach half the picture it becomes the whole.
constexpr std::size_t least_room = 16384; // pixels

void make_room(rgb_picture& target, std::size_t rows, bool with_alpha) {
    const std::size_t needed = rows * target.width;
    if (target.pixels.size() >= needed) {
        return;
    }
    if (target.pixels.capacity() < needed) {
        const std::size_t whole = target.width * target.height;
        std::size_t room = std::max({needed, least_room, 2 * target.pixels.capacity()});
        if (room >= whole / 2) {
            room = whole;
        }
        target.pixels.reserve(room);
        if (with_alpha) {
            target.alpha.reserve(room);
        }
    }
    target.pixels.resize(needed);
    if (with_alpha) {
        target.alpha.resize(needed, 255);
    }
}

// Where the pixels of an interlace pass lie in the picture: its first column
// and row, and the steps between them.
struct interlace_pass {
    std::size_t column = 0;
    std::size_t row = 0;
    std::size_t column_step = 1;
    std::size_t row_step = 1;
};

constexpr interlace_pass whole_picture{0, 0, 1, 1};
// Passes 1 to 4 of Adam7: an eighth of the pixels.
constexpr std::size_t passes_kept_apart = 4;
constexpr std::array<interlace_pass, 7> adam7 = {{
    {0, 0, 8, 8},
    {4, 0, 8, 8},
    {0, 4, 4, 8},
    {2, 0, 4, 4},
    {0, 2, 2, 4},
    {1, 0, 2, 2},
    {0, 1, 1, 2},
}};

std::size_t count_from(std::size_t size, std::size_t first, std::size_t step) {
    return size > first ? (size - first + step - 1) / step : 0;
}

// The rows of the image data as they are inflated: each row is gathered
// with its filter type, unfiltered against the row above it in its pass,
// and its colours go straight into the picture. A picture stored in fewer
// than 3 bytes a pixel (grey, a palette, grey + alpha of 8 bits) would take
// up to 24 times its data's bytes as colours: its rows are kept as they are
// stored, growing as they arrive, and made into colours only once the last
// row has come, so that a file whose data end early never costs more than
// those data.
class image_rows {
  public:
    image_rows(const png_header& header, const png_palette& palette,
               const png_transparency& transparency, rgb_picture& picture)
        : header_(header), palette_(palette), transparency_(transparency), picture_(picture),
          with_alpha_((header.colour_type & 4) != 0 || transparency.present),
          bits_per_pixel_(samples_per_pixel(header.colour_type) * header.bit_depth),
          filter_step_(std::max<std::size_t>(1, bits_per_pixel_ / 8)),
          compact_(bits_per_pixel_ < 24), row_(1 + stored_row_size(header.width)),
          prior_(row_.size()) {
        start_pass(header.interlaced ? adam7[0] : whole_picture);
    }

    bool finished() const {
        return pass_rows_left_ == 0;
    }

    // Takes inflated bytes into the rows; bytes past the last row are a
    // fault.
    png_check take(const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            if (finished()) {
                return found(png_problem::long_image_data);
            }
            const std::size_t part = std::min(count, row_size_ - filled_);
            std::memcpy(row_.data() + filled_, bytes, part);
            filled_ += part;
            bytes += part;
            count -= part;
            if (filled_ == row_size_) {
                const png_check check = finish_row();
                if (check.problem != png_problem::none) {
                    return check;
                }
            }
        }
        return found(png_problem::none);
    }

  private:
    std::size_t stored_row_size(std::size_t pixels) const {
        return (pixels * bits_per_pixel_ + 7) / 8;
    }

    // Starts the pass, or the next one that has pixels; a pass without
    // pixels has no rows in the data at all.
    void start_pass(const interlace_pass& pass) {
        pass_ = pass;
        pass_width_ = count_from(header_.width, pass.column, pass.column_step);
        pass_rows_left_ =
            pass_width_ == 0 ? 0 : count_from(header_.height, pass.row, pass.row_step);
        picture_row_ = pass.row;
        pass_row_ = 0;
        if (storing_pass()) {
            passes_[pass_index_].width = pass_width_;
            passes_[pass_index_].height = pass_rows_left_;
        } else {
            settle_passes();
        }
        row_size_ = 1 + stored_row_size(pass_width_);
        filled_ = 0;
        std::fill(prior_.begin(), prior_.end(), std::uint8_t{0});
        if (pass_rows_left_ == 0) {
            next_pass();
        }
    }

    void next_pass() {
        if (!header_.interlaced || pass_index_ + 1 >= adam7.size()) {
            pass_rows_left_ = 0;
            settle_passes();
            return;
        }
        ++pass_index_;
        start_pass(adam7[pass_index_]);
    }

    png_check finish_row() {
        const std::uint8_t filter = row_[0];
        if (filter > 4) {
            return found(png_problem::row_filter, filter);
        }
        std::uint8_t* stored = row_.data() + 1;
        unfilter_row(static_cast<png_filter>(filter), stored, prior_.data() + 1, row_size_ - 1,
                     filter_step_);
        const png_check check = compact_ ? keep_row(stored) : put_row(stored);
        if (check.problem != png_problem::none) {
            return check;
        }
        std::swap(row_, prior_);
        filled_ = 0;
        picture_row_ += pass_.row_step;
        ++pass_row_;
        if (--pass_rows_left_ == 0) {
            next_pass();
        }
        if (compact_ && finished()) {
            put_kept_rows();
        }
        return found(png_problem::none);
    }

    png_check put_row(const std::uint8_t* stored) {
        aim_row();
        return put_colours(stored);
    }

    // A compact row is kept as it is stored; its palette indices are checked
    // now, so that a file finds its problems in the same order either way.
    png_check keep_row(const std::uint8_t* stored) {
        if (header_.colour_type == indexed) {
            for (std::size_t i = 0; i < pass_width_; ++i) {
                const unsigned index = sample_at(stored, i);
                if (index >= palette_.entries) {
                    return found(png_problem::index_outside_palette, index,
                                 static_cast<std::int64_t>(palette_.entries));
                }
            }
        }
        kept_rows_.insert(kept_rows_.end(), stored, stored + (row_size_ - 1));
        return found(png_problem::none);
    }

    // Once every row has come: the picture takes its whole room, and the
    // kept rows, pass by pass, their colours in it.
    void put_kept_rows() {
        make_room(picture_, picture_.height, with_alpha_);
        const std::uint8_t* stored = kept_rows_.data();
        const std::size_t passes = header_.interlaced ? adam7.size() : 1;
        for (std::size_t p = 0; p < passes; ++p) {
            const interlace_pass pass = header_.interlaced ? adam7[p] : whole_picture;
            pass_width_ = count_from(header_.width, pass.column, pass.column_step);
            const std::size_t rows =
                pass_width_ == 0 ? 0 : count_from(header_.height, pass.row, pass.row_step);
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t at =
                    (pass.row + r * pass.row_step) * picture_.width + pass.column;
                colours_row_ = picture_.pixels.data() + at;
                alpha_row_ = with_alpha_ ? picture_.alpha.data() + at : nullptr;
                pixel_step_ = pass.column_step;
                // The indices were checked as the rows came.
                static_cast<void>(put_colours(stored));
                stored += stored_row_size(pass_width_);
            }
        }
        kept_rows_ = std::vector<std::uint8_t>();
    }

    // The sample or index of 1 to 8 bits at a pixel of a stored row, the
    // leftmost pixel in the highest bits of a byte.
    unsigned sample_at(const std::uint8_t* stored, std::size_t i) const {
        const unsigned bits = header_.bit_depth;
        if (bits >= 8) {
            return stored[i];
        }
        const unsigned per_byte = 8 / bits;
        const unsigned shift = 8 - bits * (static_cast<unsigned>(i % per_byte) + 1);
        return static_cast<unsigned>(stored[i / per_byte]) >> shift & ((1U << bits) - 1);
    }

    // The first passes of an interlaced picture are kept each in its own
    // rows, which grow as the data arrive: their pixels lie spread over the
    // whole picture. Once they are done, an eighth of the picture has come,
    // and the later passes go into the picture itself, as do the rows of a
    // picture that is not interlaced.
    bool storing_pass() const {
        return !compact_ && header_.interlaced && pass_index_ < passes_kept_apart;
    }

    // The picture takes its whole room, and the kept passes their places in
    // it, once the passes kept apart are done.
    void settle_passes() {
        if (compact_ || !header_.interlaced || settled_) {
            return;
        }
        settled_ = true;
        make_room(picture_, picture_.height, with_alpha_);
        for (std::size_t p = 0; p < passes_kept_apart; ++p) {
            rgb_picture& kept = passes_[p];
            for (std::size_t r = 0; r < kept.height && r * kept.width < kept.pixels.size(); ++r) {
                const std::size_t at =
                    (adam7[p].row + r * adam7[p].row_step) * picture_.width + adam7[p].column;
                for (std::size_t c = 0; c < kept.width; ++c) {
                    picture_.pixels[at + c * adam7[p].column_step] =
                        kept.pixels[r * kept.width + c];
                    if (with_alpha_) {
                        picture_.alpha[at + c * adam7[p].column_step] =
                            kept.alpha[r * kept.width + c];
                    }
                }
            }
            kept = rgb_picture{};
        }
    }

    // Where the colours (and alphas) of the row about to be put go.
    void aim_row() {
        if (storing_pass()) {
            rgb_picture& kept = passes_[pass_index_];
            make_room(kept, pass_row_ + 1, with_alpha_);
            const std::size_t at = pass_row_ * kept.width;
            colours_row_ = kept.pixels.data() + at;
            alpha_row_ = with_alpha_ ? kept.alpha.data() + at : nullptr;
            pixel_step_ = 1;
            return;
        }
        make_room(picture_, picture_row_ + 1, with_alpha_);
        const std::size_t at = picture_row_ * picture_.width + pass_.column;
        colours_row_ = picture_.pixels.data() + at;
        alpha_row_ = with_alpha_ ? picture_.alpha.data() + at : nullptr;
        pixel_step_ = pass_.column_step;
    }

    rgb_colour* pixel(std::size_t index) const {
        return colours_row_ + index * pixel_step_;
    }

    void put_alpha(std::size_t index, std::uint8_t alpha) const {
        if (alpha_row_ != nullptr) {
            alpha_row_[index * pixel_step_] = alpha;
        }
    }

    // A grey or RGB pixel is transparent when its samples, whole, are the
    // key's.
    std::uint8_t keyed_alpha(std::uint32_t first, std::uint32_t second, std::uint32_t third) const {
        const bool colour = (header_.colour_type & 2) != 0;
        const auto& key = transparency_.key;
        const bool transparent =
            first == key[0] && (!colour || (second == key[1] && third == key[2]));
        return transparent ? 0 : 255;
    }

    png_check put_colours(const std::uint8_t* stored) const {
        if (header_.bit_depth < 8) {
            return put_packed(stored);
        }
        if (header_.colour_type == indexed) {
            return put_indices(stored);
        }
        // Of 16-bit samples, the high byte comes first.
        const std::size_t sample = header_.bit_depth / 8;
        const std::size_t pixel_size = bits_per_pixel_ / 8;
        rgb_colour* out = pixel(0);
        if (header_.colour_type == rgb && sample == 1 && pixel_step_ == 1 &&
            !transparency_.present) {
            static_assert(sizeof(rgb_colour) == 3, "a row of colours is 3 bytes a pixel");
            // The most common form, red, green and blue bytes with no colour
            // keyed transparent: already the picture's own row.
            std::memcpy(out, stored, 3 * pass_width_);
            return found(png_problem::none);
        }
        const bool colour = (header_.colour_type & 2) != 0;
        const std::size_t alpha_at = colour ? 3 * sample : sample;
        const auto whole = [sample](const std::uint8_t* at) {
            return sample == 2 ? std::uint32_t{at[0]} << 8 | at[1] : std::uint32_t{at[0]};
        };
        for (std::size_t i = 0; i < pass_width_; ++i) {
            const std::uint8_t* at = stored + i * pixel_size;
            *pixel(i) = colour ? rgb_colour{at[0], at[sample], at[2 * sample]}
                               : rgb_colour{at[0], at[0], at[0]};
            if ((header_.colour_type & 4) != 0) {
                put_alpha(i, at[alpha_at]);
            } else if (transparency_.present) {
                put_alpha(
                    i, colour ? keyed_alpha(whole(at), whole(at + sample), whole(at + 2 * sample))
                              : keyed_alpha(whole(at), 0, 0));
            }
        }
        return found(png_problem::none);
    }

    png_check put_indices(const std::uint8_t* stored) const {
        for (std::size_t i = 0; i < pass_width_; ++i) {
            const png_check check = put_index(i, stored[i]);
            if (check.problem != png_problem::none) {
                return check;
            }
        }
        return found(png_problem::none);
    }

    png_check put_index(std::size_t i, unsigned index) const {
        if (index >= palette_.entries) {
            return found(png_problem::index_outside_palette, index,
                         static_cast<std::int64_t>(palette_.entries));
        }
        *pixel(i) = palette_.colours[index];
        put_alpha(i, transparency_.palette_alpha[index]);
        return found(png_problem::none);
    }

    // Grey or palette indices of 1, 2 or 4 bits, the leftmost pixel in the
    // highest bits of a byte.
    png_check put_packed(const std::uint8_t* stored) const {
        const unsigned bits = header_.bit_depth;
        const unsigned mask = (1U << bits) - 1;
        const unsigned per_byte = 8 / bits;
        // 255 / mask stretches a sample to 0-255 exactly: 255, 85, 17.
        const unsigned stretch = 255 / mask;
        for (std::size_t i = 0; i < pass_width_; ++i) {
            const unsigned shift = 8 - bits * (static_cast<unsigned>(i % per_byte) + 1);
            const unsigned value = static_cast<unsigned>(stored[i / per_byte]) >> shift & mask;
            if (header_.colour_type == indexed) {
                const png_check check = put_index(i, value);
                if (check.problem != png_problem::none) {
                    return check;
                }
                continue;
            }
            const auto level = static_cast<std::uint8_t>(value * stretch);
            *pixel(i) = rgb_colour{level, level, level};
            if (transparency_.present) {
                put_alpha(i, keyed_alpha(value, 0, 0));
            }
        }
        return found(png_problem::none);
    }

    const png_header& header_;
    const png_palette& palette_;
    const png_transparency& transparency_;
    rgb_picture& picture_;
    bool with_alpha_;
    std::size_t bits_per_pixel_;
    std::size_t filter_step_;
    bool compact_; // fewer than 3 bytes a pixel: rows kept as stored
    std::vector<std::uint8_t> kept_rows_{};
    std::vector<std::uint8_t> row_;   // the row being gathered: filter type, then the row
    std::vector<std::uint8_t> prior_; // the row above it in the pass, unfiltered
    std::size_t pass_index_ = 0;
    interlace_pass pass_;
    std::size_t pass_width_ = 0;
    std::size_t pass_rows_left_ = 0;
    std::size_t picture_row_ = 0;
    std::size_t row_size_ = 0; // of the pass's rows, with the filter type
    std::size_t filled_ = 0;
    std::size_t pass_row_ = 0; // rows of the pass done
    std::array<rgb_picture, passes_kept_apart> passes_{};
    bool settled_ = false;
    rgb_colour* colours_row_ = nullptr;
    std::uint8_t* alpha_row_ = nullptr;
    std::size_t pixel_step_ = 1;
};

// zlib's inflate of the image data, fed a chunk at a time. zlib reads the
// stream's header and its closing Adler-32 but leaves the checksum to this
// reader, whose vector sums take a fraction of zlib's time: a stream whose
// checksum does not match its inflated bytes is refused where zlib would
// refuse it, at its end, before the last inflated bytes are taken.
class image_inflater {
  public:
    image_inflater() {
        if (inflateInit(&stream_) != Z_OK) {
            throw std::bad_alloc();
        }
        inflateValidate(&stream_, 0);
    }
    ~image_inflater() {
        inflateEnd(&stream_);
    }
    image_inflater(const image_inflater&) = delete;
    image_inflater& operator=(const image_inflater&) = delete;

    bool ended() const {
        return ended_;
    }

    // Inflates the data of one IDAT chunk into the rows, a piece at a time.
    png_check feed(std::span<const std::uint8_t> data, image_rows& rows) {
        if (data.empty()) {
            return found(png_problem::none);
        }
        if (ended_) {
            return found(png_problem::long_image_data);
        }
        // zlib does not write through next_in.
        stream_.next_in = const_cast<Bytef*>(data.data());
        stream_.avail_in = static_cast<uInt>(data.size());
        for (;;) {
            stream_.next_out = piece_.data();
            stream_.avail_out = static_cast<uInt>(piece_.size());
            // Z_FINISH: when the stream ends within this call, as a face's
            // does, zlib keeps no window of the last 32 KiB for calls to
            // come (a copy of them, and an allocation, a picture); a stream
            // that does not end here is inflated as with Z_NO_FLUSH, its
            // window kept, and reported as Z_BUF_ERROR.
            const int result = inflate(&stream_, Z_FINISH);
            if (result == Z_MEM_ERROR) {
                throw std::bad_alloc();
            }
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                return found(png_problem::deflate_data);
            }
            const std::span<const std::uint8_t> inflated(piece_.data(),
                                                         piece_.size() - stream_.avail_out);
            checksum_ = adler32_update(checksum_, inflated);
            if (result == Z_STREAM_END &&
                checksum_ != stored_checksum(data.first(data.size() - stream_.avail_in))) {
                return found(png_problem::deflate_data);
            }
            const png_check check = rows.take(inflated.data(), inflated.size());
            if (check.problem != png_problem::none) {
                return check;
            }
            if (result == Z_STREAM_END) {
                ended_ = true;
                if (!rows.finished()) {
                    return found(png_problem::short_image_data);
                }
                return found(stream_.avail_in > 0 ? png_problem::long_image_data
                                                  : png_problem::none);
            }
            if (stream_.avail_out != 0) {
                keep_last_bytes(data); // all of this chunk's data taken
                return found(png_problem::none);
            }
        }
    }

  private:
    // The Adler-32 that closes the stream: the last 4 bytes that zlib took,
    // which may have begun in an earlier chunk.
    std::uint32_t stored_checksum(std::span<const std::uint8_t> taken) {
        keep_last_bytes(taken);
        return load_be32(last_bytes_.data());
    }

    void keep_last_bytes(std::span<const std::uint8_t> taken) {
        for (const std::uint8_t byte : taken.last(std::min(taken.size(), last_bytes_.size()))) {
            std::copy(last_bytes_.begin() + 1, last_bytes_.end(), last_bytes_.begin());
            last_bytes_.back() = byte;
        }
    }

    z_stream stream_{};
    bool ended_ = false;
    std::uint32_t checksum_ = 1; // Adler-32 of the bytes inflated so far
    std::array<std::uint8_t, 4> last_bytes_{};
    // Filled by zlib before it is read: not cleared. Room for the whole
    // image data of a face of 96 x 120 RGBA pixels, so that zlib inflates a
    // face in one call.
    std::array<std::uint8_t, 65536> piece_;
};

enum class data_stage { before, inside, after };

// What the chunks read so far have told.
struct png_reading {
    bool has_header = false;
    png_header header;
    bool has_palette = false;
    png_palette palette;
    png_transparency transparency;
    data_stage stage = data_stage::before;
    std::unique_ptr<image_inflater> inflater;
    std::unique_ptr<image_rows> rows;
};

png_check take_header(const png_chunk& chunk, png_reading& reading, rgb_picture& picture) {
    if (reading.has_header) {
        return chunk_problem(png_problem::chunk_order, chunk);
    }
    const png_check check = read_header(chunk.data, reading.header);
    if (check.problem != png_problem::none) {
        return check;
    }
    reading.has_header = true;
    picture.width = reading.header.width;
    picture.height = reading.header.height;
    // The rows take their room as they arrive.
    picture.pixels.clear();
    picture.alpha.clear();
    return check;
}

png_check take_palette(const png_chunk& chunk, png_reading& reading) {
    if (reading.has_palette || reading.stage != data_stage::before) {
        return chunk_problem(png_problem::chunk_order, chunk);
    }
    if ((reading.header.colour_type & 2) == 0) {
        return found(png_problem::none); // grey pictures have no use for one
    }
    const std::size_t length = chunk.data.size();
    if (length == 0 || length % 3 != 0 || length > 3 * reading.palette.colours.size()) {
        return found(png_problem::palette_length, static_cast<std::int64_t>(length));
    }
    reading.has_palette = true;
    reading.palette.entries = length / 3;
    for (std::size_t i = 0; i < reading.palette.entries; ++i) {
        reading.palette.colours[i] =
            rgb_colour{chunk.data[3 * i], chunk.data[3 * i + 1], chunk.data[3 * i + 2]};
    }
    return found(png_problem::none);
}

// A tRNS chunk where it belongs (after the palette, before the image data)
// and of the length its colour type gives makes pixels transparent; one out
// of place or of another length is passed over, as an ancillary chunk that
// tells nothing of use.
void take_transparency(const png_chunk& chunk, png_reading& reading) {
    png_transparency& transparency = reading.transparency;
    const unsigned colour_type = reading.header.colour_type;
    const std::span<const std::uint8_t> data = chunk.data;
    if (transparency.present || reading.stage != data_stage::before) {
        return;
    }
    if (colour_type == indexed) {
        if (!reading.has_palette || data.empty() || data.size() > reading.palette.entries) {
            return;
        }
        transparency.palette_alpha.fill(255);
        std::copy(data.begin(), data.end(), transparency.palette_alpha.begin());
        transparency.present = true;
        return;
    }
    const std::size_t samples = colour_type == grey ? 1 : colour_type == rgb ? 3 : 0;
    if (samples == 0 || data.size() != 2 * samples) {
        return;
    }
    for (std::size_t i = 0; i < samples; ++i) {
        transparency.key[i] = std::uint32_t{data[2 * i]} << 8 | data[2 * i + 1];
    }
    transparency.present = true;
}

png_check take_image_data(const png_chunk& chunk, png_reading& reading, rgb_picture& picture) {
    if (reading.stage == data_stage::after) {
        return chunk_problem(png_problem::chunk_order, chunk);
    }
    if (reading.stage == data_stage::before) {
        if (reading.header.colour_type == indexed && !reading.has_palette) {
            return found(png_problem::missing_palette);
        }
        reading.inflater = std::make_unique<image_inflater>();
        reading.rows = std::make_unique<image_rows>(reading.header, reading.palette,
                                                    reading.transparency, picture);
        reading.stage = data_stage::inside;
    }
    return reading.inflater->feed(chunk.data, *reading.rows);
}

// At IEND: every row, and the whole zlib stream, must have come.
png_check check_image_data_complete(const png_reading& reading) {
    if (reading.stage == data_stage::before || !reading.rows->finished() ||
        !reading.inflater->ended()) {
        return found(png_problem::short_image_data);
    }
    return found(png_problem::none);
}

png_check take_chunk(const png_chunk& chunk, png_reading& reading, rgb_picture& picture) {
    if (!reading.has_header) {
        if (chunk.type != header_type) {
            return chunk_problem(png_problem::chunk_order, chunk);
        }
        return take_header(chunk, reading, picture);
    }
    if (chunk.type == image_data_type) {
        return take_image_data(chunk, reading, picture);
    }
    if (reading.stage == data_stage::inside) {
        // The image data are one run of IDAT chunks.
        reading.stage = data_stage::after;
    }
    switch (chunk.type) {
    case header_type:
        return chunk_problem(png_problem::chunk_order, chunk);
    case palette_type:
        return take_palette(chunk, reading);
    case transparency_type:
        take_transparency(chunk, reading);
        return found(png_problem::none);
    case end_type:
        return check_image_data_complete(reading);
    default:
        if (!is_ancillary(chunk.type)) {
            return chunk_problem(png_problem::unknown_critical_chunk, chunk);
        }
        return found(png_problem::none);
    }
}

// A picture whose pixels are all opaque is read as one without alpha.
void drop_opaque_alpha(rgb_picture& picture) {
    if (std::all_of(picture.alpha.begin(), picture.alpha.end(),
                    [](std::uint8_t alpha) { return alpha == 255; })) {
        picture.alpha.clear();
    }
}

} // namespace

bool has_png_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= png_signature.size() &&
           std::equal(png_signature.begin(), png_signature.end(), bytes.begin());
}

png_check decode_png(std::span<const std::uint8_t> bytes, rgb_picture& picture) {
    if (!has_png_signature(bytes)) {
        return found(png_problem::signature);
    }
    png_reading reading;
    std::size_t offset = png_signature.size();
    for (;;) {
        png_chunk chunk;
        png_check check = read_chunk(bytes, offset, chunk);
        if (check.problem == png_problem::none) {
            check = take_chunk(chunk, reading, picture);
        }
        if (check.problem != png_problem::none) {
            return check;
        }
        if (chunk.type == end_type) {
            drop_opaque_alpha(picture);
            return check;
        }
        offset += chunk_frame_size + chunk.data.size();
    }
}

std::array<char, 5> png_chunk_type_text(std::int64_t type) {
    std::array<char, 5> text{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned>(type >> (24 - 8 * i) & 0xFF);
        text[i] = byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    }
    return text;
}

std::optional<png_dimensions> read_png_dimensions(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t type_at = 12;
    constexpr std::size_t width_at = 16;
    constexpr std::size_t height_at = 20;
    if (!has_png_signature(bytes) || bytes.size() < height_at + 4 ||
        load_be32(bytes.data() + type_at) != header_type) {
        return std::nullopt;
    }
    return png_dimensions{load_be32(bytes.data() + width_at), load_be32(bytes.data() + height_at)};
}
