#pragma once
// The game's palette file beside a face archive, as the programs that need
// its colours load it: a missing or short palette file ends the run.

#include "face_bitmap.h"
#include "program_text.h"

#include <string>

// Loads the palette file named palette_base_name, with the archive's drive,
// folder and extension. A file that cannot be opened ends the run with a
// message naming it, a short one with short_message; both with status 1.
face_palette load_palette_beside(const std::string& archive_path,
                                 const std::string& palette_base_name,
                                 const program_text& short_message);
