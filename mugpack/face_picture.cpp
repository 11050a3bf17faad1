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
    if (outcome.sizing.kind == sizing_kind::exact) {
        // The one walk over the rows that most faces take.
        const face_indices_result result =
            match_face_bitmap(bytes.data(), bytes.size(), palette_, original, cell);
        outcome.bitmap = result.check;
        outcome.nearest_count = result.nearest_count;
        saved_ = saved_source::bitmap_bytes;
        bitmap_bytes_ = bytes;
        return outcome;
    }
    picture_.width = static_cast<std::size_t>(size.width);
    picture_.height = static_cast<std::size_t>(size.height);
    picture_.pixels.resize(picture_.width * picture_.height);
    outcome.bitmap = decode_bitmap_colours(bytes.data(), bytes.size(),
                                           bitmap_shape{picture_.width, picture_.height},
                                           picture_.pixels.data());
    if (outcome.bitmap.problem == bitmap_problem::none) {
        make_face(outcome, original, cell);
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
    make_face(outcome, original, cell);
    return outcome;
}

void face_picture_reader::make_face(picture_outcome& outcome, const face_cell& original,
                                    face_cell& cell) {
    switch (outcome.sizing.kind) {
    case sizing_kind::exact:
        std::copy(picture_.pixels.begin(), picture_.pixels.end(), colours_->begin());
        saved_ = saved_source::colours;
        outcome.nearest_count = match_face_colours(palette_, *colours_, original, cell);
        return;
    case sizing_kind::zoomed:
        outcome.zoom =
            read_zoomed_picture(picture_, outcome.sizing.factor, palette_, original, *colours_);
        saved_ = saved_source::colours;
        outcome.nearest_count = match_face_colours(palette_, *colours_, original, cell);
        return;
    case sizing_kind::scaled:
    case sizing_kind::refused:
        break;
    }
    scale_picture_to_face(picture_, *shades_);
    saved_ = saved_source::shades;
    outcome.nearest_count = dither_into_palette(*shades_, palette_, cell);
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
