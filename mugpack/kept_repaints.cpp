/*
 * Finds face pictures in kept-* folders that differ from the faces packed now, and words them for
 * the console. find_kept_repaints walks the folder's subfolders in listing order and keeps those
 * accepted by is_kept_folder_name. In each it takes the files whose names kept_face_number turns
 * into a number below the packed count. The caller's read_face fills one reused cell, which is
 * compared with the packed cell. kept_repaints_text names at most most_kept_repaints_named of the
 * results and counts the rest.
 */
#include "kept_repaints.h"

#include "face_bitmap_listing.h"
#include "platform.h"
#include "text_format.h"

#include <algorithm>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the text side is folded, so lower must already be lowercase, as every literal passed here
// is.
bool equal_without_case(const std::string& text, const std::string& lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(),
                      [](char a, char b) { return lower_ascii(a) == b; });
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(), comes_before_in_listing);
    return names;
}

} // namespace

bool is_kept_folder_name(const std::string& name) {
    // kept-YYYYMMDD-HHMMSS, then -N when the name was taken.
    constexpr std::size_t stamp_size = 20;
    // "kept-" is 5 characters, then 8 digits, the dash at index 13, and 6 digits, for 20 in all.
    if (name.size() < stamp_size || name.compare(0, 5, "kept-") != 0 || name[13] != '-') {
        return false;
    }
    // Indices 5 to 19 must all be digits, except the dash at index 13.
    for (std::size_t i = 5; i < stamp_size; ++i) {
        if (i != 13 && !is_digit(name[i])) {
            return false;
        }
    }
    if (name.size() == stamp_size) {
        return true;
    }
    // A suffix must be a dash followed by one or more characters, all digits; a bare "-" or "-a"
    // is refused.
    return name[stamp_size] == '-' && name.size() > stamp_size + 1 &&
           std::all_of(name.begin() + stamp_size + 1, name.end(), is_digit);
}

std::optional<std::int32_t> kept_face_number(const std::string& name) {
    // Exactly 10 characters: kao, three digits and a four-character extension; "KAO012.BMP" gives
    // 12.
    if (name.size() != 10 || !equal_without_case(name.substr(0, 3), "kao") || !is_digit(name[3]) ||
        !is_digit(name[4]) || !is_digit(name[5])) {
        return std::nullopt;
    }
    const std::string extension = name.substr(6);
    if (!equal_without_case(extension, ".bmp") && !equal_without_case(extension, ".png")) {
        return std::nullopt;
    }
    return (name[3] - '0') * 100 + (name[4] - '0') * 10 + (name[5] - '0');
}

std::vector<kept_repaint> find_kept_repaints(const std::string& folder,
                                             std::span<const face_cell> packed,
                                             const kept_face_reader& read_face) {
    std::vector<kept_repaint> found;
    face_cell cell{};
    for (const std::string& folder_name : sorted(platform::list_folders(folder))) {
        if (!is_kept_folder_name(folder_name)) {
            continue;
        }
        const std::string kept_folder = folder + "\\" + folder_name;
        for (const std::string& file_name : sorted(platform::list_plain_files(kept_folder))) {
            const std::optional<std::int32_t> number = kept_face_number(file_name);
            // Numbers at or past the packed count have no packed face to compare with, so they are
            // skipped.
            if (!number || static_cast<std::size_t>(*number) >= packed.size()) {
                continue;
            }
            const bool read = read_face(kept_folder + "\\" + file_name, *number, cell);
            // A kept picture equal to the packed cell adds nothing. One that read_face cannot read
            // is still reported, since it cannot be told equal.
            if (read && cell == packed[static_cast<std::size_t>(*number)]) {
                continue;
            }
            found.push_back(kept_repaint{*number, folder_name, file_name});
        }
    }
    return found;
}

std::string kept_repaint_path_as_shown(const kept_repaint& repaint) {
    return platform::path_as_shown(repaint.folder_name + "\\" + repaint.file_name);
}

std::string kept_repaints_text(const std::string& folder, const std::vector<kept_repaint>& kept) {
    if (kept.empty()) {
        return {};
    }
    const std::string shown_folder = platform::path_as_shown(folder);
    std::string text = format_text(
        PROGRAM_TEXT("kept フォルダに移された描き直しの顔グラ %llu 個が、今回の顔グラと違います\n"),
        static_cast<unsigned long long>(kept.size()));
    // With 25 kept pictures, 20 are named and one line counts the other 5.
    const std::size_t named = std::min(kept.size(), most_kept_repaints_named);
    for (std::size_t i = 0; i < named; ++i) {
        text += format_text(
            PROGRAM_TEXT("  顔No.%03d %s\n"), kept[i].face_number,
            platform::path_as_shown(folder + "\\" + kept[i].folder_name + "\\" + kept[i].file_name)
                .c_str());
    }
    if (named < kept.size()) {
        text += format_text(PROGRAM_TEXT("  ほか %llu 個\n"),
                            static_cast<unsigned long long>(kept.size() - named));
    }
    // The closing line tells the player to copy the kept file over the same-named file in the
    // bitmap folder and run again.
    text += format_text(PROGRAM_TEXT("使うときは、%s の同じ名前のファイルに上書きコピーしてから、"
                                     "もう一度実行してください\n"),
                        shown_folder.c_str());
    return text;
}
