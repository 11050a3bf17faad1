#pragma once
// The changes page kao_changes.html: for each face that a mugpack24 run
// changes, the face before and after as the game will show it (its cells in
// the game's palette), between them the picture as the player saved it in
// its own colours, a picture that marks the changed pixels, and the counts;
// then the pictures that were not used and the faces made from a picture of
// another size. One UTF-8 HTML5 file with its images inside (data: URIs), so that
// it can be moved or mailed alone and read in any browser.

#include "colour_matching.h"
#include "face_alpha.h"
#include "face_bitmap_listing.h"
#include "face_changes.h"
#include "file_io.h"
#include "game_settings.h"
#include "kept_repaints.h"
#include "picture_report.h"

#include <span>
#include <string>
#include <vector>

inline constexpr const char* changes_page_name = "kao_changes.html";

std::string changes_page_path(const std::string& folder);

// The picture that marks the changed pixels, as palette indices: each pixel
// the grey of the new face's colour, faint, and the changed pixels in the
// marking colour.
struct marks_picture {
    face_cell indices{};
    std::array<std::uint8_t, 3 * 129> palette_rgb{};
};
inline constexpr std::uint8_t changed_mark_index = 128;
marks_picture make_marks_picture(const changed_face& face, const palette_lookup& palette);

// A face's picture as saved, for changed_face::saved_picture: with its alpha
// when it has transparent pixels.
std::string saved_picture_png(const face_colours& colours, const face_alpha* alpha = nullptr);

// What the page lists besides the changed faces.
struct changes_page_notes {
    const std::vector<unused_picture>& unused;
    const std::vector<resized_face>& resized;
    std::span<const kept_repaint> kept = {};
};

// Writes the whole page into the file; false at the first write that fails.
bool write_changes_page(data_file& page, const face_changes& changes,
                        const changes_page_notes& notes, const palette_lookup& palette,
                        const game_settings& game);
