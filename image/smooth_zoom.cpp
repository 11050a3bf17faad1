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

// Robidoux's cubic (B and C), as GIMP's LoHalo shrinks with it.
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

// Robidoux's cubic; bilinear; bicubic as Pillow makes it; ImageMagick's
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

// What a filter does where its taps pass the face's edge: Pillow and
// ImageMagick leave those taps out and scale the others up to add up to 1;
// GIMP repeats the edge pixel.
enum class edge_rule { cut, repeat };

// What each picture pixel along one side takes from the face pixels along
// that side: count taps, the face pixel and the weight of each.
struct side_taps {
    std::vector<std::size_t> count;
    std::vector<std::array<std::size_t, most_taps>> index;
    std::vector<std::array<float, most_taps>> weights;
};

side_taps taps_along(std::size_t face_side, std::size_t factor, const zoom_filter& filter,
                     edge_rule edges) {
    const std::size_t picture_side = face_side * factor;
    side_taps taps;
    taps.count.resize(picture_side);
    taps.index.resize(picture_side);
    taps.weights.resize(picture_side);
    const double last = static_cast<double>(face_side - 1);
    for (std::size_t p = 0; p < picture_side; ++p) {
        const double centre = (static_cast<double>(p) + 0.5) / static_cast<double>(factor) - 0.5;
        double low = std::ceil(centre - filter.support);
        double high = std::floor(centre + filter.support);
        if (edges == edge_rule::cut) {
            low = std::max(0.0, low);
            high = std::min(last, high);
        }
        std::array<double, most_taps> weights{};
        double sum = 0.0;
        std::size_t count = 0;
        for (double f = low; f <= high && count < most_taps; f += 1.0, ++count) {
            weights[count] = filter.weight(f - centre);
            sum += weights[count];
            taps.index[p][count] = static_cast<std::size_t>(std::clamp(f, 0.0, last));
        }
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
// ImageMagick do; on the light they stand for (sRGB decoded), as GIMP does;
// or, as GIMP's LoHalo enlarges, on that light bent by a sigmoid that takes
// the extremes far from the middle tones, so that a cubic's overshoot at a
// hard edge shrinks. Stored shades and light are kept on a scale of 0 to
// 255, the bent light on LoHalo's own scale, 0 to 1 for black to white.
enum class blend_space { stored, light, bent_light };

double light_of(std::uint8_t stored) {
    const double v = stored / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double stored_of(double light) {
    return 255.0 * (light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055);
}

// LoHalo's sigmoid: tanh of a contrast of 3.38589 about the middle, scaled
// to map 0 and 1 to themselves and carried on beyond them by straight lines
// of its slope there.
constexpr double bend_contrast = 3.38589;

double bend_at_one() {
    return std::tanh(0.25 * bend_contrast);
}

double bend_slope() {
    const double top = bend_at_one();
    return (1.0 / top - top) * 0.25 * bend_contrast;
}

// Light to bent light.
double bent(double light) {
    const double top = bend_at_one();
    if (light <= 0.0) {
        return light / bend_slope();
    }
    if (light >= 1.0) {
        return light / bend_slope() + 1.0 - 1.0 / bend_slope();
    }
    return 2.0 / bend_contrast * std::atanh(2.0 * top * light - top) + 0.5;
}

// Bent light back to light.
double unbent(double value) {
    const double top = bend_at_one();
    if (value <= 0.0) {
        return bend_slope() * value;
    }
    if (value >= 1.0) {
        return bend_slope() * value + 1.0 - bend_slope();
    }
    return 0.5 / top * std::tanh(0.5 * bend_contrast * (value - 0.5)) + 0.5;
}

float blend_value(std::uint8_t stored, blend_space space) {
    switch (space) {
    case blend_space::stored:
        break;
    case blend_space::light:
        return static_cast<float>(255.0 * light_of(stored));
    case blend_space::bent_light:
        return static_cast<float>(bent(light_of(stored)));
    }
    return static_cast<float>(stored);
}

// A blend summed over rows and columns, back to a stored shade.
float stored_value(float blended, blend_space space) {
    switch (space) {
    case blend_space::stored:
        break;
    case blend_space::light:
        return static_cast<float>(stored_of(std::clamp(blended / 255.0, 0.0, 1.0)));
    case blend_space::bent_light:
        return static_cast<float>(stored_of(std::clamp(unbent(blended), 0.0, 1.0)));
    }
    return std::clamp(blended, 0.0f, 255.0f);
}

// Which way the first of the two passes goes. GIMP sums both at once; Pillow
// goes along the rows first; ImageMagick picks the cheaper order, along the
// columns first for these enlargements. Between the passes the stored shades
// are kept within 0 to 255, so that the order shows at a hard edge.
enum class first_pass { along_rows, along_columns };

// A filter as one writer zooms with it.
struct zoom_model {
    zoom_filter filter;
    blend_space space;
    edge_rule edges;
    first_pass order = first_pass::along_rows;
};

// The blend of the values at the taps of position p along one side.
template <typename value_at> shade blend(const side_taps& taps, std::size_t p, value_at value) {
    shade sum{};
    for (std::size_t t = 0; t < taps.count[p]; ++t) {
        const shade s = value(taps.index[p][t]);
        const float w = taps.weights[p][t];
        for (std::size_t c = 0; c < 3; ++c) {
            sum[c] += w * s[c];
        }
    }
    return sum;
}

// One model's zoom of the original face: the first pass kept whole, the
// second made for each picture pixel on demand.
class original_zoom {
  public:
    original_zoom(const face_colours& original, std::size_t factor, const zoom_model& model)
        : width_(face_width * factor), height_(face_height * factor), space_(model.space),
          order_(model.order), columns_(taps_along(face_width, factor, model.filter, model.edges)),
          rows_(taps_along(face_height, factor, model.filter, model.edges)) {
        std::array<shade, 256> value_of;
        for (std::size_t v = 0; v < value_of.size(); ++v) {
            const float value = blend_value(static_cast<std::uint8_t>(v), space_);
            value_of[v] = shade{value, value, value};
        }
        const auto face_value = [&](std::size_t x, std::size_t y) {
            const rgb_colour c = original[y * face_width + x];
            return shade{value_of[c.red][0], value_of[c.green][1], value_of[c.blue][2]};
        };
        // GIMP blends the rows and columns in one sum, cut once.
        const auto kept = [&](shade sum) {
            return space_ == blend_space::stored ? clamped(sum) : sum;
        };
        if (order_ == first_pass::along_rows) {
            half_.resize(face_height * width_);
            for (std::size_t y = 0; y < face_height; ++y) {
                for (std::size_t x = 0; x < width_; ++x) {
                    half_[y * width_ + x] =
                        kept(blend(columns_, x, [&](std::size_t fx) { return face_value(fx, y); }));
                }
            }
        } else {
            half_.resize(height_ * face_width);
            for (std::size_t y = 0; y < height_; ++y) {
                for (std::size_t x = 0; x < face_width; ++x) {
                    half_[y * face_width + x] =
                        kept(blend(rows_, y, [&](std::size_t fy) { return face_value(x, fy); }));
                }
            }
        }
    }

    shade at(std::size_t x, std::size_t y) const {
        shade sum =
            order_ == first_pass::along_rows
                ? blend(rows_, y, [&](std::size_t fy) { return half_[fy * width_ + x]; })
                : blend(columns_, x, [&](std::size_t fx) { return half_[y * face_width + fx]; });
        for (float& c : sum) {
            c = stored_value(c, space_);
        }
        return sum;
    }

  private:
    std::size_t width_;
    std::size_t height_;
    blend_space space_;
    first_pass order_;
    side_taps columns_;
    side_taps rows_;
    std::vector<shade> half_;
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

// The least and the most of each of red, green and blue among a face pixel
// and its eight neighbours (the edge pixels repeated beyond the edge).
struct shade_range {
    std::array<int, 3> least{255, 255, 255};
    std::array<int, 3> most{0, 0, 0};
};

shade_range range_around(const face_colours& original, std::size_t x, std::size_t y) {
    shade_range range;
    for (std::size_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, face_height - 1); ++ny) {
        for (std::size_t nx = x == 0 ? 0 : x - 1; nx <= std::min(x + 1, face_width - 1); ++nx) {
            const rgb_colour c = original[ny * face_width + nx];
            const std::array<int, 3> shades{c.red, c.green, c.blue};
            for (std::size_t i = 0; i < 3; ++i) {
                range.least[i] = std::min(range.least[i], shades[i]);
                range.most[i] = std::max(range.most[i], shades[i]);
            }
        }
    }
    return range;
}

bool within(rgb_colour colour, const shade_range& range) {
    const std::array<int, 3> shades{colour.red, colour.green, colour.blue};
    for (std::size_t i = 0; i < 3; ++i) {
        if (shades[i] < range.least[i] - bounded_zoom_margin ||
            shades[i] > range.most[i] + bounded_zoom_margin) {
            return false;
        }
    }
    return true;
}

// How a block's pixels are weighed against one zoom of the original: close
// to it, or, where the picture is read as bounded, within the shades around
// and not far from it.
struct pixel_test {
    const original_zoom* zoom;
    const shade_range* range; // null: close to the zoom only
};

bool pixel_explained(rgb_colour colour, std::size_t px, std::size_t py, pixel_test test) {
    const float d = distance(colour, test.zoom->at(px, py));
    return d <= smooth_zoom_tolerance ||
           (test.range != nullptr && d <= bounded_zoom_tolerance && within(colour, *test.range));
}

// How many of the block's pixels the test explains.
std::size_t pixels_explained(const rgb_picture& picture, block_place block, pixel_test test) {
    std::size_t count = 0;
    for (std::size_t dy = 0; dy < block.factor; ++dy) {
        const std::size_t py = block.y * block.factor + dy;
        for (std::size_t dx = 0; dx < block.factor; ++dx) {
            const std::size_t px = block.x * block.factor + dx;
            count +=
                pixel_explained(picture.pixels[py * picture.width + px], px, py, test) ? 1u : 0u;
        }
    }
    return count;
}

// The zoom that explains most of a painted block's pixels: what is left is
// the paint.
const original_zoom& zoom_under_paint(const rgb_picture& picture, block_place block,
                                      const std::vector<original_zoom>& zooms,
                                      const shade_range* range) {
    std::size_t best = 0;
    std::size_t most = pixels_explained(picture, block, pixel_test{&zooms[0], range});
    for (std::size_t f = 1; f < zooms.size(); ++f) {
        const std::size_t count = pixels_explained(picture, block, pixel_test{&zooms[f], range});
        if (count > most) {
            most = count;
            best = f;
        }
    }
    return zooms[best];
}

// The colour that most of the block's pixels unexplained by the test have, a
// tie going to the one met first in reading order.
rgb_colour painted_colour(const rgb_picture& picture, block_place block, pixel_test test) {
    std::array<rgb_colour, largest_zoom * largest_zoom> found;
    std::array<std::size_t, largest_zoom * largest_zoom> counts{};
    std::size_t distinct = 0;
    std::size_t best = 0;
    for (std::size_t dy = 0; dy < block.factor; ++dy) {
        const std::size_t py = block.y * block.factor + dy;
        for (std::size_t dx = 0; dx < block.factor; ++dx) {
            const std::size_t px = block.x * block.factor + dx;
            const rgb_colour colour = picture.pixels[py * picture.width + px];
            if (pixel_explained(colour, px, py, test)) {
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
    // A block that no zoom explains whole keeps at least one pixel here.
    return distinct == 0 ? first_pixel(picture, block) : found[best];
}

// What one block is, before the reading decides between blocks and smooth.
struct block_verdict {
    bool one_colour = false;
    // A zoom of the original explains it, every pixel within
    // smooth_zoom_tolerance.
    bool explained = false;
    // Not explained, but every pixel is within the shades of the face pixel
    // and its neighbours and within bounded_zoom_tolerance of one zoom.
    bool bounded = false;
};

bool block_bounded(const rgb_picture& picture, block_place block, const shade_range& range,
                   const original_zoom& zoom) {
    return pixels_explained(picture, block, pixel_test{&zoom, &range}) ==
           block.factor * block.factor;
}

block_verdict judge_block(const rgb_picture& picture, block_place block,
                          const palette_lookup& palette, const face_colours& original,
                          const std::vector<original_zoom>& zooms) {
    block_verdict verdict;
    verdict.one_colour = block_is_one_colour(picture, block);
    if (verdict.one_colour && palette_holds(palette, first_pixel(picture, block))) {
        // Its own colour in any case: most blocks of most faces.
        return verdict;
    }
    verdict.explained = std::any_of(zooms.begin(), zooms.end(), [&](const original_zoom& zoom) {
        return pixels_explained(picture, block, pixel_test{&zoom, nullptr}) ==
               block.factor * block.factor;
    });
    if (!verdict.explained) {
        const shade_range range = range_around(original, block.x, block.y);
        verdict.bounded = std::any_of(zooms.begin(), zooms.end(), [&](const original_zoom& zoom) {
            return block_bounded(picture, block, range, zoom);
        });
    }
    return verdict;
}

// How the picture's blocks are read.
struct smooth_reading {
    // The zooms explain enough blocks of more than one colour.
    bool smooth = false;
    // And enough more are bounded that the picture is taken for a zoom by a
    // filter that is not linear (GIMP's NoHalo).
    bool bounded = false;
};

smooth_reading weigh_verdicts(const std::vector<block_verdict>& verdicts) {
    std::size_t mixed = 0;
    std::size_t mixed_explained = 0;
    std::size_t mixed_bounded = 0;
    for (const block_verdict& verdict : verdicts) {
        if (!verdict.one_colour) {
            ++mixed;
            mixed_explained += verdict.explained ? 1u : 0u;
            mixed_bounded += verdict.bounded ? 1u : 0u;
        }
    }
    smooth_reading reading;
    reading.smooth = mixed_explained >= smooth_zoom_evidence && 4 * mixed_explained >= mixed;
    reading.bounded = reading.smooth && mixed_bounded >= smooth_zoom_evidence &&
                      bounded_zoom_share * mixed_bounded >= mixed;
    return reading;
}

// The colour of one block of a picture read smoothly.
rgb_colour smooth_block_colour(const rgb_picture& picture, block_place block,
                               const block_verdict& verdict, bool bounded_reading,
                               const palette_lookup& palette, const face_colours& original,
                               const std::vector<original_zoom>& zooms) {
    const rgb_colour first = first_pixel(picture, block);
    const std::size_t i = block.y * face_width + block.x;
    if (verdict.one_colour && palette_holds(palette, first)) {
        return first;
    }
    if (verdict.explained || (bounded_reading && verdict.bounded)) {
        return original[i];
    }
    const shade_range range = range_around(original, block.x, block.y);
    const shade_range* bound = bounded_reading ? &range : nullptr;
    return painted_colour(picture, block,
                          pixel_test{&zoom_under_paint(picture, block, zooms, bound), bound});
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
    zooms.reserve(2 * filters.size() + 2);
    // Pillow and ImageMagick blend the stored shades and cut the taps at the
    // edges; GIMP blends light and repeats the edge pixels.
    for (const zoom_filter& filter : filters) {
        zooms.emplace_back(original_colours, factor,
                           zoom_model{filter, blend_space::stored, edge_rule::cut});
    }
    for (const zoom_filter& filter : filters) {
        zooms.emplace_back(original_colours, factor,
                           zoom_model{filter, blend_space::light, edge_rule::repeat});
    }
    // ImageMagick's enlargement, along the columns first.
    zooms.emplace_back(
        original_colours, factor,
        zoom_model{
            {mitchell, 2.0}, blend_space::stored, edge_rule::cut, first_pass::along_columns});
    // GIMP's LoHalo enlarges with Mitchell's cubic on bent light, the edge
    // pixels repeated.
    zooms.emplace_back(original_colours, factor,
                       zoom_model{{mitchell, 2.0}, blend_space::bent_light, edge_rule::repeat});
    std::vector<block_verdict> verdicts(face_cell_size);
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            verdicts[y * face_width + x] =
                judge_block(picture, block_place{x, y, factor}, palette, original_colours, zooms);
        }
    }
    const smooth_reading weighed = weigh_verdicts(verdicts);
    if (!weighed.smooth) {
        reduce_zoomed_picture(picture, factor, colours);
        return zoom_reading{zoom_reading_kind::blocks, 0};
    }
    zoom_reading reading{zoom_reading_kind::smooth, 0};
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            const std::size_t i = y * face_width + x;
            colours[i] = smooth_block_colour(picture, block_place{x, y, factor}, verdicts[i],
                                             weighed.bounded, palette, original_colours, zooms);
            reading.painted += colours[i] == original_colours[i] ? 0u : 1u;
        }
    }
    return reading;
}
