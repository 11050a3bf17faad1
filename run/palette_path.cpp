/*
 * Splits a path into drive, directory, name and extension, then rebuilds it with the palette's
 * base name in place of the archive's name. Each test for a separator, dot or colon skips a byte
 * that is the second byte of a CP932 character. In a CP932 path, only a byte standing as a
 * character of its own splits the path.
 */
#include "palette_path.h"

#include "cp932.h"

namespace {

// True when the byte at the position is part of a longer character rather
// than a character of its own.
bool is_inside_character(const std::string& path, std::size_t position,
                         platform::name_encoding encoding) {
    return encoding == platform::name_encoding::cp932 && is_cp932_second_byte(path, position);
}

} // namespace

path_pieces split_path(const std::string& path, platform::name_encoding encoding) {
    const auto is_separator_at = [&](std::size_t position) {
        const char byte = path[position];
        return (byte == '\\' || byte == '/') && !is_inside_character(path, position, encoding);
    };
    path_pieces pieces;
    std::size_t start = 0;
    // Only a colon at the second byte marks a drive: C:\g\kaodata.s7 gives drive C:, directory
    // \g\, name kaodata and extension .s7.
    if (path.size() >= 2 && path[1] == ':' && !is_inside_character(path, 1, encoding)) {
        pieces.drive = path.substr(0, 2);
        start = 2;
    }
    std::size_t name_start = start;
    for (std::size_t i = start; i < path.size(); ++i) {
        if (is_separator_at(i)) {
            name_start = i + 1;
        }
    }
    pieces.directory = path.substr(start, name_start - start);
    std::size_t extension_start = path.size();
    // The scan starts after the last separator, so a dot in a folder name never starts the
    // extension; the last dot wins, and with no dot the extension is empty.
    for (std::size_t i = name_start; i < path.size(); ++i) {
        if (path[i] == '.' && !is_inside_character(path, i, encoding)) {
            extension_start = i;
        }
    }
    pieces.name = path.substr(name_start, extension_start - name_start);
    pieces.extension = path.substr(extension_start);
    return pieces;
}

std::string palette_path_for(const std::string& archive_path, const std::string& palette_base_name,
                             platform::name_encoding encoding) {
    const path_pieces pieces = split_path(archive_path, encoding);
    // For C:\g\kaodata.s7 and a base name pal, the result is C:\g\pal.s7; the archive's own name
    // is dropped.
    return pieces.drive + pieces.directory + palette_base_name + pieces.extension;
}
