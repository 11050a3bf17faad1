#include "packer.h"

#include "bitmap_colours.h"
#include "changes_page.h"
#include "colour_matching.h"
#include "default_original.h"
#include "dialogue.h"
#include "editor_palette_names.h"
#include "face_archive.h"
#include "face_bitmap_listing.h"
#include "face_bitmap_reader.h"
#include "face_changes.h"
#include "face_indices.h"
#include "face_picture.h"
#include "file_io.h"
#include "given_answers.h"
#include "index_bitmap_refusal.h"
#include "index_page.h"
#include "kept_repaints.h"
#include "palette_file.h"
#include "palette_formats.h"
#include "picture_report.h"
#include "platform.h"
#include "run_folder.h"
#include "staged_file.h"
#include "staging_failure.h"
#include "text_format.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The game's archive as it is now, beside which the colour bitmaps are
// packed. It is only read: its face count, its palette, and face by face the
// indices that rule 1 of the colour matching keeps.
struct original_archive {
    data_file file;
    std::int32_t face_count = 0;
    palette_lookup palette;
};

// The new archive. It is written under a temporary name beside its final
// one and takes the final name only once it is complete, so that the file a
// player copies into the game is never a short one, and an archive from an
// earlier run stays as it was until then. The messages name the final path.
// Archive and page are flushed to the disk before they take their names, and
// their folder after: what the run calls done survives a power cut.
struct new_archive {
    staged_file staged;
    // mugpack24's changes page beside it, staged like it once the archive is
    // complete. Page and archive describe one run: neither takes its final
    // name before both are complete, and a failure deletes both.
    staged_file page;

    const std::string& path() const {
        return staged.final_path;
    }
    data_file& file() {
        return staged.file;
    }
};

// Every face of a mugpack24 run, its picture read and matched before anything
// is written: the new cells (678 of them take 7.8 MB), and what the report
// and the page tell of them. Each cell is filled whole by its face's check:
// the block is not cleared first.
struct checked_faces {
    std::unique_ptr<face_cell[], platform::large_block_release> cells;
    std::size_t cell_count = 0;
    std::uint64_t nearest_count = 0;
    face_changes changes;
    std::vector<resized_face> resized;
    // The faces whose pictures had transparent pixels.
    std::vector<std::int32_t> transparent;
    // Repaints that a second cut moved aside and that differ from the faces
    // packed now.
    std::vector<kept_repaint> kept;
};

// A failure while the run writes: the archive's temporary file, and the
// page's once it is begun, are deleted after the key press.
[[noreturn]] void fail_writing(int exit_status, const std::string& message, new_archive& archive) {
    fail(exit_status, message, archive.staged, archive.page);
}

std::string cell_write_message(const new_archive& archive) {
    return format_text(PROGRAM_TEXT("\nError:顔グラファイル %s ビットマップデータ書き込み失敗\n"),
                       archive.path().c_str());
}

// A failed run leaves no partial archive behind.
[[noreturn]] void fail_cell_write(new_archive& archive) {
    fail_writing(1, cell_write_message(archive), archive);
}

// Nothing is written, and nothing of an earlier run replaced, when the
// archive could not take its final name in the end.
void create_archive(new_archive& archive, const std::string& archive_path) {
    const staging_problem problem =
        begin_staged_file(archive.staged, archive_path, durability::flushed);
    if (problem != staging_problem::none) {
        fail_staging(problem, archive.staged,
                     {2, format_text(PROGRAM_TEXT("Error:%sファイルが作成できません\n"),
                                     archive_path.c_str())});
    }
}

// The close writes the archive's last bytes; a failure there, or of the
// renaming, would otherwise leave a truncated archive that looks complete, or
// none.
void finish_archive(new_archive& archive) {
    const staging_problem problem = commit_staged_file(archive.staged);
    if (problem != staging_problem::none) {
        fail_staging(problem, archive.staged, {1, cell_write_message(archive)});
    }
}

// mugpack24 closes the complete archive before it writes the page, so that a
// close that fails is reported as the archive's, with nothing of the page.
void close_archive(new_archive& archive) {
    if (!close_file(archive.file())) {
        fail_cell_write(archive);
    }
}

std::string page_failure_message(const std::string& page_path) {
    return format_text(PROGRAM_TEXT("Error:変更一覧HTML %s を作成できません\n"), page_path.c_str());
}

// Before anything is written: a page that could not take its name would
// fail the run only after the archive is written.
void check_page_replaceable(const std::string& page_path) {
    if (!may_replace(page_path)) {
        fail(2, page_failure_message(page_path));
    }
}

// The archive is complete and closed; a failure deletes both temporary files
// after the key press.
void write_page(const std::string& page_path, new_archive& archive, const checked_faces& checked,
                const std::vector<unused_picture>& unused, const palette_lookup& palette,
                const game_settings& game) {
    const std::string failure_message = page_failure_message(page_path);
    const staging_problem problem = begin_staged_file(archive.page, page_path, durability::flushed);
    if (problem != staging_problem::none) {
        fail_staging(problem, archive.page, {2, failure_message}, archive.staged);
    }
    const changes_page_notes notes{unused, checked.resized, checked.kept};
    if (!write_changes_page(archive.page.file, checked.changes, notes, palette, game) ||
        !close_file(archive.page.file)) {
        fail(2, failure_message, archive.page, archive.staged);
    }
}

// Both files are complete and closed. The page beside an archive always
// describes that archive: the earlier page (or a link there, not followed)
// goes first, so that a run ended between the renames leaves the new archive
// with no page, never with an earlier run's page. The archive, which the
// player copies into the game, takes its name next: when that fails, the
// earlier archive stays. The page's renaming, in the same folder and checked
// before anything was written, could still fail after it; its message then
// says that the new archive is there.
void put_archive_and_page_in_place(new_archive& archive) {
    if (!remove_entry(archive.page.final_path)) {
        fail(2, page_failure_message(archive.page.final_path), archive.page, archive.staged);
    }
    staged_file* const files[] = {&archive.staged, &archive.page};
    staging_outcome outcome;
    try {
        outcome = commit_staged_files(files);
    } catch (const std::bad_alloc&) {
        // In the order they take their names.
        fail_out_of_memory(archive.staged, archive.page);
    }
    if (outcome.failed == &archive.staged) {
        fail_staging(outcome.problem, archive.staged, {1, cell_write_message(archive)},
                     archive.page);
    }
    if (outcome.failed == &archive.page) {
        fail_staging(outcome.problem, archive.page,
                     {2, format_text(PROGRAM_TEXT("Error:変更一覧HTML %s を作成できません"
                                                  "(新しい顔グラファイル %s はできています)\n"),
                                     archive.page.final_path.c_str(), archive.path().c_str())});
    }
}

// The count is of either edition, or the message names, after it, the names
// that were perhaps meant for a face (near_names).
void check_edition(std::size_t match_count, const std::string& near_names) {
    if (match_count == static_cast<std::size_t>(pk_face_count)) {
        print_text(PROGRAM_TEXT("[PK版]"));
    } else if (match_count == static_cast<std::size_t>(normal_face_count)) {
        print_text(PROGRAM_TEXT("[通常版]"));
    } else {
        // More names than a signed count holds cannot occur in one folder
        // listing that fits in memory; the count is shown as the number it is.
        fail(2, format_text(
                    PROGRAM_TEXT("Error:顔グラファイル数が正しくありません(%lld:PK=%d,通常=%d)\n"),
                    static_cast<long long>(match_count), pk_face_count, normal_face_count) +
                    near_names);
    }
}

// Nothing is written when the pictures are not one for each face of the
// original; the message names the faces without a picture, the pictures
// without a face, and the names that were perhaps meant for a face
// (near_names).
void check_original_face_count(const face_picture_list& pictures, std::int32_t face_count,
                               const std::string& near_names) {
    if (face_count < 0 || pictures.match_count != static_cast<std::size_t>(face_count)) {
        fail(2, format_text(
                    PROGRAM_TEXT("Error:顔グラファイル数が正しくありません(%lld:元の顔グラ=%d)\n"),
                    static_cast<long long>(pictures.match_count), face_count) +
                    face_numbering_text(pictures) + near_names);
    }
}

// Before anything is written: every bitmap is one whose bytes are its face in
// the game's colours, and no face was repainted into a PNG after its bitmap.
// Otherwise the run ends naming each such file, nothing written: packing
// those bytes as indices would put noise into the game.
void check_index_bitmaps(const std::string& folder, const face_picture_list& bitmaps) {
    // mugcut's Photoshop colour table: the game's colours as the bitmaps'
    // colour table holds them.
    const std::string palette_path =
        format_text("%s\\%s", folder.c_str(),
                    editor_palette_file_name(san7_palette_tag, editor_palette::photoshop).c_str());
    const std::optional<game_colours> colours =
        is_existing_file(palette_path) ? read_game_colours(palette_path) : std::nullopt;
    std::map<std::string, std::string> repaint_of;
    for (const unused_picture& repaint : bitmaps.png_repaints) {
        repaint_of.emplace(repaint.other_name, repaint.name);
    }
    picture_problems problems;
    for (const std::string& name : bitmaps.names) {
        if (const auto repaint = repaint_of.find(name); repaint != repaint_of.end()) {
            problems.add(png_repaint_message(
                format_text("%s\\%s", folder.c_str(), repaint->second.c_str()), name));
            continue;
        }
        const std::string path = format_text("%s\\%s", folder.c_str(), name.c_str());
        const index_bitmap_check check = check_index_bitmap_file(path, colours);
        if (check.verdict != index_bitmap_verdict::taken) {
            problems.add(index_bitmap_refusal_message(path, check, palette_path));
        }
    }
    if (!problems.empty()) {
        fail(1, problems.message() + other_packer_line());
    }
}

std::string original_face_message(const original_archive& original, std::int32_t face_number) {
    return format_text(
        PROGRAM_TEXT(
            "Error:元の顔グラファイル %s から顔No.%03dのビットマップデータを正しく読めません\n"),
        original.file.path.c_str(), face_number);
}

// The game whose archive is there: a player who has only one of the games
// can press Enter; with both, the one whose faces were repainted.
const char* default_original_path(const packer_settings& settings) {
    std::vector<original_default> defaults;
    for (const char* path : settings.default_original_paths) {
        const game_settings& game = game_of_archive(settings.games, path);
        const page_variant page =
            game.captioned ? page_variant::captioned : page_variant::uncaptioned;
        defaults.push_back({path, game.default_folder, index_page_path(game.default_folder, page)});
    }
    return choose_default_original(defaults, platform_default_original_queries());
}

// A bitmap folder given alone whose name tells no game: the game whose
// archive is beside it, chosen as the default answer is chosen in the
// current folder.
const game_places& game_beside_folder(const packer_settings& settings, const dropped_item& item) {
    std::vector<std::string> archives;
    std::vector<std::string> folders;
    for (const game_places& places : settings.places) {
        archives.push_back(archive_beside(item, places));
        folders.push_back(bitmap_folder_beside(item, places));
    }
    std::vector<original_default> defaults;
    for (std::size_t n = 0; n < archives.size(); ++n) {
        const game_settings& game = game_of_archive(settings.games, archives[n].c_str());
        const page_variant page =
            game.captioned ? page_variant::captioned : page_variant::uncaptioned;
        defaults.push_back(
            {archives[n].c_str(), folders[n].c_str(), index_page_path(folders[n], page)});
    }
    const char* chosen = choose_default_original(defaults, platform_default_original_queries());
    for (std::size_t n = 0; n < archives.size(); ++n) {
        if (archives[n].c_str() == chosen) {
            return settings.places[n];
        }
    }
    return settings.places.front();
}

given_answers packer_answers(const packer_settings& settings,
                             const std::vector<platform::command_argument>& arguments) {
    const std::vector<std::string> answers = take_command_line(settings.usage, arguments);
    const argument_rules rules{
        .games = settings.places,
        .takes_archive = settings.reading == bitmap_reading::colours,
        .game_of_unnamed_folder = [&settings](const dropped_item& item) -> const game_places& {
            return game_beside_folder(settings, item);
        },
        .refusal_format = settings.refusal_format,
    };
    return answers_from_arguments(answers, rules, platform_item_queries());
}

std::string ask_original_path(const packer_settings& settings,
                              const std::optional<std::string>& given) {
    const char* default_path = default_original_path(settings);
    print_text(format_text(PROGRAM_TEXT("元の顔グラファイル名( %s )>"), default_path));
    const std::string path = answer_path(default_path, given);
    print_text(format_text("kaodata InputFilePath = %s\n", path.c_str()));
    return path;
}

original_archive open_original(const std::string& path, const game_settings& game) {
    original_archive original;
    original.file = open_for_reading(path);
    if (!original.file.is_open()) {
        fail(1, format_text(PROGRAM_TEXT("Error:%s ファイルがありません\n"), path.c_str()));
    }
    original.palette = make_palette_lookup(
        load_palette_beside(path, game.palette_base_name, game.palette_message));
    const std::optional<std::int32_t> face_count = read_face_count(original.file);
    if (!face_count) {
        fail(1, console_form(game.face_count_message));
    }
    original.face_count = *face_count;
    return original;
}

// The first face whose cell the original does not hold whole, as reading the
// faces in turn would find it; its face count when every cell is whole. A
// plain file tells it by its size. A FIFO or a device does not: its cells are
// read in turn (a FIFO fails at face 0, where it cannot seek).
std::int32_t first_unreadable_face(original_archive& original) {
    if (const std::optional<std::int64_t> size = file_size(original.file)) {
        return first_incomplete_face(original.face_count, *size);
    }
    face_cell cell{};
    for (std::int32_t n = 0; n < original.face_count; ++n) {
        if (!read_whole_face_cell(original.file, original.face_count, n, cell)) {
            return n;
        }
    }
    return original.face_count;
}

// The path names the original, where the run would write.
[[noreturn]] void fail_as_original(const std::string& path) {
    fail(2, format_text(PROGRAM_TEXT("Error:%sファイルは元の顔グラファイルなので作成できません\n"),
                        path.c_str()));
}

// Before anything is written: the original holds every face, and the new
// archive would not overwrite it.
void check_original_before_writing(original_archive& original, const std::string& archive_path) {
    const std::int32_t unreadable_face = first_unreadable_face(original);
    if (unreadable_face < original.face_count) {
        fail(1, original_face_message(original, unreadable_face));
    }
    // The new archive takes the final name's place: an original of that name
    // would be gone. Its temporary file takes the place of whatever has the
    // temporary name, which a run that ended left: a link there, or another
    // name of a file, goes as a name only, but the original's only name
    // would be the original gone.
    if (platform::is_same_file(archive_path, original.file.path)) {
        fail_as_original(archive_path);
    }
    const std::string temporary_path = temporary_path_of(archive_path);
    if (platform::is_only_name_of(temporary_path, original.file.path)) {
        fail_as_original(temporary_path);
    }
}

data_file open_bitmap(const std::string& bitmap_path, new_archive& archive) {
    data_file bitmap = open_for_reading(bitmap_path);
    if (!bitmap.is_open()) {
        fail_writing(
            1,
            format_text(PROGRAM_TEXT("Error:BMPファイル %s がありません\n"), bitmap_path.c_str()),
            archive);
    }
    return bitmap;
}

void pack_index_face(const std::string& bitmap_path, new_archive& archive) {
    data_file bitmap = open_bitmap(bitmap_path, archive);
    progress_begin(bitmap_path);
    face_cell cell{};
    const bitmap_read_result result = read_face_bitmap(bitmap, cell);
    if (result == bitmap_read_result::header_failure) {
        fail_writing(1,
                     format_text(PROGRAM_TEXT("\nError:BMPファイル %s BMPヘッダ読み込み失敗\n"),
                                 bitmap_path.c_str()),
                     archive);
    }
    if (result == bitmap_read_result::data_failure) {
        fail_writing(
            1,
            format_text(PROGRAM_TEXT("\nError:BMPファイル %s ビットマップデータ読み込み失敗\n"),
                        bitmap_path.c_str()),
            archive);
    }
    close_file(bitmap);
    if (!write_face_cell(archive.file(), cell, progress_mark)) {
        fail_cell_write(archive);
    }
    progress_finish();
}

// One face: a problem of its picture is noted and the next face checked, so
// that one run names them all; the original's cell that cannot be read ends
// the run at once.
void check_face(const std::string& folder, const std::string& name, std::int32_t face_number,
                original_archive& original, face_picture_reader& reader, checked_faces& faces,
                picture_problems& problems) {
    // Both cells are filled whole before they are used; clearing 23 KB a face
    // first would be work for nothing.
    face_cell original_cell;
    if (!read_whole_face_cell(original.file, original.face_count, face_number, original_cell)) {
        fail(1, original_face_message(original, face_number));
    }
    const std::string path = format_text("%s\\%s", folder.c_str(), name.c_str());
    const bool named_png = has_png_extension(name);
    data_file picture = open_for_reading(path);
    if (!picture.is_open()) {
        problems.add(missing_picture_message(path, named_png));
        return;
    }
    face_cell& cell = faces.cells[static_cast<std::size_t>(face_number)];
    const picture_outcome outcome = reader.read(picture, named_png, original_cell, cell);
    close_file(picture);
    if (outcome.has_problem()) {
        problems.add(picture_problem_message(path, outcome));
        return;
    }
    faces.nearest_count += outcome.nearest_count;
    if (outcome.sizing.kind != sizing_kind::exact) {
        faces.resized.push_back(resized_face{face_number, name, outcome.width, outcome.height,
                                             outcome.sizing, outcome.zoom});
    }
    if (outcome.transparent) {
        faces.transparent.push_back(face_number);
    }
    if (changed_face* changed = record_face_change(faces.changes, face_number, original_cell, cell,
                                                   outcome.nearest_count)) {
        changed->saved_picture = saved_picture_png(reader.saved_colours(), reader.saved_alpha());
        changed->transparent = outcome.transparent;
    }
}

// Before anything is written: every face's picture makes a face, or the run
// ends naming the first problems and how many there are, nothing written.
checked_faces check_faces(const std::string& folder, const std::vector<std::string>& names,
                          original_archive& original) {
    checked_faces faces;
    faces.cells.reset(
        static_cast<face_cell*>(platform::allocate_large_block(names.size() * sizeof(face_cell))));
    faces.cell_count = names.size();
    face_picture_reader reader(original.palette);
    picture_problems problems;
    for (std::size_t n = 0; n < names.size(); ++n) {
        check_face(folder, names[n], static_cast<std::int32_t>(n), original, reader, faces,
                   problems);
    }
    if (!problems.empty()) {
        fail(1, problems.message());
    }
    return faces;
}

// The kept repaints of the folder that differ from the checked faces, each
// read as its face would be packed from it.
std::vector<kept_repaint> check_kept_repaints(const std::string& folder, const checked_faces& faces,
                                              original_archive& original) {
    face_picture_reader reader(original.palette);
    face_cell original_cell;
    const kept_face_reader read_face = [&](const std::string& path, std::int32_t face_number,
                                           face_cell& cell) {
        if (!read_whole_face_cell(original.file, original.face_count, face_number, original_cell)) {
            return false;
        }
        data_file picture = open_for_reading(path);
        if (!picture.is_open()) {
            return false;
        }
        const bool named_png = has_png_extension(path);
        const picture_outcome outcome = reader.read(picture, named_png, original_cell, cell);
        close_file(picture);
        return !outcome.has_problem();
    };
    return find_kept_repaints(
        folder, std::span<const face_cell>(faces.cells.get(), faces.cell_count), read_face);
}

// A checked face goes into the archive with the progress line that a face
// read as it is written shows.
void write_checked_face(const std::string& path, const face_cell& cell, new_archive& archive) {
    progress_begin(path);
    if (!write_face_cell_by_marks(archive.file(), cell, progress_mark)) {
        fail_cell_write(archive);
    }
    progress_finish();
}

// Writes the count, the index and every face into the new archive: with
// mugpack24 the checked faces, with mugpack each bitmap read in turn.
void write_archive(const std::string& folder, const std::vector<std::string>& names,
                   const checked_faces* checked, new_archive& archive) {
    const auto face_count = static_cast<std::int32_t>(names.size());
    if (!write_face_count(archive.file(), face_count)) {
        fail_writing(2,
                     format_text(PROGRAM_TEXT("Error:顔グラファイル %s 顔グラ個数書き込み失敗\n"),
                                 archive.path().c_str()),
                     archive);
    }
    if (!write_face_index(archive.file(), face_count)) {
        fail_writing(2,
                     format_text(PROGRAM_TEXT("Error:顔グラファイル %s 顔グラ情報書き込み失敗\n"),
                                 archive.path().c_str()),
                     archive);
    }
    for (std::size_t n = 0; n < names.size(); ++n) {
        const std::string path = format_text("%s\\%s", folder.c_str(), names[n].c_str());
        if (checked) {
            write_checked_face(path, checked->cells[n], archive);
        } else {
            pack_index_face(path, archive);
        }
    }
}

// What the player needs before copying the new archive into the game: what
// changed and why perhaps nothing did, where the page and the archive are,
// and where the archive goes.
void report_changes(const checked_faces& checked, const std::vector<unused_picture>& unused,
                    const std::string& folder, const std::string& page_path,
                    const std::string& archive_path, const game_settings& game) {
    // An editor that changed colours shows here.
    print_text(
        format_text(PROGRAM_TEXT("パレットにない色のドット数 = %llu (最も近い色に置き換え)\n"),
                    static_cast<unsigned long long>(checked.nearest_count)));
    print_text(changed_faces_text(checked.changes));
    print_text(transparent_faces_text(checked.transparent));
    print_text(unused_pictures_text(folder, unused));
    print_text(resized_faces_text(folder, checked.resized));
    print_text(kept_repaints_text(folder, checked.kept));
    print_text(format_text(PROGRAM_TEXT("変更一覧HTML = %s\n"), page_path.c_str()));
    print_text(format_text(PROGRAM_TEXT("新しい顔グラファイル = %s\n"), archive_path.c_str()));
    // The whole game folder, palette included: mugcut needs the palette beside
    // the kept archive to cut it again, and putting the folder back undoes the copy.
    print_text(format_text(
        PROGRAM_TEXT("元に戻せるよう、ゲームの%sフォルダをフォルダごと別の場所に控えてから、"
                     "新しい%sをそこへコピーしてください\n"),
        game.game_folder, game.archive_name));
}

// mugpack24 packs each face from a bitmap or a PNG, mugpack from its bitmap.
face_picture_list list_faces(bool pictures, const std::string& folder, std::size_t kept_names) {
    if (pictures) {
        return list_face_pictures(folder, kept_names);
    }
    return list_index_faces(folder, kept_names);
}

int pack(const packer_settings& settings,
         const std::vector<platform::command_argument>& arguments) {
    start_dialogue(packer_dialogue);
    const given_answers given = packer_answers(settings, arguments);
    print_text(format_text("%s\n", console_form(settings.title_line)));
    const game_settings* game = &settings.games.front();
    std::optional<original_archive> original;
    if (settings.reading == bitmap_reading::colours) {
        const std::string original_path = ask_original_path(settings, given.archive);
        game = &game_of_archive(settings.games, original_path);
        original = open_original(original_path, *game);
    }
    print_text(format_text(settings.pictures.folder_prompt, game->default_folder));
    const std::string folder = answer_path(game->default_folder, given.folder);
    const std::string archive_path = format_text("%s\\%s", folder.c_str(), game->archive_name);
    print_text(format_text(settings.pictures.listing_line, folder.c_str()));
    print_text(format_text("kaodata OutputFilePath = %s\n", archive_path.c_str()));
    hold_run_folder(folder);

    const std::size_t kept_names = original
                                       ? static_cast<std::size_t>(std::max(original->face_count, 0))
                                       : static_cast<std::size_t>(pk_face_count);
    const face_picture_list bitmaps = list_faces(original.has_value(), folder, kept_names);
    // The names that begin like a face's are named in every run, as they may
    // be why a face is missing or unchanged: in the message of a count that
    // is wrong, after the message of any later failure, else with the report
    // at the end.
    const std::string near_names = near_face_names_text(folder, bitmaps);
    std::string failure_note = near_names.empty() ? std::string() : "\n" + near_names;
    if (bitmaps.match_count == 0) {
        fail(1, console_form(settings.pictures.none_found) + near_names);
    }
    if (original) {
        check_original_face_count(bitmaps, original->face_count, near_names);
    } else {
        check_edition(bitmaps.match_count, near_names);
    }
    const auto face_count = static_cast<std::int32_t>(bitmaps.names.size());
    print_text(format_text(settings.pictures.count_line, face_count, face_count - 1));
    // Made before, so that taking it allocates nothing: every stop after the
    // count line names them.
    set_failure_note(std::move(failure_note));
    const std::string page_path = changes_page_path(folder);
    if (original) {
        check_original_before_writing(*original, archive_path);
        check_page_replaceable(page_path);
    } else {
        check_index_bitmaps(folder, bitmaps);
    }

    checked_faces checked;
    if (original) {
        checked = check_faces(folder, bitmaps.names, *original);
        checked.kept = check_kept_repaints(folder, checked, *original);
    }

    new_archive archive;
    create_archive(archive, archive_path);
    // Memory that runs out while the archive or the page is unfinished ends
    // the run with their temporary files deleted.
    try {
        write_archive(folder, bitmaps.names, original ? &checked : nullptr, archive);
        if (original) {
            close_archive(archive);
            write_page(page_path, archive, checked, bitmaps.unused, original->palette, *game);
            put_archive_and_page_in_place(archive);
        } else {
            finish_archive(archive);
        }
    } catch (const std::bad_alloc&) {
        // The page, once begun, is the newer of the two unfinished files.
        fail_out_of_memory(archive.page, archive.staged);
    }
    print_text("\n");
    if (original) {
        close_file(original->file);
        report_changes(checked, bitmaps.unused, folder, page_path, archive_path, *game);
    } else {
        print_text(unused_pictures_text(folder, bitmaps.unused));
    }
    print_text(PROGRAM_TEXT("完了.\n"));
    pause_with_message();
    return 0;
}

} // namespace

int run_packer(const packer_settings& settings,
               const std::vector<platform::command_argument>& arguments) {
    try {
        return pack(settings, arguments);
    } catch (const std::bad_alloc&) {
        fail_out_of_memory();
    }
}
