#pragma once
// One path given to a program on its own, as Explorer gives a file or folder
// dropped on the program (a file manager's "open with" on Linux): taken by
// what it names. The player's work folder holds the game folder (SAN7) and
// the bitmap folder (KAO_BMP) side by side, so the answers that the item does
// not give are found beside it, in that folder.

#include "platform.h"

#include <functional>
#include <span>
#include <string>

// Where one game's files lie in the work folder.
struct game_places {
    // The copy of the game's folder, which holds the archive: SAN7.
    const char* game_folder;
    // The archive in it: kaodata.s7.
    const char* archive_name;
    // The folder its splitter writes the faces into: KAO_BMP.
    const char* bitmap_folder;
};

enum class dropped_kind {
    // A file whose extension is that of a game's archive.
    archive,
    // A folder named as a game's folder: its archive is the answer.
    game_folder,
    // Any other folder but another game's: the folder of the face bitmaps.
    bitmap_folder,
    // Nothing of that name: the first question's answer, as typed.
    missing,
    // Anything else: not something the program takes.
    other,
};

struct dropped_item {
    dropped_kind kind = dropped_kind::other;
    // The game whose archive, game folder or bitmap folder the name is; for
    // a bitmap folder of another name, nothing.
    const game_places* game = nullptr;
    // The work folder, ending in its separator; empty for the current folder.
    std::string work_folder;
};

// What is asked of the file system about the path.
struct item_queries {
    std::function<bool(const std::string&)> is_folder;
    std::function<bool(const std::string&)> is_file;
    std::function<bool(const std::string&)> exists;
};

item_queries platform_item_queries();

// Looks at the path. A program that takes no archive takes only folders
// other than game folders. Names are compared without regard to ASCII
// letter case. The work folder is the folder that holds a folder, and for an
// archive the folder that holds its game folder, or its own folder when that
// is not named as the game's folder.
dropped_item look_at_dropped_item(const std::string& path, std::span<const game_places> games,
                                  bool takes_archive, const item_queries& queries,
                                  platform::name_encoding encoding);

// The path of a game's archive in its game folder in the work folder.
std::string archive_beside(const dropped_item& item, const game_places& game);
// The path of a game's bitmap folder in the work folder.
std::string bitmap_folder_beside(const dropped_item& item, const game_places& game);
// The archive inside a game folder given as its path.
std::string archive_in_game_folder(const std::string& folder, const game_places& game,
                                   platform::name_encoding encoding);
