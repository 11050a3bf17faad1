#pragma once
// The default answer of mugpack24's first question, the game's archive as it
// is now. With the archives of both games in the work folder, the player most
// likely packs the game whose faces were repainted: the one whose bitmap
// folder holds a face picture changed after that folder's cut, which the
// index page's time marks (the splitter writes it after the faces). A cut
// made only to look at the other game's faces makes its bitmaps the newest
// files, but none of them is later than its own page.

#include "face_bitmap_listing.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct original_default {
    // The game's archive, as the question offers it (SAN6\kaodata.s6).
    const char* archive_path;
    // The folder its splitter writes the faces into (KAO_S6_24BMP).
    const char* bitmap_folder;
    // The index page its splitter writes there last (KAO_S6_24BMP\kao_s6bmp.html).
    std::string index_page_path;
};

// What the choice asks of the file system; only asked, nothing is opened.
struct default_original_queries {
    std::function<bool(const std::string&)> is_existing_file;
    std::function<std::vector<std::string>(const std::string&)> list_plain_files;
    std::function<std::optional<std::int64_t>(const std::string&)> modification_time;
};

// The queries answered by the platform.
default_original_queries platform_default_original_queries();

// The latest modification time of the face pictures in the folder; nothing
// when it holds none (or there is no such folder).
std::optional<std::int64_t> latest_face_picture_time(const std::string& folder,
                                                     const default_original_queries& queries);

// The latest modification time of the face pictures in the game's folder
// that were changed after its index page; nothing when none was (or there is
// no page to tell).
std::optional<std::int64_t> latest_repaint_time(const original_default& game,
                                                const default_original_queries& queries);

// The first of the archives that exists as a file, else the first. When more
// than one exists: the one whose folder holds the latest picture changed after
// that folder's cut; when no folder holds one, the one whose folder holds the
// most recently modified face picture; the first of them when no folder holds
// one, or on a tie.
const char* choose_default_original(std::span<const original_default> defaults,
                                    const default_original_queries& queries);
