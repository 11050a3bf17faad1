// Splitting a typed archive path into drive, directory, name and extension,
// and the palette path built from it, in both encodings a file system may
// take paths in. The pieces must give the path back; in CP932 a separator,
// dot or colon must never be the second byte of a double-byte character, in
// UTF-8 every one of them counts; and the palette path must split into the
// same pieces around the palette's name.

#include "cp932.h"
#include "fuzz_support.h"
#include "palette_path.h"

#include <string>

namespace {

using platform::name_encoding;

bool is_separator(char byte) {
    return byte == '\\' || byte == '/';
}

// True when the byte at the position is a byte of its own, not the second
// byte of a double-byte character. In UTF-8 no byte below 0x80 is ever part
// of a longer character, and the bytes looked at here are all below 0x80.
bool stands_alone_in(const std::string& path, std::size_t position, name_encoding encoding) {
    return encoding == name_encoding::utf8 || !is_cp932_second_byte(path, position);
}

void check_pieces(const std::string& path, const path_pieces& pieces, name_encoding encoding) {
    const auto stands_alone = [&](const std::string& text, std::size_t position) {
        return stands_alone_in(text, position, encoding);
    };
    require(pieces.drive + pieces.directory + pieces.name + pieces.extension == path);

    const bool has_drive = path.size() >= 2 && path[1] == ':' && stands_alone(path, 1);
    require(pieces.drive == (has_drive ? path.substr(0, 2) : std::string()));

    const std::size_t directory_start = pieces.drive.size();
    const std::size_t name_start = directory_start + pieces.directory.size();
    const std::size_t extension_start = name_start + pieces.name.size();
    if (!pieces.directory.empty()) {
        require(is_separator(path[name_start - 1]) && stands_alone(path, name_start - 1));
    }
    for (std::size_t i = name_start; i < path.size(); ++i) {
        require(!(is_separator(path[i]) && stands_alone(path, i)));
    }
    if (!pieces.extension.empty()) {
        require(path[extension_start] == '.' && stands_alone(path, extension_start));
    }
    for (std::size_t i = extension_start + 1; i < path.size(); ++i) {
        require(!(path[i] == '.' && stands_alone(path, i)));
    }
}

void check_encoding(const std::string& path, name_encoding encoding) {
    const path_pieces pieces = split_path(path, encoding);
    check_pieces(path, pieces, encoding);

    const std::string palette_name = "kaopal";
    const std::string palette_path = palette_path_for(path, palette_name, encoding);
    require(palette_path == pieces.drive + pieces.directory + palette_name + pieces.extension);

    const path_pieces palette_pieces = split_path(palette_path, encoding);
    check_pieces(palette_path, palette_pieces, encoding);
    require(palette_pieces.drive == pieces.drive);
    require(palette_pieces.directory == pieces.directory);
    require(palette_pieces.name == palette_name);
    require(palette_pieces.extension == pieces.extension);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    check_encoding(path, name_encoding::cp932);
    check_encoding(path, name_encoding::utf8);
    return 0;
}
