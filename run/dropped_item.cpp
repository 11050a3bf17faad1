/*
 * Sorts a dropped path into a kind, a matching game and a work folder. look_at_dropped_item asks
 * the given queries what the path is. Folders and files are then checked by comparing their last
 * name, or its extension, with each game's places, ignoring ASCII case. archive_beside and
 * bitmap_folder_beside build their paths from the work folder.
 */
#include "dropped_item.h"

#include "palette_path.h"

namespace {

// The folders of every game the programs know, whichever a program takes.
constexpr const char* every_game_folder[] = {"SAN7", "SAN6"};

// Only ASCII A to Z is folded; every other byte, including those of multibyte names, compares as
// it is.
char folded(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool same_ignoring_case(const std::string& text, const std::string& other) {
    if (text.size() != other.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (folded(text[i]) != folded(other[i])) {
            return false;
        }
    }
    return true;
}

// The path without the separators after its last name; a root keeps its one.
std::string without_trailing_separators(std::string path, platform::name_encoding encoding) {
    // Each pass drops one trailing byte while the split finds no name or extension and the
    // directory part is longer than one byte, so a lone root separator stays.
    for (;;) {
        const path_pieces pieces = split_path(path, encoding);
        if (!pieces.name.empty() || !pieces.extension.empty() || pieces.directory.size() <= 1) {
            return path;
        }
        path.pop_back();
    }
}

// The last name of a path and the folder that holds it, ending in its
// separator (empty for the current folder).
struct last_name {
    std::string folder;
    std::string name;
};

last_name split_last_name(const std::string& path, platform::name_encoding encoding) {
    const path_pieces pieces = split_path(without_trailing_separators(path, encoding), encoding);
    return {pieces.drive + pieces.directory, pieces.name + pieces.extension};
}

std::string extension_of(const std::string& name, platform::name_encoding encoding) {
    return split_path(name, encoding).extension;
}

// The folder above a folder that ends in its separator.
std::string folder_above(const std::string& folder, platform::name_encoding encoding) {
    const last_name last = split_last_name(folder, encoding);
    if (last.name.empty()) {
        // A root: nothing above it.
        return folder;
    }
    // A relative step cannot be resolved as text, so one more step up is appended instead of
    // cutting a name.
    if (last.name == "." || last.name == "..") {
        return folder + "..\\";
    }
    return last.folder;
}

dropped_item look_at_folder(const std::string& path, std::span<const game_places> games,
                            bool takes_archive, platform::name_encoding encoding) {
    const last_name last = split_last_name(path, encoding);
    // Without a match below, the folder stays a bitmap folder with no game, and its work folder is
    // the folder holding it.
    dropped_item item{dropped_kind::bitmap_folder, nullptr, last.folder};
    if (last.name.empty()) {
        // A root: nothing above it.
        item.work_folder = without_trailing_separators(path, encoding);
        return item;
    }
    if (last.name == "." || last.name == "..") {
        // A relative step names no folder; the one above it is the work folder.
        item.work_folder = without_trailing_separators(path, encoding) + "\\..\\";
        return item;
    }
    // The program's own games are checked before the list of every known game, so a folder of its
    // own game is found here first.
    for (const game_places& game : games) {
        if (same_ignoring_case(last.name, game.game_folder)) {
            item.kind = takes_archive ? dropped_kind::game_folder : dropped_kind::other;
            item.game = &game;
            return item;
        }
    }
    // The other game's folder is no folder for the faces either.
    for (const char* game_folder : every_game_folder) {
        if (same_ignoring_case(last.name, game_folder)) {
            item.kind = dropped_kind::other;
            return item;
        }
    }
    // There is no break here: when several games share a bitmap folder name, the last one in the
    // span wins.
    for (const game_places& game : games) {
        if (same_ignoring_case(last.name, game.bitmap_folder)) {
            item.game = &game;
        }
    }
    return item;
}

dropped_item look_at_file(const std::string& path, std::span<const game_places> games,
                          bool takes_archive, platform::name_encoding encoding) {
    const last_name last = split_last_name(path, encoding);
    const std::string extension = extension_of(last.name, encoding);
    for (const game_places& game : games) {
        // The first game whose archive extension matches wins; a file without an extension never
        // matches.
        if (takes_archive && !extension.empty() &&
            same_ignoring_case(extension, extension_of(game.archive_name, encoding))) {
            const last_name game_folder = split_last_name(last.folder, encoding);
            const bool in_game_folder =
                !last.folder.empty() && same_ignoring_case(game_folder.name, game.game_folder);
            return {dropped_kind::archive, &game,
                    in_game_folder ? folder_above(last.folder, encoding) : last.folder};
        }
    }
    return {dropped_kind::other, nullptr, last.folder};
}

} // namespace

item_queries platform_item_queries() {
    return {platform::is_existing_folder, platform::is_existing_file, platform::entry_exists};
}

dropped_item look_at_dropped_item(const std::string& path, std::span<const game_places> games,
                                  bool takes_archive, const item_queries& queries,
                                  platform::name_encoding encoding) {
    if (queries.is_folder(path)) {
        return look_at_folder(path, games, takes_archive, encoding);
    }
    if (queries.is_file(path)) {
        return look_at_file(path, games, takes_archive, encoding);
    }
    // A path that exists yet is neither folder nor file counts as other; both results carry no
    // work folder.
    if (!queries.exists(path)) {
        return {dropped_kind::missing, nullptr, {}};
    }
    return {dropped_kind::other, nullptr, {}};
}

std::string archive_beside(const dropped_item& item, const game_places& game) {
    return item.work_folder + game.game_folder + "\\" + game.archive_name;
}

std::string bitmap_folder_beside(const dropped_item& item, const game_places& game) {
    return item.work_folder + game.bitmap_folder;
}

std::string archive_in_game_folder(const std::string& folder, const game_places& game,
                                   platform::name_encoding encoding) {
    // Trimming first leaves exactly one separator between folder and name, whether or not the
    // folder ended in one.
    const std::string trimmed = without_trailing_separators(folder, encoding);
    return trimmed + "\\" + game.archive_name;
}
