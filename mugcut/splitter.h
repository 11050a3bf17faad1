#pragma once
// The splitter: one routine that turns a face archive into one face bitmap per
// face, an index page and the game's palette in the files that painting
// programs load. Its settings make it mugcut or mugcut24.

#include "dialogue.h"
#include "dropped_item.h"
#include "face_bitmap.h"
#include "index_page.h"
#include "program_text.h"
#include "program_usage.h"

#include <string>
#include <vector>

#include <string_view>

enum class bitmap_depth { indexed8, true_colour24 };

struct splitter_settings {
    program_text title_line;
    const char* default_archive_path;
    const char* palette_base_name;
    program_text palette_message;
    const char* default_output_folder;
    program_text face_count_message;
    bitmap_depth depth;
    page_variant page;
    // The start of the names of the palette files written beside the page
    // (editor_palette_names.h), and their name as painting programs list it.
    std::string_view palette_file_tag;
    const char* palette_name;
    // Carries the program's progress strings and the stream of its closing prompt.
    const dialogue_settings* dialogue;
    // The name, the help and the usage.
    program_usage usage;
    // The game's folder, archive and bitmap folder in the work folder, for a
    // path given alone.
    game_places places;
    // What a path given alone that the splitter does not take is told.
    program_text refusal_format;
};

// The whole run; returns the exit status of a complete run. Failures end the
// process from within.
// The arguments answer the questions: [ARCHIVE [FOLDER]], or one path taken
// by what it names.
int run_splitter(const splitter_settings& settings,
                 const std::vector<platform::command_argument>& arguments);
