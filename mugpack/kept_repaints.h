#pragma once
// Repainted faces that a second cut moved aside, found again at packing time.
// A splitter that finds a face the player repainted moves it into a kept-*
// folder of the bitmap folder before it writes the new bitmap there; the
// packer packs only the bitmap folder itself. So that no repaint is quietly
// left out, mugpack24 names each kept face picture that differs from the face
// it packs now, on the console and the changes page, with how to bring it
// back.

#include "face_archive.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct kept_repaint {
    std::int32_t face_number = 0;
    // The kept folder's name and the file's, as they are listed.
    std::string folder_name;
    std::string file_name;
};

// Whether a folder of the bitmap folder is one a splitter keeps faces in:
// kept-, then the run's date and time (and a number when that was taken).
bool is_kept_folder_name(const std::string& name);

// The face number of a kept face picture: kao, three digits, then .bmp or
// .png, letters of any case; nothing for any other name.
std::optional<std::int32_t> kept_face_number(const std::string& name);

// Reads a kept picture of a face into a cell as the face would be packed
// from it; false when it cannot be read as a face.
using kept_face_reader =
    std::function<bool(const std::string& path, std::int32_t face_number, face_cell& cell)>;

// The kept face pictures of the folder whose face is packed now (a number
// below the count of packed cells) and differs from the packed cell, or
// cannot be read to tell; by folder, then by file, in listing order.
std::vector<kept_repaint> find_kept_repaints(const std::string& folder,
                                             std::span<const face_cell> packed,
                                             const kept_face_reader& read_face);

// The kept picture's path inside the bitmap folder (kept-...\kao001.bmp), as
// the player's system writes paths.
std::string kept_repaint_path_as_shown(const kept_repaint& repaint);

// The most kept pictures the console names; past them, how many others.
inline constexpr std::size_t most_kept_repaints_named = 20;

// The console lines that name them and say how to bring one back: empty when
// there are none.
std::string kept_repaints_text(const std::string& folder, const std::vector<kept_repaint>& kept);
