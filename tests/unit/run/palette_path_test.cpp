/*
 * Tests palette_path_for, which swaps the file name of an archive path for a base name while
 * keeping drive, folders and the archive's extension, and split_path, which cuts a path into
 * drive, directory, name and extension. Whether a 5C byte separates depends on the encoding: in
 * CP932 it can be the second byte of a double-byte character, in UTF-8 it always separates. The
 * tables read the same bytes both ways and check that the four pieces always rebuild the input.
 */
#include "palette_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::name_encoding;

// UTF-8 bytes, as POSIX file names hold them; plain literals here are CP932.
std::string utf8(const char8_t* text) {
    // Copies the literal's bytes unchanged, up to the first zero byte.
    return std::string(reinterpret_cast<const char*>(text));
}

struct palette_path_case {
    const char* what;
    std::string archive_path;
    std::string base_name;
    std::string palette_path;
};

TEST(PalettePathFor, LiesBesideTheArchiveWithItsExtensionInCp932) {
    // The extension runs from the last dot of the name and keeps its case, so dir\x.tar.s7 gives
    // dir\p_kao.s7; with no dot the base name gets none, and a lone trailing dot is kept. Slash
    // and backslash both separate, a drive prefix stays with or without a folder, an empty path
    // gives the base name alone, and a lead byte with nothing after it ends the name without an
    // extension.
    const std::vector<palette_path_case> cases = {
        {"mugcut default", "SAN7\\kaodata.s7", "p_kao", "SAN7\\p_kao.s7"},
        {"mugcut24 default", "SAN6\\kaodata.s6", "palette", "SAN6\\palette.s6"},
        {"drive and folders", "D:\\games\\kaodata.s7", "p_kao", "D:\\games\\p_kao.s7"},
        {"drive without a folder", "C:kaodata.s7", "p_kao", "C:p_kao.s7"},
        {"drive only", "C:", "p_kao", "C:p_kao"},
        {"no folder", "kaodata.s7", "p_kao", "p_kao.s7"},
        {"no dot", "dir\\kaodata", "p_kao", "dir\\p_kao"},
        {"dot only in a folder name", "my.dir\\kaodata", "p_kao", "my.dir\\p_kao"},
        {"extension keeps its case", "SAN7\\KAODATA.S7", "p_kao", "SAN7\\p_kao.S7"},
        {"last dot of the name", "dir\\x.tar.s7", "p_kao", "dir\\p_kao.s7"},
        {"name is only a dot", "dir\\kaodata.", "p_kao", "dir\\p_kao."},
        {"name is only an extension", "dir\\.s7", "p_kao", "dir\\p_kao.s7"},
        {"path ends in a separator", "SAN7\\", "p_kao", "SAN7\\p_kao"},
        {"forward slashes", "a/b/kaodata.s7", "p_kao", "a/b/p_kao.s7"},
        {"mixed separators", "a\\b/c\\kaodata.s7", "p_kao", "a\\b/c\\p_kao.s7"},
        {"slash last", "a\\b/kaodata.s7", "p_kao", "a\\b/p_kao.s7"},
        {"root folder", "\\kaodata.s7", "p_kao", "\\p_kao.s7"},
        {"network share", "\\\\server\\share\\kaodata.s7", "p_kao", "\\\\server\\share\\p_kao.s7"},
        {"empty path", "", "p_kao", "p_kao"},
        // ソ (83 5C) and 表 (95 5C) end in the byte of a backslash.
        {"folder name ending in 5C", "\x83\x5c\\kaodata.s7", "p_kao", "\x83\x5c\\p_kao.s7"},
        {"5C of a character is no separator", "\x83\x5ckaodata.s7", "p_kao", "p_kao.s7"},
        {"5C before the dot", "\x95\x5c.s7", "p_kao", "p_kao.s7"},
        {"5C of a character in a folder", "dir\\\x95\x5c.s7", "p_kao", "dir\\p_kao.s7"},
        {"5C of a character in the extension", "dir\\kaodata.\x83\x5c", "p_kao",
         "dir\\p_kao.\x83\x5c"},
        {"drive then a character ending in 5C", "C:\x83\x5ckaodata.s7", "p_kao", "C:p_kao.s7"},
        {"drive then a folder ending in 5C", "C:\x83\x5c\\kaodata.s7", "p_kao",
         "C:\x83\x5c\\p_kao.s7"},
        // 83 83 is one character, so the 5C after it stands alone.
        {"5C after a whole character", "\x83\x83\\kaodata.s7", "p_kao", "\x83\x83\\p_kao.s7"},
        // A slash is never the second byte of a character.
        {"slash after a lead byte", "\x83/kaodata.s7", "p_kao", "\x83/p_kao.s7"},
        {"lead byte at the end", "dir\\kaodata\x83", "p_kao", "dir\\p_kao"},
        // Half-width katakana are single bytes: the 5C after them is a separator.
        {"half-width katakana", "\xb1\\kaodata.s7", "p_kao", "\xb1\\p_kao.s7"},
    };
    for (const palette_path_case& c : cases) {
        // Every row reads the path as CP932.
        EXPECT_EQ(palette_path_for(c.archive_path, c.base_name, name_encoding::cp932),
                  c.palette_path)
            << c.what;
    }
}

struct split_case {
    std::string path;
    path_pieces pieces;
};

TEST(SplitPath, GivesDriveDirectoryNameAndExtensionInCp932) {
    // E.g. C:kaodata.s7 has drive C:, no directory, name kaodata and extension .s7;
    // my.dir\x.tar.s7 keeps its first dot in the directory and its second in the name.
    const std::vector<split_case> cases = {
        {"D:\\games\\kaodata.s7", {"D:", "\\games\\", "kaodata", ".s7"}},
        {"C:kaodata.s7", {"C:", "", "kaodata", ".s7"}},
        {"my.dir\\x.tar.s7", {"", "my.dir\\", "x.tar", ".s7"}},
        {"a/b\\kaodata", {"", "a/b\\", "kaodata", ""}},
        {"\x83\x5ckaodata.s7", {"", "", "\x83\x5ckaodata", ".s7"}},
        {"C:\x83\x5c\\\x95\x5c.\x83\x5c", {"C:", "\x83\x5c\\", "\x95\x5c", ".\x83\x5c"}},
        {"", {"", "", "", ""}},
    };
    for (const split_case& c : cases) {
        const path_pieces pieces = split_path(c.path, name_encoding::cp932);
        EXPECT_EQ(pieces.drive, c.pieces.drive) << c.path;
        EXPECT_EQ(pieces.directory, c.pieces.directory) << c.path;
        EXPECT_EQ(pieces.name, c.pieces.name) << c.path;
        EXPECT_EQ(pieces.extension, c.pieces.extension) << c.path;
        // The pieces joined must give the path back, so no byte is lost or doubled.
        EXPECT_EQ(pieces.drive + pieces.directory + pieces.name + pieces.extension, c.path);
    }
}

TEST(PalettePathFor, EveryBackslashSeparatesInUtf8) {
    // Folder names whose last UTF-8 byte CP932 would take for the lead byte of
    // a character with the backslash after it.
    const std::vector<std::string> folders = {
        utf8(u8"顔"),     utf8(u8"あ"),   utf8(u8"日本語"), utf8(u8"三国志"),
        utf8(u8"テスト"), utf8(u8"保存"), utf8(u8"元"),
    };
    for (const std::string& folder : folders) {
        const std::string archive = folder + "\\kaodata.s7";
        EXPECT_EQ(palette_path_for(archive, "p_kao", name_encoding::utf8), folder + "\\p_kao.s7")
            << archive;
        const std::string nested = "G\\" + folder + "\\kaodata.s7";
        EXPECT_EQ(palette_path_for(nested, "p_kao", name_encoding::utf8),
                  "G\\" + folder + "\\p_kao.s7")
            << nested;
        const std::string slashed = "G/" + folder + "/kaodata.s7";
        EXPECT_EQ(palette_path_for(slashed, "p_kao", name_encoding::utf8),
                  "G/" + folder + "/p_kao.s7")
            << slashed;
        // Read by CP932 rules, the same bytes hide the backslash after the
        // folder name: the reason the split follows the file system.
        EXPECT_NE(palette_path_for(archive, "p_kao", name_encoding::cp932), folder + "\\p_kao.s7")
            << archive;
    }
}

struct encoding_split_case {
    const char* what;
    std::string path;
    path_pieces utf8_pieces;
    path_pieces cp932_pieces;
};

TEST(SplitPath, ReadsThePathInTheGivenEncoding) {
    const std::string face = utf8(u8"顔"); // E9 A1 94
    // In CP932 the 94 ending the face takes the following 5C as its second byte, so folder and
    // name merge. In UTF-8, dir\kaodata followed by a dot and 83 5C ends in a separator, so all of
    // it is directory and name and extension are empty.
    const std::vector<encoding_split_case> cases = {
        {"UTF-8 folder",
         face + "\\kaodata.s7",
         {"", face + "\\", "kaodata", ".s7"},
         {"", "", face + "\\kaodata", ".s7"}},
        {"UTF-8 folder in a folder",
         "G\\" + face + "\\kaodata.s7",
         {"", "G\\" + face + "\\", "kaodata", ".s7"},
         {"", "G\\", face + "\\kaodata", ".s7"}},
        {"UTF-8 folder after a drive",
         "C:" + face + "\\kaodata.s7",
         {"C:", face + "\\", "kaodata", ".s7"},
         {"C:", "", face + "\\kaodata", ".s7"}},
        {"UTF-8 name with an extension",
         "G\\" + face + ".s7",
         {"", "G\\", face, ".s7"},
         {"", "G\\", face, ".s7"}},
        {"UTF-8 folder with a dot",
         utf8(u8"日本語.d\\") + face,
         {"", utf8(u8"日本語.d\\"), face, ""},
         {"", utf8(u8"日本語.d\\"), face, ""}},
        // ソ (83 5C) and 表 (95 5C) of CP932: their 5C is part of the character
        // in CP932, and a separator in UTF-8, where 83 and 95 begin nothing.
        {"CP932 ソ then a name",
         "\x83\x5ckaodata.s7",
         {"", "\x83\x5c", "kaodata", ".s7"},
         {"", "", "\x83\x5ckaodata", ".s7"}},
        {"CP932 ソ as a folder",
         "\x83\x5c\\kaodata.s7",
         {"", "\x83\x5c\\", "kaodata", ".s7"},
         {"", "\x83\x5c\\", "kaodata", ".s7"}},
        {"CP932 表 as a name",
         "dir\\\x95\x5c.s7",
         {"", "dir\\\x95\x5c", "", ".s7"},
         {"", "dir\\", "\x95\x5c", ".s7"}},
        {"CP932 ソ in the extension",
         "dir\\kaodata.\x83\x5c",
         {"", "dir\\kaodata.\x83\x5c", "", ""},
         {"", "dir\\", "kaodata", ".\x83\x5c"}},
        {"plain ASCII",
         "D:\\games/kaodata.s7",
         {"D:", "\\games/", "kaodata", ".s7"},
         {"D:", "\\games/", "kaodata", ".s7"}},
    };
    for (const encoding_split_case& c : cases) {
        // Each case runs under both encodings and must rebuild the path either way.
        for (const name_encoding encoding : {name_encoding::utf8, name_encoding::cp932}) {
            const path_pieces& expected =
                encoding == name_encoding::utf8 ? c.utf8_pieces : c.cp932_pieces;
            const char* in = encoding == name_encoding::utf8 ? " in UTF-8" : " in CP932";
            const path_pieces pieces = split_path(c.path, encoding);
            EXPECT_EQ(pieces.drive, expected.drive) << c.what << in;
            EXPECT_EQ(pieces.directory, expected.directory) << c.what << in;
            EXPECT_EQ(pieces.name, expected.name) << c.what << in;
            EXPECT_EQ(pieces.extension, expected.extension) << c.what << in;
            EXPECT_EQ(pieces.drive + pieces.directory + pieces.name + pieces.extension, c.path)
                << c.what << in;
        }
    }
}

} // namespace
