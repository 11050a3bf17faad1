/*
 * Finds the palette file next to a face archive and reads its colours. The run ends with status 1
 * if the file is missing or shorter than a palette, and the file is closed only after a successful
 * read.
 */
#include "palette_file.h"

#include "dialogue.h"
#include "file_io.h"
#include "palette_path.h"
#include "platform.h"
#include "text_format.h"

face_palette load_palette_beside(const std::string& archive_path,
                                 const std::string& palette_base_name,
                                 const program_text& short_message) {
    const std::string palette_path =
        palette_path_for(archive_path, palette_base_name, platform::file_system_encoding());
    data_file palette_file = open_for_reading(palette_path);
    if (!palette_file.is_open()) {
        fail(1, format_text(PROGRAM_TEXT("Error:%s ファイルがありません\n"), palette_path.c_str()));
    }
    const std::optional<face_palette> palette = load_face_palette(palette_file);
    if (!palette) {
        fail(1, console_form(short_message));
    }
    close_file(palette_file);
    return *palette;
}
