/*
 * Writes the game's palette as five editor palette files in the output folder. palette_outputs
 * forms every file's bytes in memory, and then each file is written through a staged file that
 * takes its final name only when the commit succeeds. A failure to stage, write or commit ends the
 * run with status 2 and a message that names the file.
 */
#include "palette_files.h"

#include "dialogue.h"
#include "editor_palette_names.h"
#include "file_io.h"
#include "palette_formats.h"
#include "staged_file.h"
#include "staging_failure.h"
#include "text_format.h"

#include <new>
#include <vector>

namespace {

struct palette_output {
    editor_palette which;
    std::string bytes;
};

// The files in the order they are written: GIMP, Photoshop, then paint.net in runs of pdn entries
// starting at 0, pdn and 2·pdn. The last run takes whatever is left, so with 96 entries per file
// and 256 in all it holds entries 192 to 255, which is 64 colours.
std::vector<palette_output> palette_outputs(const face_palette& palette, const char* palette_name) {
    constexpr std::size_t pdn = paint_net_palette_size;
    return {
        {editor_palette::gimp, gimp_palette_text(palette, palette_name)},
        {editor_palette::photoshop, photoshop_colour_table(palette)},
        {editor_palette::paint_net_000_095, paint_net_palette_text(palette, 0, pdn)},
        {editor_palette::paint_net_096_191, paint_net_palette_text(palette, pdn, pdn)},
        {editor_palette::paint_net_192_255,
         paint_net_palette_text(palette, 2 * pdn, palette_entry_count - 2 * pdn)},
    };
}

// The message is built before staging begins, so every failure path below names the same path.
void write_palette_file(const std::string& path, const std::string& bytes) {
    const std::string failure =
        format_text(PROGRAM_TEXT("Error:パレットファイル %s を作成できません\n"), path.c_str());
    staged_file staged;
    const staging_problem problem = begin_staged_file(staged, path);
    if (problem != staging_problem::none) {
        fail_staging(problem, staged, {2, failure});
    }
    // Memory that runs out while the file is unfinished ends the run with
    // the file deleted.
    try {
        if (!write_bytes(staged.file, bytes.data(), bytes.size())) {
            fail(2, failure, staged);
        }
        // The close writes the file's bytes; the file takes its name only
        // when whole.
        const staging_problem committed = commit_staged_file(staged);
        if (committed != staging_problem::none) {
            fail_staging(committed, staged, {2, failure});
        }
    } catch (const std::bad_alloc&) {
        fail_out_of_memory(staged);
    }
}

} // namespace

void write_palette_files(const std::string& folder_path, const face_palette& palette,
                         std::string_view game_tag, const char* palette_name) {
    for (const palette_output& output : palette_outputs(palette, palette_name)) {
        const std::string path =
            folder_path + "\\" + editor_palette_file_name(game_tag, output.which);
        write_palette_file(path, output.bytes);
        print_text(format_text("%s ok\n", path.c_str()));
    }
}
