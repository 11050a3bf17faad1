#pragma once
// The names of the files in which the splitters give each game's palette to
// painting programs (see mugcut/palette_files.h), in one place for every
// program that writes or reads them. Each name begins with the game's tag,
// so that both games' files live side by side in one program's palette
// folder: san7_kao_palette.gpl beside san6_kao_palette.gpl. ASCII only, so
// that they read the same on every system.

#include <string>
#include <string_view>

// The tags of the two games: mugcut's and mugpack's game, mugcut24's and
// mugpack24's.
inline constexpr std::string_view san7_palette_tag = "san7";
inline constexpr std::string_view san6_palette_tag = "san6";

enum class editor_palette {
    // GIMP, Krita, Inkscape: <tag>_kao_palette.gpl
    gimp,
    // Photoshop's colour table: <tag>_kao_palette.act
    photoshop,
    // paint.net holds 96 colours a palette: <tag>_kao_palette_000-095.txt,
    // _096-191.txt and _192-255.txt.
    paint_net_000_095,
    paint_net_096_191,
    paint_net_192_255,
};

// The file name of that palette file of the game with the tag.
std::string editor_palette_file_name(std::string_view game_tag, editor_palette which);
