#pragma once
// What a packer's run differs in from one game to the other: the game's files
// and the folder of bitmaps that the game's splitter writes.

#include "program_text.h"

#include <span>
#include <string>

struct game_settings {
    // The game's archive as it is now is this game's when its path ends with
    // this, letters compared without regard to case; an empty ending takes
    // every path.
    const char* archive_ending;
    const char* default_folder;
    const char* archive_name;
    // The palette beside the game's archive: its base name, to which the
    // archive's own extension is added, and the message of a short one.
    const char* palette_base_name = nullptr;
    program_text palette_message{};
    program_text face_count_message{};
    // The game's own folder, where the new archive goes in the end.
    const char* game_folder = nullptr;
    // Whether the pages show each face's caption beside its number, as
    // mugcut's index page does for this game; the splitter's index page in the
    // bitmap folder is the captioned variant then.
    bool captioned = false;
};

// The first of the games whose ending the path has. The last game must take
// every path.
const game_settings& game_of_archive(std::span<const game_settings> games,
                                     const std::string& archive_path);
