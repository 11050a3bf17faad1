#pragma once
// The changes page kao_changes.html: for each face that a mugpack24 run
// changes, the face before and after as the game will show it (its cells in
// the game's palette), a picture that marks the changed pixels, and the
// counts. One UTF-8 HTML5 file with its images inside (data: URIs), so that
// it can be moved or mailed alone and read in any browser.

#include "colour_matching.h"
#include "face_changes.h"
#include "file_io.h"
#include "game_settings.h"

#include <string>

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

// Writes the whole page into the file; false at the first write that fails.
bool write_changes_page(data_file& page, const face_changes& changes, const palette_lookup& palette,
                        const game_settings& game);
