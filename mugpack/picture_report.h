#pragma once
// What mugpack24 tells of the faces' pictures on the console: the problems
// that stop a run, each picture that is not used, and each face made from a
// picture of another size. Every problem of the run is found before anything
// is written, and the first of them are named at once.

#include "face_bitmap_listing.h"
#include "face_picture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A face made from a picture of another size than 96 x 120.
struct resized_face {
    std::int32_t number = 0;
    std::string name;
    std::int64_t width = 0;
    std::int64_t height = 0;
    face_sizing sizing;
    // A zoom: read block by block or smoothly.
    zoom_reading zoom;
};

// The message of a picture that cannot be made into a face, naming its path.
std::string picture_problem_message(const std::string& path, const picture_outcome& outcome);

// The message of a picture that cannot be opened: a .png by its name, else a
// bitmap.
std::string missing_picture_message(const std::string& path, bool named_png);

// The problems of a run, in face order: the messages of the first ones, and
// how many there are in all.
class picture_problems {
  public:
    // Beyond these the console would scroll the first ones away.
    static constexpr std::size_t shown = 20;

    void add(const std::string& message);
    bool empty() const {
        return count_ == 0;
    }
    // The messages shown, then a line with the number of the others.
    std::string message() const;

  private:
    std::string messages_;
    std::size_t count_ = 0;
};

// One line for each picture that is not used: the older of two pictures of
// one face, a file in an image format that is not read, or a name that
// begins like a face's, with the name to give it. The first twenty, then a
// line with the number of the others.
std::string unused_pictures_text(const std::string& folder,
                                 const std::vector<unused_picture>& unused);

// The lines of unused_pictures_text for the names of the list that begin
// like a face's alone (not_a_face_name): perhaps the very faces that a run
// finds missing or that the player expected packed. Empty when there are
// none.
std::string near_face_names_text(const std::string& folder, const face_picture_list& list);

// When the faces' pictures are not one for each face: the face numbers that
// no picture's name gives, and the pictures whose names give none, the first
// twenty of each.
std::string face_numbering_text(const face_picture_list& list);

// The line naming the faces whose pictures had transparent pixels, laid over
// the original faces; nothing when none had.
std::string transparent_faces_text(const std::vector<std::int32_t>& faces);

// One line for each face made from a picture of another size: its size and
// what was done.
std::string resized_faces_text(const std::string& folder, const std::vector<resized_face>& faces);
