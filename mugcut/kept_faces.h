#pragma once
// Faces the player repainted since an earlier cut, kept aside. Before a new
// face bitmap takes the name of an existing file whose bytes differ from it,
// that file is moved, never copied, into one folder of the run inside the
// output folder, named for the local time the run began:
// kept-YYYYMMDD-HHMMSS, with -2, -3, ... appended when the name is taken.
// The folder is made when the first face is kept. A link is simply replaced.
// A file equal to the new bitmap is left as it is, with its time: rewritten,
// it would count as newer than a kaoNNN.png the player saved since, and the
// packer would take the unchanged bitmap instead of the repaint.
//
// Each changed face is written in this order: the new bitmap complete and
// closed under its temporary name, the repainted file moved into the kept
// folder and the move flushed to the disk (the kept folder's name in the
// output folder, when it is made, and the kept folder after each move), the
// new bitmap given the final name. Ended at any point, by a power cut too,
// the run leaves the player's face under its own name or in the kept folder.

#include "face_bitmap.h"
#include "platform.h"

#include <cstdint>
#include <string>
#include <vector>

struct kept_faces {
    std::string output_folder;
    // kept-YYYYMMDD-HHMMSS: the name the folder is given unless it is taken.
    std::string folder_name;
    // The folder as the programs show paths: the output folder, a backslash
    // and the name taken; while it is being made, the name last tried.
    std::string folder_path;
    bool folder_made = false;
    int count = 0;
    // The numbers of the faces moved, in the order they were.
    std::vector<std::int32_t> face_numbers;
    // The bytes of the file under comparison, kept for the next one.
    face_bitmap_bytes existing;
};

// kept-YYYYMMDD-HHMMSS of that time, in ASCII.
std::string kept_folder_name(const platform::calendar_time& time);

kept_faces begin_kept_faces(const std::string& output_folder,
                            const platform::calendar_time& run_start);

// What is under a face's final name, told before the new bitmap is written.
enum class existing_face {
    // Nothing has the name: the new bitmap takes it without a further look.
    name_free,
    // Nothing to keep: a link, or an entry that is no plain file.
    nothing_to_keep,
    // A plain file with the new bitmap's bytes: nothing to write.
    equal,
    // A plain file that differs, or cannot be read to tell: moving it aside
    // loses nothing.
    repainted,
};

existing_face look_at_existing_face(kept_faces& kept, const std::string& final_path,
                                    const face_bitmap_bytes& new_bitmap);

enum class keeping {
    kept,
    // The file went away meanwhile: nothing is left to keep.
    gone,
    // The face must not be replaced: the run ends.
    folder_not_made,
    not_moved,
    // Moved, but the kept folder could not be written to the disk.
    not_on_disk,
};

// Moves a repainted face into the kept folder, made on the first call.
keeping keep_repainted_face(kept_faces& kept, const std::string& final_path,
                            std::int32_t face_number);

// The message that ends the run when the face could not be kept.
std::string keeping_failure(keeping outcome, const kept_faces& kept, const std::string& final_path);

// The most face numbers the lines name; past them, how many others.
inline constexpr std::size_t most_kept_faces_named = 30;

// The lines after the faces when any were kept, empty when none were: how
// many and where, the folder as the player's system writes paths, so that it
// pastes into a file manager or shell; then the numbers of the faces.
std::string kept_faces_lines(const kept_faces& kept);
