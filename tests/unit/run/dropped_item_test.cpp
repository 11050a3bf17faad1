/*
 * Tests look_at_dropped_item, which sorts a dropped path into archive, game folder, bitmap folder,
 * other or missing, finds the game it belongs to and the work folder it sits in, and the helpers
 * that build answers beside that work folder. The file system is faked by queries over fixed sets
 * of folders and files, so each kind follows only from those sets and the game table.
 */
#include "dropped_item.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using platform::name_encoding;

// Each entry gives a game folder, its archive's file name and its bitmap folder name, as the
// beside helpers below join them.
const game_places games[] = {
    {"SAN7", "kaodata.s7", "KAO_BMP"},
    {"SAN6", "kaodata.s6", "KAO_S6_24BMP"},
};

// A file system of the given folders and files, nothing else.
item_queries queries_of(std::set<std::string> folders, std::set<std::string> files) {
    // The three predicates answer is-folder, is-file and exists; the lambdas copy the sets, so the
    // queries stay valid after the arguments are gone.
    return {
        [folders](const std::string& path) { return folders.count(path) > 0; },
        [files](const std::string& path) { return files.count(path) > 0; },
        [folders, files](const std::string& path) {
            return folders.count(path) > 0 || files.count(path) > 0;
        },
    };
}

// Paths match as exact strings, so a folder looked up with and without a trailing separator is
// listed both ways; D:\work\kaodata.s7 is in neither set, giving the missing case.
const item_queries work =
    queries_of({"D:\\work\\SAN7", "D:\\work\\SAN7\\", "D:\\work\\KAO_BMP", "D:\\work\\san6", "D:\\",
                "D:\\work\\my faces", "SAN7", "KAO_BMP", ".", "D:\\work\\\x83\x5c"},
               {"D:\\work\\SAN7\\kaodata.s7", "D:\\work\\SAN7\\KAODATA.S7X",
                "D:\\backup\\kaodata.s7", "D:\\work\\KAO_BMP\\kao005.bmp", "kaodata.s6",
                "SAN7\\kaodata.s7", "D:\\work\\SAN7\\P_KAO.S7"});

struct drop_case {
    const char* what;
    std::string path;
    dropped_kind kind;
    const char* game_folder; // of the game found, nullptr for none
    std::string work_folder;
};

TEST(LookAtDroppedItem, TakesEachPathByWhatItNames) {
    // The work folder is the parent of the game or bitmap folder, or of the archive's folder,
    // ending in a separator; relative paths give an empty one, "." gives .\..\, other files give
    // their own folder. Game folders match in any case, archives by extension alone, and any other
    // folder is a bitmap folder with no game.
    const std::vector<drop_case> cases = {
        {"archive in its game folder", "D:\\work\\SAN7\\kaodata.s7", dropped_kind::archive, "SAN7",
         "D:\\work\\"},
        {"archive elsewhere", "D:\\backup\\kaodata.s7", dropped_kind::archive, "SAN7",
         "D:\\backup\\"},
        {"any name with the extension", "D:\\work\\SAN7\\P_KAO.S7", dropped_kind::archive, "SAN7",
         "D:\\work\\"},
        {"relative archive", "SAN7\\kaodata.s7", dropped_kind::archive, "SAN7", ""},
        {"archive in the current folder", "kaodata.s6", dropped_kind::archive, "SAN6", ""},
        {"game folder", "D:\\work\\SAN7", dropped_kind::game_folder, "SAN7", "D:\\work\\"},
        {"game folder with a separator", "D:\\work\\SAN7\\", dropped_kind::game_folder, "SAN7",
         "D:\\work\\"},
        {"game folder in another case", "D:\\work\\san6", dropped_kind::game_folder, "SAN6",
         "D:\\work\\"},
        {"relative game folder", "SAN7", dropped_kind::game_folder, "SAN7", ""},
        {"bitmap folder", "D:\\work\\KAO_BMP", dropped_kind::bitmap_folder, "SAN7", "D:\\work\\"},
        {"relative bitmap folder", "KAO_BMP", dropped_kind::bitmap_folder, "SAN7", ""},
        {"folder of another name", "D:\\work\\my faces", dropped_kind::bitmap_folder, nullptr,
         "D:\\work\\"},
        {"folder ending in a 5C second byte", "D:\\work\\\x83\x5c", dropped_kind::bitmap_folder,
         nullptr, "D:\\work\\"},
        {"root", "D:\\", dropped_kind::bitmap_folder, nullptr, "D:\\"},
        {"current folder", ".", dropped_kind::bitmap_folder, nullptr, ".\\..\\"},
        {"a face bitmap", "D:\\work\\KAO_BMP\\kao005.bmp", dropped_kind::other, nullptr,
         "D:\\work\\KAO_BMP\\"},
        {"another extension", "D:\\work\\SAN7\\KAODATA.S7X", dropped_kind::other, nullptr,
         "D:\\work\\SAN7\\"},
        {"nothing there", "D:\\work\\kaodata.s7", dropped_kind::missing, nullptr, ""},
    };
    for (const drop_case& c : cases) {
        // true says the program reads an archive; CP932 decides which bytes separate.
        const dropped_item item =
            look_at_dropped_item(c.path, games, true, work, name_encoding::cp932);
        EXPECT_EQ(item.kind, c.kind) << c.what;
        if (c.game_folder == nullptr) {
            EXPECT_EQ(item.game, nullptr) << c.what;
        } else {
            ASSERT_NE(item.game, nullptr) << c.what;
            EXPECT_STREQ(item.game->game_folder, c.game_folder) << c.what;
        }
        EXPECT_EQ(item.work_folder, c.work_folder) << c.what;
    }
}

TEST(LookAtDroppedItem, TakesOnlyTheProgramsOwnGame) {
    // Only the first game, as a program handling one game passes it.
    const std::span<const game_places> san7_only(games, 1);
    EXPECT_EQ(look_at_dropped_item("kaodata.s6", san7_only, true, work, name_encoding::cp932).kind,
              dropped_kind::other);
    // The other game's folder is never a folder for the faces.
    EXPECT_EQ(
        look_at_dropped_item("D:\\work\\san6", san7_only, true, work, name_encoding::cp932).kind,
        dropped_kind::other);
}

TEST(LookAtDroppedItem, AProgramWithoutArchiveTakesOnlyBitmapFolders) {
    const std::span<const game_places> san7_only(games, 1);
    const auto kind_of = [&](const std::string& path) {
        // Without an archive, game folders and archives become other, while an absent path is
        // still missing.
        return look_at_dropped_item(path, san7_only, false, work, name_encoding::cp932).kind;
    };
    EXPECT_EQ(kind_of("D:\\work\\KAO_BMP"), dropped_kind::bitmap_folder);
    EXPECT_EQ(kind_of("D:\\work\\SAN7"), dropped_kind::other);
    EXPECT_EQ(kind_of("D:\\work\\SAN7\\kaodata.s7"), dropped_kind::other);
    EXPECT_EQ(kind_of("D:\\nothing"), dropped_kind::missing);
}

TEST(LookAtDroppedItem, ReadsPosixPathsInUtf8) {
    const item_queries posix =
        queries_of({"/home/p/\xe9\xa1\x94 \xe3\x82\xbd/KAO_BMP"}, {"/home/p/SAN7/kaodata.s7"});
    const dropped_item folder = look_at_dropped_item("/home/p/\xe9\xa1\x94 \xe3\x82\xbd/KAO_BMP",
                                                     games, true, posix, name_encoding::utf8);
    EXPECT_EQ(folder.kind, dropped_kind::bitmap_folder);
    // The UTF-8 bytes and the space pass through untouched, and the / separator is kept.
    EXPECT_EQ(folder.work_folder, "/home/p/\xe9\xa1\x94 \xe3\x82\xbd/");
    const dropped_item archive =
        look_at_dropped_item("/home/p/SAN7/kaodata.s7", games, true, posix, name_encoding::utf8);
    // The separator added between game folder and archive is a backslash even on a POSIX path.
    EXPECT_EQ(archive_beside(archive, games[0]), "/home/p/SAN7\\kaodata.s7");
    EXPECT_EQ(bitmap_folder_beside(archive, games[0]), "/home/p/KAO_BMP");
}

TEST(AnswersBeside, LieInTheWorkFolder) {
    const dropped_item item =
        look_at_dropped_item("D:\\work\\KAO_BMP", games, true, work, name_encoding::cp932);
    EXPECT_EQ(archive_beside(item, games[0]), "D:\\work\\SAN7\\kaodata.s7");
    EXPECT_EQ(bitmap_folder_beside(item, games[1]), "D:\\work\\KAO_S6_24BMP");
    // A backslash is added only when the folder lacks one, so it is never doubled.
    EXPECT_EQ(archive_in_game_folder("D:\\work\\SAN7\\", games[0], name_encoding::cp932),
              "D:\\work\\SAN7\\kaodata.s7");
    EXPECT_EQ(archive_in_game_folder("SAN6", games[1], name_encoding::cp932), "SAN6\\kaodata.s6");
}

} // namespace
