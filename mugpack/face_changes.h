#pragma once
// What a mugpack24 run changes in the game: the faces whose new cell differs
// from the original archive's, told on the console and shown on the changes
// page. Only the changed faces keep their two cells (23 KiB each), so that a
// run that changes nothing needs no memory for it.

#include "face_archive.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

struct changed_face {
    std::int32_t number = 0;
    face_cell before{};
    face_cell after{};
    std::size_t changed_pixels = 0;
    // Pixels whose colour the palette lacks, given the nearest colour.
    std::size_t nearest_pixels = 0;
    // The picture as the player saved it, at the face's size in its own
    // colours, as a PNG file: what the change to the palette's colours starts
    // from.
    std::string saved_picture;
    // The picture had transparent pixels and was laid over the face: the
    // page shows it over a checkerboard.
    bool transparent = false;
};

// In face-number order. A deque: a face once recorded is never moved.
using face_changes = std::deque<changed_face>;

std::size_t count_changed_pixels(const face_cell& before, const face_cell& after);

// Keeps the face when its new cell differs from the original's, and returns
// it; nullptr when nothing changed.
changed_face* record_face_change(face_changes& changes, std::int32_t face_number,
                                 const face_cell& before, const face_cell& after,
                                 std::size_t nearest_pixels);

// The console line of the changed faces: their count and the numbers of the
// first twenty; with none, why that may be.
std::string changed_faces_text(const face_changes& changes);
