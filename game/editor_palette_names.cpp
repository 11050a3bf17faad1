/*
 * Builds a palette file's name by appending the chosen format's fixed ending to the game's tag:
 * san7 with gimp gives san7_kao_palette.gpl.
 */
#include "editor_palette_names.h"

namespace {

std::string_view name_ending(editor_palette which) {
    switch (which) {
    case editor_palette::gimp:
        return "_kao_palette.gpl";
    case editor_palette::photoshop:
        return "_kao_palette.act";
    case editor_palette::paint_net_000_095:
        return "_kao_palette_000-095.txt";
    case editor_palette::paint_net_096_191:
        return "_kao_palette_096-191.txt";
    case editor_palette::paint_net_192_255:
        return "_kao_palette_192-255.txt";
    }
    // A value outside the five listed ones gives an empty ending, so the name is the tag alone.
    return {};
}

} // namespace

std::string editor_palette_file_name(std::string_view game_tag, editor_palette which) {
    std::string name(game_tag);
    name += name_ending(which);
    return name;
}
