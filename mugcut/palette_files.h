#pragma once
// The game's palette beside the index page, in the palette files that
// painting programs load (palette_formats.h), named for the game
// (editor_palette_names.h): san7_kao_palette.gpl (GIMP, Krita, Inkscape),
// san7_kao_palette.act (Photoshop) and, for paint.net, whose palettes hold 96
// colours, san7_kao_palette_000-095.txt, _096-191.txt and _192-255.txt;
// san6_... for the other game.

#include "face_bitmap.h"

#include <string>
#include <string_view>

// Writes each file into the output folder, whole or not at all, with the
// line "<path> ok" after it. A file that cannot be created, written or
// closed ends the run (status 2) with the message that names it; its
// temporary file is deleted after the key press, the files before it stay.
// The files' names begin with the game's tag; palette_name is the GIMP
// palette's name, as GIMP and Krita list it.
void write_palette_files(const std::string& folder_path, const face_palette& palette,
                         std::string_view game_tag, const char* palette_name);
