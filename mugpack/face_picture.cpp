#include "face_picture.h"

#include "face_indices.h"

#include <algorithm>
#include <optional>

namespace {

bool starts_like_a_bitmap(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

face_sizing sizing_of(bitmap_size size) {
    if (size.width <= 0 || size.height <= 0) {
        return face_sizing{sizing_kind::refused, 1};
    }
    return size_picture(static_cast<std::size_t>(size.width),
                        static_cast<std::size_t>(size.height));
}

} // namespace

face_picture_reader::face_picture_reader(const palette_lookup& palette)
    : palette_(palette), colours_(std::make_unique<face_colours>()),
      shades_(std::make_unique<face_shades>()) {}

picture_outcome face_picture_reader::read(data_file& file, bool named_png,
                                          const face_cell& original, face_cell& cell) {
    const std::optional<std::span<const std::uint8_t>> bytes = read_bitmap_bytes(file);
    const bool png = bytes
                         ? has_png_signature(*bytes) || (named_png && !starts_like_a_bitmap(*bytes))
                         : named_png;
    if (!bytes) {
        picture_outcome outcome;
        outcome.format = png ? picture_format::png : picture_format::bitmap;
        if (png) {
            outcome.png.problem = png_problem::read_failure;
        } else {
            outcome.bitmap.problem = bitmap_problem::read_failure;
        }
        return outcome;
    }
    return png ? read_png(*bytes, original, cell) : read_bitmap(*bytes, original, cell);
}

picture_outcome face_picture_reader::read_bitmap(std::span<const std::uint8_t> bytes,
                                                 const face_cell& original, face_cell& cell) {
    picture_outcome outcome;
    outcome.format = picture_format::bitmap;
    bitmap_size size;
    outcome.bitmap = read_bitmap_size(bytes.data(), bytes.size(), size);
    if (outcome.bitmap.problem != bitmap_problem::none) {
        return outcome;
    }
    outcome.width = size.width;
    outcome.height = size.height;
    outcome.sizing = sizing_of(size);
    if (outcome.sizing.kind == sizing_kind::refused) {
        outcome.size_refused = true;
        return outcome;
    }
    const bitmap_shape shape{static_cast<std::size_t>(size.width),
                             static_cast<std::size_t>(size.height)};
    const bool with_alpha = decode_bitmap_alpha(bytes.data(), bytes.size(), shape, picture_.alpha);
    if (outcome.sizing.kind == sizing_kind::exact && !with_alpha) {
        // The one walk over the rows that most faces take.
        const face_indices_result result =
            match_face_bitmap(bytes.data(), bytes.size(), palette_, original, cell);
        outcome.bitmap = result.check;
        outcome.nearest_count = result.nearest_count;
        saved_ = saved_source::bitmap_bytes;
        saved_transparent_ = false;
        bitmap_bytes_ = bytes;
        return outcome;
    }
    // Room for the pixels only once the headers promise the rows that fill
    // it.
    bitmap_layout layout;
    outcome.bitmap = check_bitmap_headers(bytes.data(), bytes.size(), shape, layout);
    if (outcome.bitmap.problem != bitmap_problem::none) {
        return outcome;
    }
    picture_.width = shape.width;
    picture_.height = shape.height;
    picture_.pixels.resize(picture_.width * picture_.height);
    outcome.bitmap =
        decode_bitmap_colours(bytes.data(), bytes.size(), shape, picture_.pixels.data());
    if (outcome.bitmap.problem == bitmap_problem::none) {
        make_face(outcome.sizing, original, cell, outcome);
    }
    return outcome;
}

picture_outcome face_picture_reader::read_png(std::span<const std::uint8_t> bytes,
                                              const face_cell& original, face_cell& cell) {
    picture_outcome outcome;
    outcome.format = picture_format::png;
    if (const std::optional<png_dimensions> header = read_png_dimensions(bytes)) {
        const bitmap_size size{header->width, header->height};
        outcome.width = size.width;
        outcome.height = size.height;
        outcome.sizing = sizing_of(size);
        if (outcome.sizing.kind == sizing_kind::refused) {
            outcome.size_refused = true;
            return outcome;
        }
    }
    outcome.png = decode_png(bytes, picture_);
    if (outcome.png.problem != png_problem::none) {
        return outcome;
    }
    outcome.width = static_cast<std::int64_t>(picture_.width);
    outcome.height = static_cast<std::int64_t>(picture_.height);
    outcome.sizing = size_picture(picture_.width, picture_.height);
    make_face(outcome.sizing, original, cell, outcome);
    return outcome;
}

void face_picture_reader::make_face(face_sizing sizing, const face_cell& original, face_cell& cell,
                                    picture_outcome& outcome) {
    if (!picture_.alpha.empty() && !alpha_) {
        alpha_ = std::make_unique<face_alpha>();
        laid_ = std::make_unique<face_colours>();
        alpha_shades_ = std::make_unique<face_alpha_shades>();
    }
    saved_transparent_ = false;
    switch (sizing.kind) {
    case sizing_kind::exact:
        std::copy(picture_.pixels.begin(), picture_.pixels.end(), colours_->begin());
        if (!picture_.alpha.empty()) {
            reduce_picture_alpha(picture_, 1, *alpha_);
        }
        outcome.nearest_count = match_colours(original, cell, outcome.transparent);
        return;
    case sizing_kind::zoomed:
        if (picture_.alpha.empty()) {
            // An opaque zoom is read against the original face's smooth
            // zooms, so that an editor's smoothing changes nothing unpainted.
            outcome.zoom =
                read_zoomed_picture(picture_, sizing.factor, palette_, original, *colours_);
        } else {
            // What a transparent pixel stores is no colour the player saw:
            // block by block, then laid over the face by its alpha.
            reduce_zoomed_picture(picture_, sizing.factor, *colours_);
            reduce_picture_alpha(picture_, sizing.factor, *alpha_);
        }
        outcome.nearest_count = match_colours(original, cell, outcome.transparent);
        return;
    case sizing_kind::scaled:
    case sizing_kind::refused:
        break;
    }
    if (!picture_.alpha.empty()) {
        outcome.nearest_count = scale_transparent(original, cell, outcome.transparent);
        return;
    }
    scale_picture_to_face(picture_, *shades_);
    saved_ = saved_source::shades;
    outcome.nearest_count = dither_into_palette(*shades_, palette_, cell);
}

std::size_t face_picture_reader::match_colours(const face_cell& original, face_cell& cell,
                                               bool& transparent) {
    saved_ = saved_source::colours;
    transparent = !picture_.alpha.empty() && has_transparency(*alpha_);
    saved_transparent_ = transparent;
    if (!transparent) {
        return match_face_colours(palette_, *colours_, original, cell);
    }
    lay_over_face(*colours_, *alpha_, original, palette_, *laid_);
    return match_face_colours(palette_, *laid_, original, cell);
}

std::size_t face_picture_reader::scale_transparent(const face_cell& original, face_cell& cell,
                                                   bool& transparent) {
    weigh_by_alpha(picture_);
    scale_picture_to_face(picture_, *shades_);
    scale_alpha_to_face(picture_, *alpha_shades_);
    unweigh_shades(*shades_, *alpha_shades_, *colours_, *alpha_);
    saved_ = saved_source::colours;
    transparent = has_transparency(*alpha_);
    saved_transparent_ = transparent;
    lay_shades_over_face(*shades_, *alpha_shades_, original, palette_);
    const std::size_t nearest = dither_into_palette(*shades_, palette_, cell);
    keep_transparent_pixels(*alpha_shades_, original, cell);
    return nearest;
}

const face_alpha* face_picture_reader::saved_alpha() const {
    return saved_transparent_ ? alpha_.get() : nullptr;
}

const face_colours& face_picture_reader::saved_colours() {
    if (saved_ == saved_source::bitmap_bytes) {
        decode_bitmap_colours(bitmap_bytes_.data(), bitmap_bytes_.size(),
                              bitmap_shape{face_width, face_height}, colours_->data());
    } else if (saved_ == saved_source::shades) {
        round_shades(*shades_, *colours_);
    }
    saved_ = saved_source::colours;
    return *colours_;
}
