#pragma once
// The packer: one routine that packs a folder of face bitmaps into a new face
// archive in that folder. Its settings make it mugpack, which takes the pixel
// indices of 8-bit bitmaps as they are, or mugpack24, which turns the colours
// of bitmaps in any form back into the indices of the game's palette.

#include "dropped_item.h"
#include "game_settings.h"
#include "platform.h"
#include "program_text.h"
#include "program_usage.h"

#include <span>
#include <vector>

enum class bitmap_reading {
    // The 11520 indices at the pixel data offset, whatever the bitmap says of
    // itself; the face count must be one of the two editions'.
    palette_indices,
    // The colours of a checked bitmap, matched to the palette beside the
    // game's archive as it is now, which also gives the face count and, for
    // each pixel, the index that the same colour had there.
    colours,
};

// How the dialogue names the face pictures that the packer takes: mugpack's
// are 8-bit bitmaps only, mugpack24's are bitmaps or PNG pictures.
struct picture_texts {
    program_text folder_prompt; // with the default folder
    program_text listing_line;  // with the folder
    program_text none_found;
    program_text count_line; // with the face count and the last face number
};

struct packer_settings {
    program_text title_line;
    picture_texts pictures;
    bitmap_reading reading;
    // With palette indices, the one game packed for. With colours, the games
    // in the order their endings are tried on the path of the game's
    // archive; the last one takes every path.
    std::span<const game_settings> games;
    // The game's archive as it is now, with colours only: the default answer
    // is the first of these that exists as a file, else the first; when more
    // than one exists, the one whose game's bitmap folder holds the most
    // recently modified face picture (default_original.h).
    std::span<const char* const> default_original_paths = {};
    // The name, the help and the usage.
    program_usage usage;
    // Where each game's files lie in the work folder, for a path given alone,
    // in the order of the games.
    std::span<const game_places> places;
    // What a path given alone that the packer does not take is told.
    program_text refusal_format;
};

// The whole run; returns the exit status of a complete run. Failures end the
// process from within.
// The arguments answer the questions: mugpack [FOLDER], mugpack24
// [ARCHIVE [FOLDER]], or one path taken by what it names.
int run_packer(const packer_settings& settings,
               const std::vector<platform::command_argument>& arguments);
