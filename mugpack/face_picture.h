#pragma once
// One face's picture, as a player saved it, made into the palette indices of
// a face cell. The file is read whole and told by its content: a PNG
// signature is read as PNG whatever the file's name says (a PNG saved under a
// .bmp name works), anything else as a bitmap. Its size decides how it
// becomes a face (face_sizing.h): 96 x 120 as it is, a zoom of 2 to 8 times
// block by block or, zoomed smoothly, against the original face
// (smooth_zoom.h), any other size by scaling and error
// diffusion. The colours of a face of 96 x 120 or a zoom are matched by the
// three rules of colour_matching.h against the original archive's cell, so
// that a face nobody touched comes back byte for byte; a bitmap of 96 x 120
// keeps the one walk over its rows of face_indices.h. A picture with
// transparent or partly transparent pixels (PNG alpha or tRNS, a 16 or 32-bit
// bitmap's alpha mask) is laid over the original face first (face_alpha.h).

#include "bitmap_colours.h"
#include "colour_matching.h"
#include "face_alpha.h"
#include "face_archive.h"
#include "face_colours.h"
#include "face_sizing.h"
#include "file_io.h"
#include "picture.h"
#include "png_reader.h"
#include "smooth_zoom.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

enum class picture_format { bitmap, png };

struct picture_outcome {
    picture_format format = picture_format::bitmap;
    // What is wrong with a bitmap, or a PNG; the format tells which.
    bitmap_check bitmap;
    png_check png;
    // A size that is made into no face (face_sizing.h): too small or too
    // large.
    bool size_refused = false;
    // The picture's size, as its headers give it.
    std::int64_t width = 0;
    std::int64_t height = 0;
    face_sizing sizing{sizing_kind::exact, 1};
    // The pixels whose colour the palette lacks: given the nearest colour
    // (rule 3) or, scaled, a palette colour other than their own shade.
    std::size_t nearest_count = 0;
    // Some pixel of the picture at the face's size is transparent or partly
    // so: the picture was laid over the original face.
    bool transparent = false;
    // How a zoomed picture was read: block by block, or against the smooth
    // zooms of the original face (smooth_zoom.h).
    zoom_reading zoom;

    bool has_problem() const {
        return size_refused || bitmap.problem != bitmap_problem::none ||
               png.problem != png_problem::none;
    }
};

class face_picture_reader {
  public:
    explicit face_picture_reader(const palette_lookup& palette);

    // Reads the file whole and fills the cell, with the original cell's
    // indices for rule 1. A file that cannot be read, or is neither a PNG nor
    // a bitmap, is told as the format its name gives (named_png for .png).
    // When a problem is found, the cell holds nothing of use.
    picture_outcome read(data_file& file, bool named_png, const face_cell& original,
                         face_cell& cell);

    // The picture last read without a problem, at the face's size in its
    // own colours: as saved; for a zoom the colour of each block; for
    // another size the scaled shades before the palette, rounded.
    const face_colours& saved_colours();
    // The alpha of that picture at the face's size; nothing when it is
    // opaque.
    const face_alpha* saved_alpha() const;

  private:
    enum class saved_source { colours, bitmap_bytes, shades };

    picture_outcome read_bitmap(std::span<const std::uint8_t> bytes, const face_cell& original,
                                face_cell& cell);
    picture_outcome read_png(std::span<const std::uint8_t> bytes, const face_cell& original,
                             face_cell& cell);
    // A decoded picture of an accepted size into the cell; the outcome's
    // count of nearest colours and whether it was transparent.
    void make_face(face_sizing sizing, const face_cell& original, face_cell& cell,
                   picture_outcome& outcome);
    // The colours of a picture of 96 x 120 or a zoom, laid over the face
    // where its alpha says so, matched to the palette.
    std::size_t match_colours(const face_cell& original, face_cell& cell, bool& transparent);
    // A picture of another size, scaled with its alpha and laid over the
    // face, into the palette.
    std::size_t scale_transparent(const face_cell& original, face_cell& cell, bool& transparent);

    const palette_lookup& palette_;
    rgb_picture picture_;
    // Made once: 35 and 138 KB.
    std::unique_ptr<face_colours> colours_;
    std::unique_ptr<face_shades> shades_;
    // For pictures with alpha, made at the first one: the alpha at the
    // face's size, the colours laid over the face, the scaled alpha.
    std::unique_ptr<face_alpha> alpha_;
    std::unique_ptr<face_colours> laid_;
    std::unique_ptr<face_alpha_shades> alpha_shades_;
    bool saved_transparent_ = false;
    saved_source saved_ = saved_source::colours;
    std::span<const std::uint8_t> bitmap_bytes_;
};
