/*
 * Tests game_of_archive, which picks one game's settings from a list by the ending of an archive
 * path. The ending ".s7" is matched at the very end of the path in either case, and also after a
 * CP932 double-byte character. The other listed paths go to games[1], whose ending is empty, and
 * with games[1] as the only game a .s7 path also goes to it.
 */
#include "game_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const game_settings games[] = {
    {.archive_ending = ".s7", .default_folder = "A", .archive_name = "a.s7"},
    {.archive_ending = "", .default_folder = "B", .archive_name = "b.s6"},
};

TEST(GameOfArchive, TheEndingOfThePathChoosesTheGame) {
    struct path_case {
        const char* path;
        const game_settings* game;
    };
    // A trailing space, an extra letter, a dot inside a folder name, a missing dot or an empty
    // path does not match ".s7".
    const path_case cases[] = {
        {"SAN7\\kaodata.s7", &games[0]},
        {"SAN7\\KAODATA.S7", &games[0]},
        {"kaodata.S7", &games[0]},
        {"D:\\games\\other.s7", &games[0]},
        {".s7", &games[0]},
        {"SAN6\\kaodata.s6", &games[1]},
        {"SAN6\\kaodata.s7x", &games[1]},
        {"SAN6\\kaodata.s7 ", &games[1]},
        {"save.s7\\kaodata", &games[1]},
        {"save.s7\\", &games[1]},
        {"kaodata.7", &games[1]},
        {"s7", &games[1]},
        {"", &games[1]},
        // A double-byte character whose second byte is 's' (CP932 0x83 0x73)
        // leaves the dot and the 7 standing alone.
        {"\x83\x73.s7", &games[0]},
        {"kaodata\x83\x73"
         "7",
         &games[1]},
    };
    for (const path_case& c : cases) {
        EXPECT_EQ(&game_of_archive(games, c.path), c.game) << c.path;
    }
}

TEST(GameOfArchive, OneGameTakesEveryPath) {
    EXPECT_EQ(&game_of_archive({games + 1, 1}, "SAN7\\kaodata.s7"), &games[1]);
}

} // namespace
