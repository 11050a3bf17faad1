/*
 * Tests the face file name rules and the folder listings built on them. The name predicates come
 * first: is_face_bitmap_name, is_other_face_image_name, the UTF-8 character count,
 * comes_before_in_listing, and near_face_name. The FaceBitmapFolder fixture then creates a real,
 * uniquely named temporary directory, fills it with files and modification times, and calls
 * list_face_bitmaps, list_face_pictures and list_index_faces. Those calls check the names kept,
 * the total match count, and the unused, repaint and missing entries they report. Each listing
 * test depends only on file names, kinds and times.
 */
#include "face_bitmap_listing.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct name_case {
    std::string name;
    bool matches;
};

// The rule is "kao" in any case, then zero to three characters that are not dots, then ".bmp" in
// any case ending the name. Spaces, underscores and letters count as characters, so "kao 1.bmp"
// matches but "kao1..bmp" does not.
TEST(IsFaceBitmapName, KaoThenUpToThreeCharactersThenBmp) {
    const std::vector<name_case> cases = {
        {"kao.bmp", true},
        {"kao7.bmp", true},
        {"kao12.bmp", true},
        {"kao677.bmp", true},
        {"kao999.bmp", true},
        {"KAO001.BMP", true},
        {"Kao001.Bmp", true},
        {"kAO001.bMP", true},
        {"kaoabc.bmp", true},
        {"kao 1.bmp", true},
        {"kao_.bmp", true},
        {"kao0001.bmp", false},
        {"kao001.bmp.bak", false},
        {"kao001.bmpx", false},
        {"kao.bmp.bmp", false},
        {"kao.1.bmp", false},
        {"kao1..bmp", false},
        {"kao...bmp", false},
        {"ka001.bmp", false},
        {"xkao001.bmp", false},
        {"kao001bmp", false},
        {"kao001.bm", false},
        {"kao1.bm", false},
        {"kao001.dib", false},
        {"kao", false},
        {"kaobmp", false},
        {".bmp", false},
        {"", false},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(is_face_bitmap_name(c.name), c.matches) << c.name;
    }
}

// jpg, jpeg, gif, tif, tiff and webp count in any case. bmp and png never do, and neither do near
// spellings such as jpe.
TEST(IsOtherFaceImageName, KaoThenUpToThreeCharactersThenAnotherImageExtension) {
    const std::vector<name_case> cases = {
        // A PNG is a picture that is read.
        {"kao020.png", false},     {"KAO020.PNG", false},     {"kao020.JPG", true},
        {"kao.jpg", true},         {"kao1.Jpeg", true},       {"kao12.gif", true},
        {"kao677.tif", true},      {"kao677.TIFF", true},     {"kaoabc.webp", true},
        {"kao020.bmp", false},     {"kao0001.jpg", false},    {"kao.1.jpg", false},
        {"kao020.bmp.jpg", false}, {"kao020.jpg.bmp", false}, {"kao020.jpgx", false},
        {"kao020.jpe", false},     {"kao020.ico", false},     {"kao_changes.html", false},
        {"face020.jpg", false},    {".jpg", false},           {"", false},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(is_other_face_image_name(c.name), c.matches) << c.name;
    }
}

#ifndef _WIN32
// POSIX file names are UTF-8: a character of several bytes counts once, and
// a byte that begins no valid character counts as one.
TEST(IsFaceBitmapName, CountsUtf8CharactersNotBytes) {
    const std::string face = "\xe9\xa1\x94"; // U+9854
    // Valid sequences count once: a four-byte one alone still matches. Invalid ones count byte by
    // byte. So two overlong pairs are four characters, one too many. A three-byte surrogate form
    // or a four-byte form beyond the Unicode range, with anything else, also reaches four.
    const std::vector<name_case> cases = {
        {"kao" + face + ".bmp", true},
        {"kao" + face + face + face + ".bmp", true},
        {"kao1" + face + "2.bmp", true},
        {"kao" + face + face + face + face + ".bmp", false},
        {"kao12" + face + "3.bmp", false},
        // A byte that begins no valid character is a character of its own.
        {"kao\x80\x80\x80\x80\x80.bmp", false},
        {"kao\x80\x80\x80.bmp", true},
        {"kao\x80\x80\x80\x80.bmp", false},
        {"kao\xe9\xa1.bmp", true},
        {"kao\xe9\xa1\xe9\xa1.bmp", false},
        {"kao\xc0\xaf.bmp", true},
        {"kao\xc0\xaf\xc0\xaf.bmp", false},
        {"kao\xed\xa0\x80\x31.bmp", false},
        {"kao\xf4\x90\x80\x80.bmp", false},
        {"kao\xf0\x9f\x98\x80.bmp", true},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(is_face_bitmap_name(c.name), c.matches) << c.name;
    }
}
#endif

struct order_case {
    const char* what;
    std::string first;
    std::string second;
};

// Both sides are folded to upper case and then compared as unsigned bytes. '.' (0x2E) precedes '0'
// (0x30), so "kao1.bmp" comes before "kao10.bmp". Folding turns 'a' (0x61) into 'A' (0x41), which
// is below '_' (0x5F). A name that is a prefix of another comes first.
TEST(ComesBeforeInListing, ByteOrderAfterFoldingToUpperCase) {
    const std::vector<order_case> cases = {
        {"digits", "kao001.bmp", "kao002.bmp"},
        {"a dot before a digit", "kao1.bmp", "kao10.bmp"},
        {"no number before numbers", "kao.bmp", "kao0.bmp"},
        {"byte order, not number order", "kao10.bmp", "kao2.bmp"},
        {"digits before letters", "kao9.bmp", "kaoA.bmp"},
        {"upper case letter before underscore", "kaoA.bmp", "kao_.bmp"},
        {"lower case letter folded before underscore", "kaoa.bmp", "kao_.bmp"},
        {"case ignored while the letters differ", "kao001.bmp", "KAO002.BMP"},
        {"case ignored in later letters", "kaoa.bmp", "KAOB.bmp"},
        {"bytes above 0x7F after ASCII", "kaoz.bmp", "kao\xe9\xa1\x94.bmp"},
        {"a shorter name first", "kao1.bmp", "kao1.bmp.bak"},
    };
    // Checking both directions proves the order is strict, not merely true one way.
    for (const order_case& c : cases) {
        EXPECT_TRUE(comes_before_in_listing(c.first, c.second)) << c.what;
        EXPECT_FALSE(comes_before_in_listing(c.second, c.first)) << c.what;
    }
}

// When folding leaves two names equal, exactly one direction must hold and no name precedes
// itself. The raw bytes break the tie, so the order stays total and a sort gives one result.
TEST(ComesBeforeInListing, NamesEqualAfterFoldingKeepAFixedOrder) {
    const std::vector<std::vector<std::string>> groups = {
        {"KAO001.BMP", "kao001.bmp", "Kao001.Bmp"},
        {"kaoA.bmp", "kaoa.bmp"},
    };
    for (const std::vector<std::string>& names : groups) {
        for (const std::string& left : names) {
            EXPECT_FALSE(comes_before_in_listing(left, left)) << left;
            for (const std::string& right : names) {
                if (left != right) {
                    EXPECT_NE(comes_before_in_listing(left, right),
                              comes_before_in_listing(right, left))
                        << left << " / " << right;
                }
            }
        }
    }
    // The upper case name, the smaller byte, comes first.
    EXPECT_TRUE(comes_before_in_listing("KAO001.BMP", "kao001.bmp"));
    // Folding still decides before the tie-break does.
    EXPECT_TRUE(comes_before_in_listing("kao001.bmp", "KAO002.BMP"));
}

// The result is the name to give, or an empty string when the leading number has more than three
// digits. It is std::nullopt for a name that is already a face name, has no digit right after
// "kao", or does not end in bmp or png. The digits are padded to three and "kao" is lowercased,
// and the final extension keeps its case. So "kao7_old.png" gives "kao007.png" and
// "kao100.bmp.BMP" gives "kao100.BMP".
TEST(NearFaceName, NamesThatBeginLikeAFacesWithTheNameToGive) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"kao100 - \xe3\x82\xb3\xe3\x83\x94\xe3\x83\xbc.png", "kao100.png"},
        {"kao100 (2).bmp", "kao100.bmp"},
        {"kao100.png.png", "kao100.png"},
        {"kao100.bmp.BMP", "kao100.BMP"},
        {"KAO0005.BMP", "kao005.BMP"},
        {"kao0000.bmp", "kao000.bmp"},
        {"kao7_old.png", "kao007.png"},
        {"kao1000.bmp", ""},
        {"kao12345 copy.png", ""},
        // Face names, and names that begin like no face's or end like no picture's.
        {"kao100.bmp", std::nullopt},
        {"kao1.png", std::nullopt},
        {"kao 1.bmp", std::nullopt},
        {"kao_100.bmp", std::nullopt},
        {"kaodata.png", std::nullopt},
        {"kao100.bmp.bak", std::nullopt},
        {"kao100.bmp.partial", std::nullopt},
        {"kao100 (2).jpg", std::nullopt},
        {"face100.bmp", std::nullopt},
        {"kao", std::nullopt},
        {"kao1.bm", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, given] : cases) {
        EXPECT_EQ(near_face_name(name), given) << name;
    }
}

// A folder of the test's own in the temporary directory, removed afterwards.
class FaceBitmapFolder : public ::testing::Test {
  protected:
    // The loop retries until create_directory reports a new directory, so the test never shares or
    // removes a folder that already existed.
    void SetUp() override {
        std::random_device random;
        do {
            folder_ = std::filesystem::temp_directory_path() /
                      ("face_listing_" + std::to_string(random()));
        } while (!std::filesystem::create_directory(folder_));
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
    }

    void add_file(const std::string& name) {
        // The content is only two bytes. These tests rely on names, kinds and times, not on valid
        // pictures.
        std::ofstream(folder_ / name, std::ios::binary) << "BM";
    }

    // The file's modification time, in steps of a fixed size from a fixed
    // point: only their order counts.
    void set_time(const std::string& name, int steps) {
        using duration = std::filesystem::file_time_type::duration;
        // Multiplying in the duration's rep type rather than int keeps steps like 500 from
        // overflowing: 500 × 10000000 is above 2^31.
        std::filesystem::last_write_time(folder_ / name,
                                         std::filesystem::file_time_type() +
                                             duration(duration::rep{steps} * 10000000));
    }

    std::string folder_path() const {
        return folder_.string();
    }

    std::filesystem::path folder_;
};

// The expected list is in folded byte order. It leaves out a four-character tail, names with more
// after ".bmp", a directory whose name matches, and a match inside a subfolder.
TEST_F(FaceBitmapFolder, KeepsMatchingPlainFilesInListingOrder) {
    for (const char* name :
         {"kao002.bmp", "kao_.bmp", "KAO001.BMP", "kao.bmp", "kaoA.bmp", "kao10.bmp", "kao0001.bmp",
          "kao001.bmp.bak", "kao001.bmpx", "notes.txt", "kaodata.s7"}) {
        add_file(name);
    }
    std::filesystem::create_directory(folder_ / "kao005.bmp");
    std::filesystem::create_directory(folder_ / "other");
    add_file("other/kao006.bmp");

    const face_bitmap_list list = list_face_bitmaps(folder_path());
    const std::vector<std::string> expected = {"kao.bmp",   "KAO001.BMP", "kao002.bmp",
                                               "kao10.bmp", "kaoA.bmp",   "kao_.bmp"};
    EXPECT_EQ(list.names, expected);
    EXPECT_EQ(list.match_count, expected.size());
}

// list_face_bitmaps takes bitmaps alone: the png and jpg faces are neither listed nor counted.
TEST_F(FaceBitmapFolder, BitmapsAloneForMugpack) {
    for (const char* name : {"kao001.bmp", "kao002.png", "KAO000.JPG"}) {
        add_file(name);
    }
    const face_bitmap_list list = list_face_bitmaps(folder_path());
    EXPECT_EQ(list.names, std::vector<std::string>{"kao001.bmp"});
    EXPECT_EQ(list.match_count, 1u);
}

// The 678 is the number of names to keep, and numbers past it also bound which faces count. For
// kao001, the png at 200 beats the bmp at 100, and the loser goes to unused naming the winner. JPG
// and webp faces with no bmp or png for their number get an empty other name. The unused list
// follows listing order too. The directories named kao005.gif and kao006.png are ignored, and
// match_count counts kept faces only.
TEST_F(FaceBitmapFolder, PicturesAreBitmapsOrPngsOneForEachFace) {
    for (const char* name :
         {"kao001.bmp", "kao001.png", "KAO000.JPG", "kao2.webp", "kao0001.png", "kao001.bmp.png",
          "notes.png", "kao003.PNG", "kao1.bmp", "KAO004.Bmp", "kao004.png"}) {
        add_file(name);
    }
    std::filesystem::create_directory(folder_ / "kao005.gif");
    std::filesystem::create_directory(folder_ / "kao006.png");
    // kao001: the .png is newer; kao004: the .Bmp is; each face once.
    set_time("kao001.bmp", 100);
    set_time("kao001.png", 200);
    set_time("KAO004.Bmp", 300);
    set_time("kao004.png", 100);

    const face_picture_list list = list_face_pictures(folder_path(), 678);
    const std::vector<std::string> names = {"kao001.png", "kao003.PNG", "KAO004.Bmp", "kao1.bmp"};
    EXPECT_EQ(list.names, names);
    EXPECT_EQ(list.match_count, 4u);
    // Names that begin like a face's are named with the name to give them.
    const std::vector<std::pair<std::string, std::string>> unused = {
        {"KAO000.JPG", ""},           {"kao0001.png", "kao001.png"},
        {"kao001.bmp", "kao001.png"}, {"kao001.bmp.png", "kao001.png"},
        {"kao004.png", "KAO004.Bmp"}, {"kao2.webp", ""}};
    std::vector<std::pair<std::string, std::string>> found;
    for (const unused_picture& picture : list.unused) {
        found.emplace_back(picture.name, picture.other_name);
    }
    EXPECT_EQ(found, unused);
}

// list_index_faces keeps the bitmap as each face's name. A png at the same time as its bitmap or
// newer goes to png_repaints paired with that bitmap. An older png goes to unused with reason
// older. "kao1000.bmp" is near a face but gets no name to give, since its number has four digits.
TEST_F(FaceBitmapFolder, IndexFacesNameRepaintsAndNearMisses) {
    for (const char* name :
         {"kao000.bmp", "kao001.bmp", "kao001.png", "kao002.bmp", "KAO002.PNG", "kao003.bmp",
          "kao003.png", "kao009.png", "kao001 (2).bmp", "kao1000.bmp", "notes.bmp"}) {
        add_file(name);
    }
    // kao001: the PNG is newer; kao002: the same time, as mugpack24 takes the PNG;
    // kao003: the bitmap is newer.
    set_time("kao001.bmp", 100);
    set_time("kao001.png", 200);
    set_time("kao002.bmp", 300);
    set_time("KAO002.PNG", 300);
    set_time("kao003.bmp", 500);
    set_time("kao003.png", 400);

    const face_picture_list list = list_index_faces(folder_path(), 678);
    const std::vector<std::string> names = {"kao000.bmp", "kao001.bmp", "kao002.bmp", "kao003.bmp"};
    EXPECT_EQ(list.names, names);
    EXPECT_EQ(list.match_count, 4u);
    std::vector<std::pair<std::string, std::string>> found;
    for (const unused_picture& picture : list.png_repaints) {
        found.emplace_back(picture.name, picture.other_name);
    }
    const std::vector<std::pair<std::string, std::string>> repaints = {
        {"kao001.png", "kao001.bmp"}, {"KAO002.PNG", "kao002.bmp"}};
    EXPECT_EQ(found, repaints);
    found.clear();
    for (const unused_picture& picture : list.unused) {
        found.emplace_back(picture.name, picture.other_name);
    }
    // kao009.png has no bitmap: the count tells of it.
    const std::vector<std::pair<std::string, std::string>> unused = {
        {"kao001 (2).bmp", "kao001.bmp"}, {"kao003.png", "kao003.bmp"}, {"kao1000.bmp", ""}};
    EXPECT_EQ(found, unused);
    EXPECT_EQ(list.unused[0].reason, unused_reason::not_a_face_name);
    EXPECT_EQ(list.unused[1].reason, unused_reason::older);
}

// With a limit of 5, the numbered faces are 0 to 4, so 1 and 4 are missing. "kao.bmp" has no
// number, and "kao999.png" has one outside the range, so both are listed as unnumbered. All five
// face pictures still add to match_count.
TEST_F(FaceBitmapFolder, PicturesNameTheMissingAndUnnumberedFaces) {
    for (const char* name :
         {"kao000.bmp", "kao002.png", "KAO003.BMP", "kao.bmp", "kao999.png", "kao002 - copy.png"}) {
        add_file(name);
    }
    const face_picture_list list = list_face_pictures(folder_path(), 5);
    EXPECT_EQ(list.match_count, 5u);
    EXPECT_EQ(list.missing_numbers, (std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(list.unnumbered_names, (std::vector<std::string>{"kao.bmp", "kao999.png"}));
    ASSERT_EQ(list.unused.size(), 1u);
    EXPECT_EQ(list.unused[0].name, "kao002 - copy.png");
    EXPECT_EQ(list.unused[0].other_name, "kao002.png");
    EXPECT_EQ(list.unused[0].reason, unused_reason::not_a_face_name);
}

// At equal times the png wins, and the bitmap is reported as unused.
TEST_F(FaceBitmapFolder, PicturesOfOneTimeTakeThePng) {
    add_file("kao007.bmp");
    add_file("kao007.png");
    set_time("kao007.bmp", 500);
    set_time("kao007.png", 500);
    const face_picture_list list = list_face_pictures(folder_path(), 678);
    EXPECT_EQ(list.names, std::vector<std::string>{"kao007.png"});
    ASSERT_EQ(list.unused.size(), 1u);
    EXPECT_EQ(list.unused[0].name, "kao007.bmp");
}

// Ten faces come from eleven files, since kao003 has both kinds, and the count is per face, so 10.
// Only the first four faces by order are kept, with kao003 taking its newer png.
TEST_F(FaceBitmapFolder, PicturesKeepTheFirstFacesAndCountEveryFace) {
    for (int n = 0; n < 10; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, n % 2 == 0 ? "kao%03d.bmp" : "kao%03d.png", n);
        add_file(name);
    }
    add_file("kao003.bmp");
    set_time("kao003.bmp", 1);
    set_time("kao003.png", 2);
    const face_picture_list list = list_face_pictures(folder_path(), 4);
    const std::vector<std::string> names = {"kao000.bmp", "kao001.png", "kao002.bmp", "kao003.png"};
    EXPECT_EQ(list.names, names);
    EXPECT_EQ(list.match_count, 10u);
}

TEST(FacePictureNames, BmpOrPngOfAFaceName) {
    for (const char* name : {"kao001.bmp", "KAO001.PNG", "kao.png", "kao_1.Png"}) {
        EXPECT_TRUE(is_face_picture_name(name)) << name;
    }
    for (const char* name : {"kao0001.png", "kao001.jpg", "kao001.png.bak", "face001.png"}) {
        EXPECT_FALSE(is_face_picture_name(name)) << name;
    }
    // The stem is the name without its extension, folded to upper case.
    EXPECT_EQ(face_picture_stem("Kao01a.PNG"), "KAO01A");
    EXPECT_TRUE(has_png_extension("x.pNg"));
    // The extension needs its dot: a bare "png" has no extension.
    EXPECT_FALSE(has_png_extension("png"));
}

// Files are made from 699 down to 0, so creation order is the reverse of the listing order.
// Inserting each name at the front leaves all in ascending order for the comparison.
TEST_F(FaceBitmapFolder, KeepsTheFirst678NamesAndCountsEveryMatch) {
    std::vector<std::string> all;
    for (int n = 699; n >= 0; --n) {
        char name[16];
        std::snprintf(name, sizeof name, "kao%03d.bmp", n);
        add_file(name);
        all.insert(all.begin(), name);
    }
    const face_bitmap_list list = list_face_bitmaps(folder_path());
    EXPECT_EQ(list.match_count, 700u);
    const std::vector<std::string> kept(all.begin(), all.begin() + 678);
    EXPECT_EQ(list.names, kept);
}

// An empty folder, a path that does not exist and a regular file used as a folder all give zero
// matches and no names.
TEST_F(FaceBitmapFolder, EmptyAndMissingFoldersHaveNoMatch) {
    add_file("readme.txt");
    const std::vector<std::string> folders = {folder_path(), folder_path() + "/missing",
                                              folder_path() + "/readme.txt"};
    for (const std::string& folder : folders) {
        const face_bitmap_list list = list_face_bitmaps(folder);
        EXPECT_EQ(list.match_count, 0u) << folder;
        EXPECT_TRUE(list.names.empty()) << folder;
    }
}

#ifndef _WIN32
TEST_F(FaceBitmapFolder, BackslashSeparatesFolders) {
    std::filesystem::create_directory(folder_ / "child");
    add_file("child/kao001.bmp");
    // On POSIX the backslash in the folder argument still acts as a separator.
    const face_bitmap_list list = list_face_bitmaps(folder_path() + "\\child");
    EXPECT_EQ(list.names, std::vector<std::string>{"kao001.bmp"});
    EXPECT_EQ(list.match_count, 1u);
}

// Symbolic links are followed to their targets. Only a link ending at a regular file counts. A
// link to a directory, a dangling link and a FIFO with a face name all do not.
TEST_F(FaceBitmapFolder, OnlyRegularFilesCountAndLinksAreFollowed) {
    add_file("target.bin");
    ASSERT_EQ(mkfifo((folder_ / "kao004.bmp").c_str(), 0600), 0);
    std::filesystem::create_directory(folder_ / "sub");
    std::filesystem::create_symlink(folder_ / "target.bin", folder_ / "kao001.bmp");
    std::filesystem::create_symlink(folder_ / "sub", folder_ / "kao002.bmp");
    std::filesystem::create_symlink(folder_ / "nowhere", folder_ / "kao003.bmp");
    const face_bitmap_list list = list_face_bitmaps(folder_path());
    EXPECT_EQ(list.names, std::vector<std::string>{"kao001.bmp"});
    EXPECT_EQ(list.match_count, 1u);
}
#endif

} // namespace
