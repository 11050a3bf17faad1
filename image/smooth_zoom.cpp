#include "smooth_zoom.h"

#include "face_sizing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

// A filter's weight for a face pixel at a distance from the sample, in face
// pixels; zero at the support and beyond.
using filter_weight = double (*)(double);

struct zoom_filter {
    filter_weight weight;
    double support;
};

double triangle(double distance) {
    const double d = std::abs(distance);
    return d < 1.0 ? 1.0 - d : 0.0;
}

// The cubic filters of Mitchell and Netravali, by their B and C.
double cubic(double distance, double b, double c) {
    const double d = std::abs(distance);
    if (d < 1.0) {
        return ((12 - 9 * b - 6 * c) * d * d * d + (-18 + 12 * b + 6 * c) * d * d + (6 - 2 * b)) /
               6;
    }
    if (d < 2.0) {
        return ((-b - 6 * c) * d * d * d + (6 * b + 30 * c) * d * d + (-12 * b - 48 * c) * d +
                (8 * b + 24 * c)) /
               6;
    }
    return 0.0;
}

double catmull_rom(double distance) {
    return cubic(distance, 0.0, 0.5);
}

double mitchell(double distance) {
    return cubic(distance, 1.0 / 3, 1.0 / 3);
}

// GIMP's Cubic: B = 1/2, C = 1/4.
double gimp_cubic(double distance) {
    return cubic(distance, 0.5, 0.25);
}

// The cubic that GIMP's LoHalo enlarges with (Robidoux's B and C).
double robidoux(double distance) {
    return cubic(distance, 0.37821575509399867, 0.31089212245300067);
}

double cubic_b_spline(double distance) {
    return cubic(distance, 1.0, 0.0);
}

double sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    const double angle = std::numbers::pi * x;
    return std::sin(angle) / angle;
}

double lanczos3(double distance) {
    const double d = std::abs(distance);
    return d < 3.0 ? sinc(d) * sinc(d / 3) : 0.0;
}

// LoHalo's cubic; bilinear; bicubic as Pillow makes it; ImageMagick's
// enlargement; GIMP's Cubic; the softest cubic; Lanczos as Pillow makes it.
constexpr std::array<zoom_filter, 7> filters{{
    {robidoux, 2.0},
    {triangle, 1.0},
    {catmull_rom, 2.0},
    {mitchell, 2.0},
    {gimp_cubic, 2.0},
    {cubic_b_spline, 2.0},
    {lanczos3, 3.0},
}};

constexpr std::size_t most_taps = 7;

// What each picture pixel along one side takes from the face pixels along
// that side: the weights of face pixels first, first + 1, ...
struct side_taps {
    std::vector<std::size_t> first;
    std::vector<std::size_t> count;
    std::vector<std::array<float, most_taps>> weights;
};

side_taps taps_along(std::size_t face_side, std::size_t factor, const zoom_filter& filter) {
    const std::size_t picture_side = face_side * factor;
    side_taps taps;
    taps.first.resize(picture_side);
    taps.count.resize(picture_side);
    taps.weights.resize(picture_side);
    const double last = static_cast<double>(face_side - 1);
    for (std::size_t p = 0; p < picture_side; ++p) {
        const double centre = (static_cast<double>(p) + 0.5) / static_cast<double>(factor) - 0.5;
        const double low = std::max(0.0, std::ceil(centre - filter.support));
        const double high = std::min(last, std::floor(centre + filter.support));
        std::array<double, most_taps> weights{};
        double sum = 0.0;
        std::size_t count = 0;
        for (double f = low; f <= high && count < most_taps; f += 1.0, ++count) {
            weights[count] = filter.weight(f - centre);
            sum += weights[count];
        }
        taps.first[p] = static_cast<std::size_t>(low);
        taps.count[p] = count;
        for (std::size_t t = 0; t < count; ++t) {
            taps.weights[p][t] = static_cast<float>(weights[t] / sum);
        }
    }
    return taps;
}

using shade = std::array<float, 3>;

// Pillow and ImageMagick keep their shades within 0 to 255 after each pass,
// rows then columns: what a filter overshoots at a hard edge is cut off.
shade clamped(shade s) {
    for (float& c : s) {
        c = std::clamp(c, 0.0f, 255.0f);
    }
    return s;
}

// Where the blending is done: on the stored shades, as Pillow and
// ImageMagick do, or on the light they stand for (sRGB decoded), as GIMP
// does. Both are kept on a scale of 0 to 255.
enum class blend_space { stored, light };

float decoded(std::uint8_t stored) {
    const double v = stored / 255.0;
    return static_cast<float>(255.0 *
                              (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)));
}

float encoded(float light) {
    const double v = light / 255.0;
    return static_cast<float>(255.0 *
                              (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055));
}

// One filter's zoom of the original face: the rows of the face zoomed along
// their length, then each picture pixel on demand from those rows.
class original_zoom {
  public:
    original_zoom(const face_colours& original, std::size_t factor, const zoom_filter& filter,
                  blend_space space)
        : width_(face_width * factor), space_(space),
          columns_(taps_along(face_width, factor, filter)),
          rows_(taps_along(face_height, factor, filter)), wide_rows_(face_height * width_) {
        std::array<float, 256> shade_of;
        for (std::size_t v = 0; v < shade_of.size(); ++v) {
            shade_of[v] = space == blend_space::light ? decoded(static_cast<std::uint8_t>(v))
                                                      : static_cast<float>(v);
        }
        for (std::size_t y = 0; y < face_height; ++y) {
            for (std::size_t x = 0; x < width_; ++x) {
                shade sum{};
                for (std::size_t t = 0; t < columns_.count[x]; ++t) {
                    const rgb_colour c = original[y * face_width + columns_.first[x] + t];
                    const float w = columns_.weights[x][t];
                    sum[0] += w * shade_of[c.red];
                    sum[1] += w * shade_of[c.green];
                    sum[2] += w * shade_of[c.blue];
                }
                // GIMP blends the rows and columns in one sum, cut once.
                wide_rows_[y * width_ + x] = space == blend_space::stored ? clamped(sum) : sum;
            }
        }
    }

    shade at(std::size_t x, std::size_t y) const {
        shade sum{};
        for (std::size_t t = 0; t < rows_.count[y]; ++t) {
            const shade& s = wide_rows_[(rows_.first[y] + t) * width_ + x];
            const float w = rows_.weights[y][t];
            for (std::size_t c = 0; c < 3; ++c) {
                sum[c] += w * s[c];
            }
        }
        sum = clamped(sum);
        if (space_ == blend_space::light) {
            for (float& c : sum) {
                c = encoded(c);
            }
        }
        return sum;
    }

  private:
    std::size_t width_;
    blend_space space_;
    side_taps columns_;
    side_taps rows_;
    std::vector<shade> wide_rows_;
};

float distance(rgb_colour colour, const shade& expected) {
    return std::max({std::abs(static_cast<float>(colour.red) - expected[0]),
                     std::abs(static_cast<float>(colour.green) - expected[1]),
                     std::abs(static_cast<float>(colour.blue) - expected[2])});
}

struct block_place {
    std::size_t x = 0; // face pixel
    std::size_t y = 0;
    std::size_t factor = 1;
};

// Whether every pixel of a block is within the tolerance of one zoom of the
// original.
bool zoom_explains(const rgb_picture& picture, block_place block, const original_zoom& zoom) {
    for (std::size_t dy = 0; dy < block.factor; ++dy) {
        const std::size_t py = block.y * block.factor + dy;
        for (std::size_t dx = 0; dx < block.factor; ++dx) {
            const std::size_t px = block.x * block.factor + dx;
            if (distance(picture.pixels[py * picture.width + px], zoom.at(px, py)) >
                smooth_zoom_tolerance) {
                return false;
            }
        }
    }
    return true;
}

bool block_is_one_colour(const rgb_picture& picture, block_place block) {
    const rgb_colour* top =
        picture.pixels.data() + block.y * block.factor * picture.width + block.x * block.factor;
    for (std::size_t dy = 0; dy < block.factor; ++dy) {
        for (std::size_t dx = 0; dx < block.factor; ++dx) {
            if (!(top[dy * picture.width + dx] == top[0])) {
                return false;
            }
        }
    }
    return true;
}

rgb_colour first_pixel(const rgb_picture& picture, block_place block) {
    return picture.pixels[block.y * block.factor * picture.width + block.x * block.factor];
}

bool palette_holds(const palette_lookup& palette, rgb_colour colour) {
    return !choose_index(palette, colour, 0).nearest;
}

// How many of the block's pixels are within the tolerance of one zoom.
std::size_t pixels_explained(const rgb_picture& picture, block_place block,
                             const original_zoom& zoom) {
    std::size_t count = 0;
    for (std::size_t dy = 0; dy < block.factor; ++dy) {
        const std::size_t py = block.y * block.factor + dy;
        for (std::size_t dx = 0; dx < block.factor; ++dx) {
            const std::size_t px = block.x * block.factor + dx;
            count += distance(picture.pixels[py * picture.width + px], zoom.at(px, py)) <=
                             smooth_zoom_tolerance
                         ? 1u
                         : 0u;
        }
    }
    return count;
}

// The zoom that explains most of a painted block's pixels: what is left is
// the paint.
const original_zoom& zoom_under_paint(const rgb_picture& picture, block_place block,
                                      const std::vector<original_zoom>& zooms) {
    std::size_t best = 0;
    std::size_t most = pixels_explained(picture, block, zooms[0]);
    for (std::size_t f = 1; f < zooms.size(); ++f) {
        const std::size_t count = pixels_explained(picture, block, zooms[f]);
        if (count > most) {
            most = count;
            best = f;
        }
    }
    return zooms[best];
}

// The colour that most of the block's pixels away from the zoom have, a tie
// going to the one met first in reading order. The block has at least one
// such pixel.
rgb_colour painted_colour(const rgb_picture& picture, block_place block,
                          const original_zoom& zoom) {
    std::array<rgb_colour, largest_zoom * largest_zoom> found;
    std::array<std::size_t, largest_zoom * largest_zoom> counts{};
    std::size_t distinct = 0;
    std::size_t best = 0;
    for (std::size_t dy = 0; dy < block.factor; ++dy) {
        const std::size_t py = block.y * block.factor + dy;
        for (std::size_t dx = 0; dx < block.factor; ++dx) {
            const std::size_t px = block.x * block.factor + dx;
            const rgb_colour colour = picture.pixels[py * picture.width + px];
            if (distance(colour, zoom.at(px, py)) <= smooth_zoom_tolerance) {
                continue;
            }
            std::size_t i = 0;
            while (i < distinct && !(found[i] == colour)) {
                ++i;
            }
            if (i == distinct) {
                found[distinct++] = colour;
            }
            ++counts[i];
            if (counts[i] > counts[best]) {
                best = i;
            }
        }
    }
    return found[best];
}

// What one block is, before the reading decides between blocks and smooth.
struct block_verdict {
    bool one_colour = false;
    // A zoom of the original explains it.
    bool explained = false;
};

block_verdict judge_block(const rgb_picture& picture, block_place block,
                          const palette_lookup& palette, const std::vector<original_zoom>& zooms) {
    block_verdict verdict;
    verdict.one_colour = block_is_one_colour(picture, block);
    if (verdict.one_colour && palette_holds(palette, first_pixel(picture, block))) {
        // Its own colour in any case: most blocks of most faces.
        return verdict;
    }
    verdict.explained = std::any_of(zooms.begin(), zooms.end(), [&](const original_zoom& zoom) {
        return zoom_explains(picture, block, zoom);
    });
    return verdict;
}

bool reads_smoothly(const std::vector<block_verdict>& verdicts) {
    std::size_t mixed = 0;
    std::size_t mixed_explained = 0;
    for (const block_verdict& verdict : verdicts) {
        if (!verdict.one_colour) {
            ++mixed;
            mixed_explained += verdict.explained ? 1u : 0u;
        }
    }
    return mixed_explained >= smooth_zoom_evidence && 4 * mixed_explained >= mixed;
}

} // namespace

zoom_reading read_zoomed_picture(const rgb_picture& picture, std::size_t factor,
                                 const palette_lookup& palette, const face_cell& original,
                                 face_colours& colours) {
    face_colours original_colours;
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            original_colours[y * face_width + x] = palette.colours[original[y][x]];
        }
    }
    std::vector<original_zoom> zooms;
    zooms.reserve(2 * filters.size());
    for (const blend_space space : {blend_space::stored, blend_space::light}) {
        for (const zoom_filter& filter : filters) {
            zooms.emplace_back(original_colours, factor, filter, space);
        }
    }
    std::vector<block_verdict> verdicts(face_cell_size);
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            verdicts[y * face_width + x] =
                judge_block(picture, block_place{x, y, factor}, palette, zooms);
        }
    }
    if (!reads_smoothly(verdicts)) {
        reduce_zoomed_picture(picture, factor, colours);
        return zoom_reading{zoom_reading_kind::blocks, 0};
    }
    zoom_reading reading{zoom_reading_kind::smooth, 0};
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            const std::size_t i = y * face_width + x;
            const block_place block{x, y, factor};
            const rgb_colour first = first_pixel(picture, block);
            const block_verdict& verdict = verdicts[i];
            if (verdict.one_colour && palette_holds(palette, first)) {
                colours[i] = first;
            } else if (verdict.explained) {
                colours[i] = original_colours[i];
            } else {
                colours[i] =
                    painted_colour(picture, block, zoom_under_paint(picture, block, zooms));
            }
            reading.painted += colours[i] == original_colours[i] ? 0u : 1u;
        }
    }
    return reading;
}
