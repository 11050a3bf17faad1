#include "splitter.h"

#include "face_archive.h"
#include "file_io.h"
#include "given_answers.h"
#include "kept_faces.h"
#include "palette_file.h"
#include "palette_files.h"
#include "run_folder.h"
#include "staged_file.h"
#include "staging_failure.h"
#include "text_format.h"

#include <new>
#include <string>

namespace {

program_text piece_message(bitmap_piece piece) {
    switch (piece) {
    case bitmap_piece::file_header:
        return PROGRAM_TEXT("\nError:BMPファイル %s BMPヘッダ書き込み失敗\n");
    case bitmap_piece::info_header:
        return PROGRAM_TEXT("\nError:BMPファイル %s BMP情報書き込み失敗\n");
    case bitmap_piece::colour_table:
        return PROGRAM_TEXT("\nError:BMPファイル %s BMPパレット書き込み失敗\n");
    case bitmap_piece::pixel_data:
        break;
    }
    return PROGRAM_TEXT("\nError:BMPファイル %s ビットマップデータ書き込み失敗\n");
}

std::string piece_failure(bitmap_piece piece, const staged_file& bitmap) {
    return format_text(piece_message(piece), bitmap.final_path.c_str());
}

// A half-written bitmap is removed after the key press; complete bitmaps of
// earlier faces stay, and so does a bitmap of an earlier run under the same
// name.
[[noreturn]] void fail_bitmap(bitmap_piece piece, staged_file& bitmap) {
    fail(2, piece_failure(piece, bitmap), bitmap);
}

// What the faces of a run share as they are written.
struct face_output {
    std::string folder;
    // The run made the folder and holds it: no earlier cut left a face there,
    // so every face's name is free without a look.
    bool made_by_run = false;
    // The face being written, as its file holds it.
    face_bitmap_bytes bitmap;
    kept_faces kept;
};

// A face whose bitmap is already there, byte for byte, is left as it is and
// shows the progress marks of its rows as a written one does. What a run
// that ended left at its temporary name goes.
void leave_face_unchanged(const std::string& path) {
    remove_leftover_temporary(path);
    progress_begin(path);
    for (std::size_t rows = rows_per_progress_mark; rows <= face_height;
         rows += rows_per_progress_mark) {
        progress_mark();
    }
    progress_finish();
}

void write_face(const splitter_settings& settings, face_output& output, const face_palette& palette,
                const face_cell& cell, std::int32_t face_number) {
    const std::string path = format_text("%s\\kao%03d.bmp", output.folder.c_str(), face_number);
    if (settings.depth == bitmap_depth::indexed8) {
        make_face_bitmap8(palette, cell, output.bitmap);
    } else {
        make_face_bitmap24(palette, cell, output.bitmap);
    }
    const existing_face existing = output.made_by_run
                                       ? existing_face::name_free
                                       : look_at_existing_face(output.kept, path, output.bitmap);
    if (existing == existing_face::equal) {
        leave_face_unchanged(path);
        return;
    }
    staged_file bitmap;
    const staging_problem problem = existing == existing_face::name_free
                                        ? begin_staged_file_at_free_name(bitmap, path)
                                        : begin_staged_file(bitmap, path);
    if (problem != staging_problem::none) {
        fail_staging(problem, bitmap,
                     {2, format_text(PROGRAM_TEXT("Error:BMPファイル %s を作成できません\n"),
                                     path.c_str())});
    }
    // Memory that runs out while the bitmap is unfinished ends the run with
    // the bitmap deleted.
    try {
        progress_begin(path);
        const std::optional<bitmap_piece> failed =
            write_face_bitmap(bitmap.file, output.bitmap, progress_mark);
        if (failed) {
            fail_bitmap(*failed, bitmap);
        }
        // The close writes the bitmap's last rows; a bitmap cut short there,
        // or one that cannot take its name, is reported like any other lost
        // pixel data.
        if (!close_file(bitmap.file)) {
            fail_staging(staging_problem::write_failed, bitmap,
                         {2, piece_failure(bitmap_piece::pixel_data, bitmap)});
        }
        // A face the player repainted leaves its name only for the kept
        // folder, and only once the new bitmap is whole.
        if (existing == existing_face::repainted) {
            const keeping outcome = keep_repainted_face(output.kept, path, face_number);
            // From here a run that fails still says where the faces went:
            // the progress line ends, then the lines a complete run shows.
            // A face moved whose folder could not be flushed was moved too.
            if (outcome == keeping::kept || outcome == keeping::not_on_disk) {
                std::string report(1, '\n');
                report += kept_faces_lines(output.kept);
                set_failure_report(report);
            }
            if (outcome != keeping::kept && outcome != keeping::gone) {
                fail(2, keeping_failure(outcome, output.kept, path), bitmap);
            }
        }
        const staging_problem committed = commit_staged_file(bitmap);
        if (committed != staging_problem::none) {
            fail_staging(committed, bitmap, {2, piece_failure(bitmap_piece::pixel_data, bitmap)});
        }
    } catch (const std::bad_alloc&) {
        fail_out_of_memory(bitmap);
    }
    progress_finish();
}

given_answers splitter_answers(const splitter_settings& settings,
                               const std::vector<platform::command_argument>& arguments) {
    const std::vector<std::string> answers = take_command_line(settings.usage, arguments);
    const argument_rules rules{
        .games = std::span<const game_places>(&settings.places, 1),
        .takes_archive = true,
        .game_of_unnamed_folder = [&settings](const dropped_item&) -> const game_places& {
            return settings.places;
        },
        .refusal_format = settings.refusal_format,
    };
    return answers_from_arguments(answers, rules, platform_item_queries());
}

int split(const splitter_settings& settings,
          const std::vector<platform::command_argument>& arguments) {
    start_dialogue(*settings.dialogue);
    const given_answers given = splitter_answers(settings, arguments);
    // Repainted faces are kept in a folder named for the time the run began.
    const platform::calendar_time started = platform::local_time_now();
    print_text(format_text("%s\n", console_form(settings.title_line)));
    print_text(format_text(PROGRAM_TEXT("顔グラファイル名( %s )>"), settings.default_archive_path));
    const std::string archive_path = answer_path(settings.default_archive_path, given.archive);
    print_text(format_text("InputFilePath = %s\n", archive_path.c_str()));
    data_file archive = open_for_reading(archive_path);
    if (!archive.is_open()) {
        fail(1, format_text(PROGRAM_TEXT("Error:%s ファイルがありません\n"), archive_path.c_str()));
    }
    const face_palette palette =
        load_palette_beside(archive_path, settings.palette_base_name, settings.palette_message);

    print_text(format_text(PROGRAM_TEXT("出力フォルダ( %s )>"), settings.default_output_folder));
    const std::string folder = answer_path(settings.default_output_folder, given.folder);
    print_text(format_text("OutputFilePath = %s\n", folder.c_str()));
    // Only the last level is made; a folder that cannot be made shows when
    // the first bitmap cannot be created in it.
    const bool folder_made = create_directory(folder);
    const bool held = hold_run_folder(folder);

    const std::optional<std::int32_t> face_count = read_face_count(archive);
    if (!face_count) {
        fail(1, console_form(settings.face_count_message));
    }
    print_text(format_text(PROGRAM_TEXT("顔グラNo = 0 ～ %lld\n"),
                           static_cast<long long>(*face_count) - 1));
    face_output output{folder, folder_made && held, {}, begin_kept_faces(folder, started)};
    face_cell cell{};
    for (std::int32_t n = 0; n < *face_count; ++n) {
        // One read a face: a cell cut short fails as a row cut short would,
        // before anything of the face is written.
        if (!read_whole_face_cell(archive, *face_count, n, cell)) {
            fail(1,
                 format_text(
                     PROGRAM_TEXT("Error:顔No.%03dのビットマップデータを正しく読めません\n"), n));
        }
        write_face(settings, output, palette, cell, n);
    }
    print_text("\n");
    print_text(kept_faces_lines(output.kept));
    // Told once; what fails later has the lines above it.
    set_failure_report({});
    close_file(archive);

    const std::string page_path = write_index_page(folder, *face_count, settings.page);
    print_text(format_text("%s ok\n", page_path.c_str()));
    write_palette_files(folder, palette, settings.palette_file_tag, settings.palette_name);
    print_text(PROGRAM_TEXT("完了.\n"));
    pause_with_message();
    return 0;
}

} // namespace

int run_splitter(const splitter_settings& settings,
                 const std::vector<platform::command_argument>& arguments) {
    try {
        return split(settings, arguments);
    } catch (const std::bad_alloc&) {
        fail_out_of_memory();
    }
}
