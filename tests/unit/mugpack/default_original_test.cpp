/*
 * Checks how choose_default_original picks between two game entries. It decides from what a work
 * folder holds: whether each entry's archive exists, the newest face picture in its bitmap folder,
 * and whether a picture was saved after the folder's page. fake_folder stands in for the disk. It
 * keeps a map from path to modification time and hands out the three query callbacks that
 * choose_default_original calls. Each case builds a fresh fake_folder and compares the chosen
 * archive path. is_face_picture_name, which decides which files count as pictures, is tested at
 * the end.
 */
#include "default_original.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Each entry holds the archive path, the bitmap folder, and the page inside that folder, in that
// order.
const original_default san6{"SAN6\\kaodata.s6", "KAO_S6_24BMP", "KAO_S6_24BMP\\kao_s6bmp.html"};
const original_default san7{"SAN7\\kaodata.s7", "KAO_BMP", "KAO_BMP\\kao_bmp.html"};
// Order matters: the cases expect the first entry, san6, to win every tie, and also when neither
// archive exists.
const std::vector<original_default> both_games = {san6, san7};

// A work folder: the files that exist, each with its modification time, or
// none when its time cannot be read.
struct fake_folder {
    // A path that is present with std::nullopt exists but has no readable time. The time query
    // gives std::nullopt for an absent path too.
    std::map<std::string, std::optional<std::int64_t>> files;

    // The callbacks capture this, so the fake_folder must outlive the returned queries; each test
    // keeps it alive across the call.
    default_original_queries queries() const {
        return {
            [this](const std::string& path) { return files.contains(path); },
            [this](const std::string& folder) {
                std::vector<std::string> names;
                for (const auto& [path, time] : files) {
                    // The prefix includes the backslash, so "KAO_BMP" does not match a sibling
                    // such as "KAO_BMPX". Names deeper than one level come back with their inner
                    // backslashes.
                    if (path.starts_with(folder + "\\")) {
                        names.push_back(path.substr(folder.size() + 1));
                    }
                }
                return names;
            },
            [this](const std::string& path) {
                const auto file = files.find(path);
                return file == files.end() ? std::nullopt : file->second;
            },
        };
    }
};

struct choice_case {
    const char* what;
    std::map<std::string, std::optional<std::int64_t>> files;
    const char* chosen;
};

// Archive presence decides first: an entry without its archive loses even with newer pictures.
// Among entries with archives, the newest face picture wins. For example, 50 in san6's folder
// against 51 in san7's picks san7.
TEST(ChooseDefaultOriginal, TakesTheGameWhoseFacesWereSavedLast) {
    const choice_case cases[] = {
        {"no archive: 三国志6's", {{"KAO_BMP\\kao000.bmp", 9}}, "SAN6\\kaodata.s6"},
        {"only 三国志7's archive", {{"SAN7\\kaodata.s7", 1}}, "SAN7\\kaodata.s7"},
        {"only 三国志6's archive, 三国志7's faces newer",
         {{"SAN6\\kaodata.s6", 1}, {"KAO_BMP\\kao000.bmp", 9}, {"KAO_S6_24BMP\\kao000.bmp", 2}},
         "SAN6\\kaodata.s6"},
        {"both archives, no bitmap folder",
         {{"SAN6\\kaodata.s6", 1}, {"SAN7\\kaodata.s7", 5}},
         "SAN6\\kaodata.s6"},
        {"both archives, only 三国志7's folder",
         {{"SAN6\\kaodata.s6", 1}, {"SAN7\\kaodata.s7", 1}, {"KAO_BMP\\kao000.bmp", 3}},
         "SAN7\\kaodata.s7"},
        {"both, 三国志7's face saved last",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_S6_24BMP\\kao000.bmp", 50},
          {"KAO_S6_24BMP\\kao001.bmp", 40},
          {"KAO_BMP\\kao000.bmp", 10},
          {"KAO_BMP\\kao677.bmp", 51}},
         "SAN7\\kaodata.s7"},
        {"both, 三国志6's face saved last",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_S6_24BMP\\kao001.bmp", 52},
          {"KAO_BMP\\kao677.bmp", 51}},
         "SAN6\\kaodata.s6"},
        {"a tie goes to 三国志6",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_S6_24BMP\\kao001.bmp", 51},
          {"KAO_BMP\\kao677.bmp", 51}},
         "SAN6\\kaodata.s6"},
        {"a PNG counts, in any letter case",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_S6_24BMP\\kao001.bmp", 20},
          {"KAO_BMP\\KAO005.PNG", 30}},
         "SAN7\\kaodata.s7"},
        {"files that are not face pictures do not count",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_S6_24BMP\\kao001.bmp", 20},
          {"KAO_BMP\\kaodata.s7", 90},
          {"KAO_BMP\\kao_changes.html", 90},
          {"KAO_BMP\\san7_kao_palette.gpl", 90},
          {"KAO_BMP\\kao0001.bmp", 90},
          {"KAO_BMP\\kao001.jpg", 90},
          {"KAO_BMP\\notes.txt", 90}},
         "SAN6\\kaodata.s6"},
        {"a picture whose time cannot be read does not count",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_S6_24BMP\\kao001.bmp", 20},
          {"KAO_BMP\\kao001.bmp", std::nullopt}},
         "SAN6\\kaodata.s6"},
    };
    // Each case gets its own folder, and the case's description is printed on failure.
    for (const choice_case& c : cases) {
        const fake_folder folder{c.files};
        EXPECT_STREQ(choose_default_original(both_games, folder.queries()), c.chosen) << c.what;
    }
}

// A page newer than a folder's pictures marks its cut. A picture strictly newer than the page is a
// repaint, and a repaint outranks any later picture that is not one. In the first case, san7's png
// at 20 is after its page at 11. san6's pictures at 30 are before its page at 31. So san7 is
// chosen even though san6 saved last. With no repaint on either side, the choice falls back to the
// newest picture.
TEST(ChooseDefaultOriginal, TakesTheGameRepaintedAfterItsCut) {
    const choice_case cases[] = {
        {"三国志6 cut only to look after a repaint of 三国志7",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_BMP\\kao000.bmp", 10},
          {"KAO_BMP\\kao_bmp.html", 11},
          {"KAO_BMP\\kao005.png", 20},
          {"KAO_S6_24BMP\\kao000.bmp", 30},
          {"KAO_S6_24BMP\\kao001.bmp", 30},
          {"KAO_S6_24BMP\\kao_s6bmp.html", 31}},
         "SAN7\\kaodata.s7"},
        {"both repainted: the later repaint",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_BMP\\kao_bmp.html", 10},
          {"KAO_BMP\\kao005.png", 40},
          {"KAO_S6_24BMP\\kao_s6bmp.html", 30},
          {"KAO_S6_24BMP\\kao001.bmp", 35}},
         "SAN7\\kaodata.s7"},
        {"both repainted at one time: 三国志6",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_BMP\\kao_bmp.html", 10},
          {"KAO_BMP\\kao005.png", 40},
          {"KAO_S6_24BMP\\kao_s6bmp.html", 30},
          {"KAO_S6_24BMP\\kao001.bmp", 40}},
         "SAN6\\kaodata.s6"},
        {"neither repainted since its cut: the picture saved last, as without pages",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_BMP\\kao000.bmp", 10},
          {"KAO_BMP\\kao_bmp.html", 11},
          {"KAO_S6_24BMP\\kao000.bmp", 30},
          {"KAO_S6_24BMP\\kao_s6bmp.html", 31}},
         "SAN6\\kaodata.s6"},
        {"a picture of the page's own time is no repaint",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_BMP\\kao000.bmp", 20},
          {"KAO_BMP\\kao_bmp.html", 20},
          {"KAO_S6_24BMP\\kao000.bmp", 25},
          {"KAO_S6_24BMP\\kao_s6bmp.html", 30}},
         "SAN6\\kaodata.s6"},
        {"a folder without its page tells no repaint",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_BMP\\kao000.bmp", 50},
          {"KAO_S6_24BMP\\kao_s6bmp.html", 10},
          {"KAO_S6_24BMP\\kao001.png", 20}},
         "SAN6\\kaodata.s6"},
        {"a page whose time cannot be read tells no repaint",
         {{"SAN6\\kaodata.s6", 1},
          {"SAN7\\kaodata.s7", 1},
          {"KAO_BMP\\kao_bmp.html", std::nullopt},
          {"KAO_BMP\\kao000.bmp", 50},
          {"KAO_S6_24BMP\\kao_s6bmp.html", 10},
          {"KAO_S6_24BMP\\kao001.png", 20}},
         "SAN6\\kaodata.s6"},
    };
    for (const choice_case& c : cases) {
        const fake_folder folder{c.files};
        EXPECT_STREQ(choose_default_original(both_games, folder.queries()), c.chosen) << c.what;
    }
}

// The tail after "kao" may hold at most three characters and no dot, and the extension is only bmp
// or png, in any case.
TEST(IsFacePictureName, TakesBitmapsAndPngsNamedLikeFaces) {
    for (const char* name : {"kao000.bmp", "KAO677.BMP", "kao.png", "kao12.PNG", "Kao_a.Png"}) {
        EXPECT_TRUE(is_face_picture_name(name)) << name;
    }
    for (const char* name :
         {"kao0000.png", "kao.d.png", "kao000.jpg", "kao000.png.txt", "face.png", "png"}) {
        EXPECT_FALSE(is_face_picture_name(name)) << name;
    }
}

} // namespace
