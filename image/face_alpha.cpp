#include "face_alpha.h"

#include <algorithm>

void reduce_picture_alpha(const rgb_picture& picture, std::size_t factor, face_alpha& alpha) {
    const std::size_t block = factor * factor;
    for (std::size_t y = 0; y < face_height; ++y) {
        for (std::size_t x = 0; x < face_width; ++x) {
            std::size_t sum = 0;
            for (std::size_t dy = 0; dy < factor; ++dy) {
                const std::uint8_t* row =
                    picture.alpha.data() + (y * factor + dy) * picture.width + x * factor;
                for (std::size_t dx = 0; dx < factor; ++dx) {
                    sum += row[dx];
                }
            }
            alpha[y * face_width + x] = static_cast<std::uint8_t>((sum + block / 2) / block);
        }
    }
}

bool has_transparency(const face_alpha& alpha) {
    return std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a != 255; });
}

namespace {

std::uint8_t blend(std::uint8_t over, std::uint8_t under, unsigned alpha) {
    return static_cast<std::uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

rgb_colour original_colour(const face_cell& original, const palette_lookup& palette,
                           std::size_t i) {
    return palette.colours[original[i / face_width][i % face_width]];
}

} // namespace

void lay_over_face(const face_colours& colours, const face_alpha& alpha, const face_cell& original,
                   const palette_lookup& palette, face_colours& laid) {
    for (std::size_t i = 0; i < face_cell_size; ++i) {
        const rgb_colour over = colours[i];
        const rgb_colour under = original_colour(original, palette, i);
        const unsigned a = alpha[i];
        laid[i] = rgb_colour{blend(over.red, under.red, a), blend(over.green, under.green, a),
                             blend(over.blue, under.blue, a)};
    }
}

void weigh_by_alpha(rgb_picture& picture) {
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        rgb_colour& pixel = picture.pixels[i];
        const unsigned a = picture.alpha[i];
        pixel =
            rgb_colour{blend(pixel.red, 0, a), blend(pixel.green, 0, a), blend(pixel.blue, 0, a)};
    }
}

void unweigh_shades(const face_shades& weighed, const face_alpha_shades& alpha,
                    face_colours& colours, face_alpha& rounded_alpha) {
    const auto whole = [](float shade) {
        return static_cast<std::uint8_t>(std::clamp(shade, 0.0f, 255.0f) + 0.5f);
    };
    for (std::size_t i = 0; i < face_cell_size; ++i) {
        const float a = alpha[i];
        std::array<float, 3> shade{};
        for (std::size_t c = 0; c < 3; ++c) {
            shade[c] = a > 0 ? weighed[i][c] * 255.0f / a : 0.0f;
        }
        colours[i] = rgb_colour{whole(shade[0]), whole(shade[1]), whole(shade[2])};
        rounded_alpha[i] = whole(a);
    }
}

void lay_shades_over_face(face_shades& weighed, const face_alpha_shades& alpha,
                          const face_cell& original, const palette_lookup& palette) {
    for (std::size_t i = 0; i < face_cell_size; ++i) {
        const rgb_colour under = original_colour(original, palette, i);
        const float left = 1.0f - alpha[i] / 255.0f;
        weighed[i][0] += left * under.red;
        weighed[i][1] += left * under.green;
        weighed[i][2] += left * under.blue;
    }
}

void keep_transparent_pixels(const face_alpha_shades& alpha, const face_cell& original,
                             face_cell& cell) {
    for (std::size_t i = 0; i < face_cell_size; ++i) {
        if (alpha[i] == 0.0f) {
            cell[i / face_width][i % face_width] = original[i / face_width][i % face_width];
        }
    }
}
