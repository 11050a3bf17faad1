#include "face_sizing.h"

#include <algorithm>
#include <cstdint>
#include <vector>

face_sizing size_picture(std::size_t width, std::size_t height) {
    if (width == face_width && height == face_height) {
        return face_sizing{sizing_kind::exact, 1};
    }
    if (width % face_width == 0 && height % face_height == 0 &&
        width / face_width == height / face_height) {
        const std::size_t factor = width / face_width;
        if (factor >= smallest_zoom && factor <= largest_zoom) {
            return face_sizing{sizing_kind::zoomed, factor};
        }
    }
    const auto within = [](std::size_t side) {
        return side >= smallest_scaled_side && side <= largest_picture_side;
    };
    if (within(width) && within(height)) {
        return face_sizing{sizing_kind::scaled, 1};
    }
    return face_sizing{sizing_kind::refused, 1};
}

namespace {

// The most pixels a block of the largest zoom has.
constexpr std::size_t largest_block = largest_zoom * largest_zoom;

bool is_uniform_block(const rgb_colour* top, std::size_t width, std::size_t factor) {
    const rgb_colour first = top[0];
    for (std::size_t dy = 0; dy < factor; ++dy) {
        const rgb_colour* row = top + dy * width;
        for (std::size_t dx = 0; dx < factor; ++dx) {
            if (!(row[dx] == first)) {
                return false;
            }
        }
    }
    return true;
}

// The colour most of the block's pixels have. The colours are kept in the
// order they are first met, and only a count strictly larger takes the lead,
// so a tie goes to the one met first.
rgb_colour majority_colour(const rgb_colour* top, std::size_t width, std::size_t factor) {
    std::array<std::uint32_t, largest_block> keys;
    std::array<rgb_colour, largest_block> colours;
    std::array<std::size_t, largest_block> counts;
    std::size_t distinct = 0;
    for (std::size_t dy = 0; dy < factor; ++dy) {
        const rgb_colour* row = top + dy * width;
        for (std::size_t dx = 0; dx < factor; ++dx) {
            const std::uint32_t key = colour_key(row[dx]);
            std::size_t i = 0;
            while (i < distinct && keys[i] != key) {
                ++i;
            }
            if (i == distinct) {
                keys[i] = key;
                colours[i] = row[dx];
                counts[i] = 0;
                ++distinct;
            }
            ++counts[i];
        }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < distinct; ++i) {
        if (counts[i] > counts[best]) {
            best = i;
        }
    }
    return colours[best];
}

} // namespace

void reduce_zoomed_picture(const rgb_picture& picture, std::size_t factor, face_colours& colours) {
    const std::size_t width = picture.width;
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            const rgb_colour* top = picture.pixels.data() + y * factor * width + x * factor;
            // Most blocks of a zoomed face are one colour.
            colours[y * face_width + x] =
                is_uniform_block(top, width, factor) ? top[0] : majority_colour(top, width, factor);
        }
    }
}

namespace {

// Positions along one side are counted in units small enough that every
// boundary is a whole number of them: a picture pixel is unit_per_pixel
// units, a face pixel unit_per_face_pixel units. The side that fits the face
// exactly decides both: when the picture's width w fits the face's 96, a
// picture pixel is 2 x 96 units and a face pixel 2 x w, so that 96 face
// pixels span the w picture pixels; the factor 2 keeps the cut on each side
// of the other direction, and every pixel's centre, whole.
struct picture_scale {
    std::int64_t unit_per_pixel = 0;
    std::int64_t unit_per_face_pixel = 0;
};

picture_scale scale_of(std::size_t width, std::size_t height) {
    // The side with the smaller ratio to the face's fits; the other overflows.
    if (width * face_height <= height * face_width) {
        return picture_scale{2 * static_cast<std::int64_t>(face_width),
                             2 * static_cast<std::int64_t>(width)};
    }
    return picture_scale{2 * static_cast<std::int64_t>(face_height),
                         2 * static_cast<std::int64_t>(height)};
}

// What each face pixel along one side takes from the picture pixels along
// that side: the weights of picture pixels first, first + 1, ... Every face
// pixel's weights add up to total.
struct axis_weights {
    std::vector<std::size_t> first;
    std::vector<std::size_t> start; // into weights; one more than face pixels
    std::vector<std::uint64_t> weights;
    std::uint64_t total = 0;
};

void add_taps(axis_weights& axis, std::size_t first, const std::vector<std::uint64_t>& taps) {
    axis.first.push_back(first);
    axis.weights.insert(axis.weights.end(), taps.begin(), taps.end());
    axis.start.push_back(axis.weights.size());
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return value % divisor != 0 && value < 0 ? quotient - 1 : quotient;
}

// A face pixel spanning [begin, end) units, one picture pixel or more: each
// picture pixel weighted by how much of it lies in the span.
void add_area_taps(axis_weights& axis, std::int64_t begin, std::int64_t end, std::int64_t unit) {
    const std::int64_t first = begin / unit;
    const std::int64_t last = (end - 1) / unit;
    std::vector<std::uint64_t> taps;
    for (std::int64_t i = first; i <= last; ++i) {
        const std::int64_t covered = std::min(end, (i + 1) * unit) - std::max(begin, i * unit);
        taps.push_back(static_cast<std::uint64_t>(covered));
    }
    add_taps(axis, static_cast<std::size_t>(first), taps);
}

// A face pixel narrower than a picture pixel: its centre interpolated between
// the centres of the two picture pixels around it; beyond the outermost
// centres, the outermost pixel.
void add_linear_taps(axis_weights& axis, std::int64_t centre, std::int64_t unit,
                     std::size_t picture_side) {
    const std::int64_t from_first_centre = centre - unit / 2;
    const std::int64_t left = floor_div(from_first_centre, unit);
    const std::int64_t toward_right = from_first_centre - left * unit;
    const std::int64_t last = static_cast<std::int64_t>(picture_side) - 1;
    const std::int64_t left_pixel = std::clamp(left, std::int64_t{0}, last);
    const std::int64_t right_pixel = std::clamp(left + 1, std::int64_t{0}, last);
    std::vector<std::uint64_t> taps{static_cast<std::uint64_t>(unit - toward_right)};
    if (right_pixel != left_pixel) {
        taps.push_back(static_cast<std::uint64_t>(toward_right));
    } else {
        taps.front() = static_cast<std::uint64_t>(unit);
    }
    add_taps(axis, static_cast<std::size_t>(left_pixel), taps);
}

axis_weights weights_along(std::size_t picture_side, std::size_t face_side, picture_scale scale) {
    const std::int64_t unit = scale.unit_per_pixel;
    const std::int64_t step = scale.unit_per_face_pixel;
    // The overflow, cut off equally on both sides.
    const std::int64_t cut = (static_cast<std::int64_t>(picture_side) * unit -
                              static_cast<std::int64_t>(face_side) * step) /
                             2;
    axis_weights axis;
    axis.start.push_back(0);
    axis.total = static_cast<std::uint64_t>(step >= unit ? step : unit);
    for (std::size_t f = 0; f < face_side; ++f) {
        const std::int64_t begin = cut + static_cast<std::int64_t>(f) * step;
        if (step >= unit) {
            add_area_taps(axis, begin, begin + step, unit);
        } else {
            add_linear_taps(axis, begin + step / 2, unit, picture_side);
        }
    }
    return axis;
}

using channel_sums = std::array<std::uint64_t, 3>;

// One picture row weighted along the face's columns.
void sum_row(const rgb_colour* row, const axis_weights& columns,
             std::array<channel_sums, face_width>& sums) {
    for (std::size_t x = 0; x < face_width; ++x) {
        channel_sums sum{};
        const rgb_colour* pixel = row + columns.first[x];
        for (std::size_t t = columns.start[x]; t < columns.start[x + 1]; ++t, ++pixel) {
            const std::uint64_t weight = columns.weights[t];
            sum[0] += weight * pixel->red;
            sum[1] += weight * pixel->green;
            sum[2] += weight * pixel->blue;
        }
        sums[x] = sum;
    }
}

} // namespace

void scale_picture_to_face(const rgb_picture& picture, face_shades& shades) {
    const picture_scale scale = scale_of(picture.width, picture.height);
    const axis_weights columns = weights_along(picture.width, face_width, scale);
    const axis_weights rows = weights_along(picture.height, face_height, scale);
    const double divisor = static_cast<double>(columns.total) * static_cast<double>(rows.total);
    std::array<channel_sums, face_width> row_sums;
    std::array<channel_sums, face_width> sums;
    for (std::size_t y = 0; y < face_height; ++y) {
        sums.fill(channel_sums{});
        std::size_t picture_y = rows.first[y];
        for (std::size_t t = rows.start[y]; t < rows.start[y + 1]; ++t, ++picture_y) {
            sum_row(picture.pixels.data() + picture_y * picture.width, columns, row_sums);
            const std::uint64_t weight = rows.weights[t];
            for (std::size_t x = 0; x < face_width; ++x) {
                for (std::size_t c = 0; c < 3; ++c) {
                    sums[x][c] += weight * row_sums[x][c];
                }
            }
        }
        for (std::size_t x = 0; x < face_width; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                shades[y * face_width + x][c] =
                    static_cast<float>(static_cast<double>(sums[x][c]) / divisor);
            }
        }
    }
}

namespace {

float clamped(float shade) {
    return std::clamp(shade, 0.0f, 255.0f);
}

std::uint8_t rounded(float shade) {
    return static_cast<std::uint8_t>(clamped(shade) + 0.5f);
}

rgb_colour rounded_colour(const std::array<float, 3>& shade) {
    return rgb_colour{rounded(shade[0]), rounded(shade[1]), rounded(shade[2])};
}

std::array<float, 3> channels_of(rgb_colour colour) {
    return {static_cast<float>(colour.red), static_cast<float>(colour.green),
            static_cast<float>(colour.blue)};
}

// The errors diffused to one row, with a place before its first pixel and
// one after its last for what would go past its ends and is dropped.
using error_row = std::array<std::array<float, 3>, face_width + 2>;

void diffuse(error_row& row, std::size_t place, const std::array<float, 3>& error, float share) {
    for (std::size_t c = 0; c < 3; ++c) {
        row[place][c] += error[c] * share;
    }
}

} // namespace

void round_shades(const face_shades& shades, face_colours& colours) {
    for (std::size_t i = 0; i < face_cell_size; ++i) {
        colours[i] = rounded_colour(shades[i]);
    }
}

std::size_t dither_into_palette(const face_shades& shades, const palette_lookup& palette,
                                face_cell& cell) {
    // The nearest colour of a rounded shade is what rule 2 or 3 of the colour
    // matching gives: an exact colour has distance 0 and its lowest index.
    choice_cache choices;
    error_row current{};
    error_row below{};
    std::size_t off_palette = 0;
    for (std::size_t y = 0; y < face_height; ++y) {
        below.fill({});
        const bool left_to_right = y % 2 == 0;
        for (std::size_t step = 0; step < face_width; ++step) {
            const std::size_t x = left_to_right ? step : face_width - 1 - step;
            // Places in the error rows: the pixel, the one before it and the one
            // after it in the direction of this row.
            const std::size_t here = x + 1;
            const std::size_t behind = left_to_right ? here - 1 : here + 1;
            const std::size_t ahead = left_to_right ? here + 1 : here - 1;
            const std::array<float, 3>& shade = shades[y * face_width + x];
            std::array<float, 3> wanted;
            for (std::size_t c = 0; c < 3; ++c) {
                wanted[c] = clamped(shade[c] + current[here][c]);
            }
            const std::uint8_t index = choices.choose(palette, rounded_colour(wanted)).index;
            cell[y][x] = index;
            const std::array<float, 3> got = channels_of(palette.colours[index]);
            std::array<float, 3> error;
            for (std::size_t c = 0; c < 3; ++c) {
                error[c] = wanted[c] - got[c];
            }
            diffuse(current, ahead, error, 7.0f / 16);
            diffuse(below, behind, error, 3.0f / 16);
            diffuse(below, here, error, 5.0f / 16);
            diffuse(below, ahead, error, 1.0f / 16);
            if (!(palette.colours[index] == rounded_colour(shade))) {
                ++off_palette;
            }
        }
        current = below;
    }
    return off_palette;
}

void scale_alpha_to_face(const rgb_picture& picture, face_alpha_shades& alpha) {
    const picture_scale scale = scale_of(picture.width, picture.height);
    const axis_weights columns = weights_along(picture.width, face_width, scale);
    const axis_weights rows = weights_along(picture.height, face_height, scale);
    const double divisor = static_cast<double>(columns.total) * static_cast<double>(rows.total);
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            std::uint64_t sum = 0;
            std::size_t picture_y = rows.first[y];
            for (std::size_t r = rows.start[y]; r < rows.start[y + 1]; ++r, ++picture_y) {
                const std::uint8_t* at =
                    picture.alpha.data() + picture_y * picture.width + columns.first[x];
                std::uint64_t row_sum = 0;
                for (std::size_t c = columns.start[x]; c < columns.start[x + 1]; ++c, ++at) {
                    row_sum += columns.weights[c] * *at;
                }
                sum += rows.weights[r] * row_sum;
            }
            alpha[y * face_width + x] = static_cast<float>(static_cast<double>(sum) / divisor);
        }
    }
}
