#include "kept_faces.h"

#include "file_io.h"
#include "io_faults.h"
#include "text_format.h"

#include <algorithm>
#include <cstdio>

namespace {

// More folders of one second than any player makes: past them the run says
// that the folder cannot be made.
constexpr int most_folders_of_one_name = 999;

bool make_kept_folder(kept_faces& kept) {
    for (int n = 1; n <= most_folders_of_one_name; ++n) {
        kept.folder_path = kept.output_folder + "\\" + kept.folder_name;
        if (n > 1) {
            kept.folder_path += format_text("-%d", n);
        }
        if (create_directory(kept.folder_path)) {
            kept.folder_made = true;
            // The folder's own name is on the disk before any face goes in.
            return flush_folder(kept.output_folder);
        }
        // Taken by a folder, a file or a link of any kind: the next name.
        if (!entry_exists(kept.folder_path)) {
            return false;
        }
    }
    return false;
}

std::string file_name_of(const std::string& path) {
    return path.substr(path.rfind('\\') + 1);
}

} // namespace

std::string kept_folder_name(const platform::calendar_time& time) {
    return format_text("kept-%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day, time.hour,
                       time.minute, time.second);
}

kept_faces begin_kept_faces(const std::string& output_folder,
                            const platform::calendar_time& run_start) {
    kept_faces kept;
    kept.output_folder = output_folder;
    kept.folder_name = kept_folder_name(run_start);
    return kept;
}

// The file read whole when its size is that of the new bitmap.
existing_face look_at_existing_face(kept_faces& kept, const std::string& final_path,
                                    const face_bitmap_bytes& new_bitmap) {
    const platform::replaced_file replaced = platform::open_replaced_file(final_path);
    switch (replaced.kind) {
    case platform::replaced_entry::none:
        return existing_face::name_free;
    case platform::replaced_entry::other:
        return existing_face::nothing_to_keep;
    case platform::replaced_entry::unreadable:
        return existing_face::repainted;
    case platform::replaced_entry::plain_file:
        break;
    }
    // Asked once the file is known to be there: a name that holds nothing
    // is no open that fails.
    if (io_fault_at(io_operation::open, final_path)) {
        std::fclose(replaced.stream);
        return existing_face::repainted;
    }
    data_file file = take_read_stream(replaced.stream, final_path);
    if (replaced.size != static_cast<std::int64_t>(new_bitmap.size())) {
        close_file(file);
        return existing_face::repainted;
    }
    kept.existing.resize(new_bitmap.size());
    const bool read = read_bytes(file, kept.existing.data(), kept.existing.size());
    // Every byte is in memory by now: a failed close changes nothing.
    close_file(file);
    return read && kept.existing == new_bitmap ? existing_face::equal : existing_face::repainted;
}

keeping keep_repainted_face(kept_faces& kept, const std::string& final_path,
                            std::int32_t face_number) {
    if (!kept.folder_made && !make_kept_folder(kept)) {
        return keeping::folder_not_made;
    }
    if (io_fault_at(io_operation::rename, final_path)) {
        return keeping::not_moved;
    }
    switch (platform::move_entry(final_path, kept.folder_path + "\\" + file_name_of(final_path))) {
    case platform::entry_move::moved:
        ++kept.count;
        kept.face_numbers.push_back(face_number);
        // The move is on the disk before the new bitmap takes the face's
        // name: a power cut leaves the player's face in the kept folder.
        return flush_folder(kept.folder_path) ? keeping::kept : keeping::not_on_disk;
    case platform::entry_move::source_gone:
        return keeping::gone;
    case platform::entry_move::failed:
        break;
    }
    return keeping::not_moved;
}

std::string keeping_failure(keeping outcome, const kept_faces& kept,
                            const std::string& final_path) {
    // Both paths as the player's system writes them, as in the line that
    // says where the faces were kept: the player goes there next.
    const std::string face = platform::path_as_shown(final_path);
    const std::string folder = platform::path_as_shown(kept.folder_path);
    if (outcome == keeping::folder_not_made) {
        return format_text(
            PROGRAM_TEXT("\nError:描き直された顔グラ %s を移すフォルダ %s を作成できません\n"),
            face.c_str(), folder.c_str());
    }
    if (outcome == keeping::not_on_disk) {
        return format_text(
            PROGRAM_TEXT(
                "\nError:描き直された顔グラ %s を移したフォルダ %s をディスクに書き込めません\n"),
            face.c_str(), folder.c_str());
    }
    return format_text(PROGRAM_TEXT("\nError:描き直された顔グラ %s を %s に移せません\n"),
                       face.c_str(), folder.c_str());
}

std::string kept_faces_lines(const kept_faces& kept) {
    if (kept.count == 0) {
        return {};
    }
    std::string lines = format_text(PROGRAM_TEXT("描き直された顔グラ %d 個を %s に移しました\n"),
                                    kept.count, platform::path_as_shown(kept.folder_path).c_str());
    lines += console_form(PROGRAM_TEXT("  顔No."));
    const std::size_t named = std::min(kept.face_numbers.size(), most_kept_faces_named);
    for (std::size_t i = 0; i < named; ++i) {
        lines += format_text(i == 0 ? "%03d" : " %03d", kept.face_numbers[i]);
    }
    if (named < kept.face_numbers.size()) {
        lines += format_text(PROGRAM_TEXT(" ほか %llu 個"),
                             static_cast<unsigned long long>(kept.face_numbers.size() - named));
    }
    return lines + "\n";
}
