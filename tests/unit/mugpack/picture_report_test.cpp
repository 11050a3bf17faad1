/*
 * Tests the texts that report on face pictures. They cover the error for a picture refused by its
 * size or by a bitmap check, and the error for a missing picture. They also cover the problem list
 * capped at twenty, the unused pictures with their reasons and the near face names among them. The
 * last texts list faces without pictures, pictures without numbers, and resized faces with how
 * each was resized. Expected texts are written as program texts and compared as CP932 bytes.
 */
#include "picture_report.h"

#include "program_text.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

std::string cp932(const program_text& text) {
    return text.cp932;
}

// Builds an outcome as for a picture whose size is refused. format chooses the PNG or BMP wording,
// and width and height are shown as given.
picture_outcome refused(picture_format format, std::int64_t width, std::int64_t height) {
    picture_outcome outcome;
    outcome.format = format;
    outcome.size_refused = true;
    outcome.width = width;
    outcome.height = height;
    outcome.sizing = face_sizing{sizing_kind::refused, 1};
    return outcome;
}

TEST(PictureProblemMessage, NamesThePictureAndWhatIsWrong) {
    // The message shows the size found and the accepted range of 16 to 8192 dots each way, and a
    // negative width is printed as it is.
    EXPECT_EQ(picture_problem_message("F\\kao001.png", refused(picture_format::png, 15, 9000)),
              cp932(PROGRAM_TEXT("\nError:PNGファイル F\\kao001.png 大きさ(15×9000)に対応して"
                                 "いません(縦横とも16～8192ドット)\n")));
    EXPECT_EQ(picture_problem_message("F\\kao001.bmp", refused(picture_format::bitmap, -96, 120)),
              cp932(PROGRAM_TEXT("\nError:BMPファイル F\\kao001.bmp 大きさ(-96×120)に対応して"
                                 "いません(縦横とも16～8192ドット)\n")));
    picture_outcome bitmap;
    // A bitmap check's problem is reported together with its found value, here 20.
    bitmap.bitmap = bitmap_check{bitmap_problem::index_outside_table, 20, 0};
    EXPECT_EQ(picture_problem_message("F\\kao2.bmp", bitmap),
              cp932(PROGRAM_TEXT(
                  "\nError:BMPファイル F\\kao2.bmp BMPパレットにない色番号があります(20)\n")));
    // The flag chooses the PNG or BMP wording, and this message has no leading newline.
    EXPECT_EQ(missing_picture_message("F\\kao3.png", true),
              cp932(PROGRAM_TEXT("Error:PNGファイル F\\kao3.png がありません\n")));
    EXPECT_EQ(missing_picture_message("F\\kao3.bmp", false),
              cp932(PROGRAM_TEXT("Error:BMPファイル F\\kao3.bmp がありません\n")));
}

// Up to 20 messages are kept verbatim and in order. Past that, a summary with the count of the
// rest follows, so 700 problems give 20 messages and the number 680.
TEST(PictureProblems, TheFirstTwentyThenHowManyMore) {
    for (const std::size_t count : {1u, 20u, 21u, 700u}) {
        picture_problems problems;
        EXPECT_TRUE(problems.empty());
        std::string expected;
        for (std::size_t n = 0; n < count; ++n) {
            const std::string message = "\nproblem " + std::to_string(n) + "\n";
            problems.add(message);
            if (n < 20) {
                expected += message;
            }
        }
        if (count > 20) {
            expected += cp932(PROGRAM_TEXT("\nほかに")) + std::to_string(count - 20) +
                        cp932(PROGRAM_TEXT("個の画像にも問題があります(最初の20個を示しました)\n"));
        }
        EXPECT_FALSE(problems.empty());
        EXPECT_EQ(problems.message(), expected) << count;
    }
}

TEST(UnusedPictures, OneLineEachWithItsReason) {
    // An empty list gives no text. Each name is joined to the folder with a backslash. An older
    // picture names the newer picture of the same face, and another format asks for PNG or BMP.
    EXPECT_EQ(unused_pictures_text("KAO_BMP", {}), "");
    EXPECT_EQ(unused_pictures_text("D:\\faces", {{"kao001.bmp", "KAO001.png", unused_reason::older},
                                                 {"kao2.webp", "", unused_reason::other_format}}),
              cp932(PROGRAM_TEXT("D:\\faces\\kao001.bmp は同じ顔グラのKAO001.pngより古いので"
                                 "使われません\n"
                                 "D:\\faces\\kao2.webp はBMPでもPNGでもないので使われません"
                                 "(PNGかBMPで保存してください)\n")));
}

TEST(UnusedPictures, NamesThatBeginLikeAFacesWithTheNameToGive) {
    // A name that begins like a face's gets the name to use when one is known, and the range
    // kao000 to kao999 otherwise.
    EXPECT_EQ(
        unused_pictures_text("F", {{"kao100 (2).bmp", "kao100.bmp", unused_reason::not_a_face_name},
                                   {"kao1000.bmp", "", unused_reason::not_a_face_name}}),
        cp932(PROGRAM_TEXT("F\\kao100 (2).bmp は顔グラの名前ではないので使われません"
                           "(使うなら名前をkao100.bmpに)\n"
                           "F\\kao1000.bmp は顔グラの名前ではないので使われません"
                           "(顔グラの名前はkao000～kao999)\n")));
}

TEST(UnusedPictures, TheFirstTwentyThenHowManyMore) {
    // This is the same cap as in picture_problems, but the summary has no leading newline, so 3000
    // names give 20 lines and the number 2980.
    for (const std::size_t count : {20u, 21u, 3000u}) {
        std::vector<unused_picture> unused;
        std::string expected;
        for (std::size_t n = 0; n < count; ++n) {
            const std::string name = "kao" + std::to_string(n) + ".jpg";
            unused.push_back({name, "", unused_reason::other_format});
            if (n < 20) {
                expected += "F\\" + name +
                            cp932(PROGRAM_TEXT(" はBMPでもPNGでもないので使われません"
                                               "(PNGかBMPで保存してください)\n"));
            }
        }
        if (count > 20) {
            expected +=
                cp932(PROGRAM_TEXT("ほかに")) + std::to_string(count - 20) +
                cp932(PROGRAM_TEXT("個の使われない画像があります(最初の20個を示しました)\n"));
        }
        EXPECT_EQ(unused_pictures_text("F", unused), expected) << count;
    }
}

// Of the pictures not used, only the names that begin like a face's: the
// older of two pictures and other formats are no face's missing picture.
TEST(NearFaceNames, OnlyTheNamesThatBeginLikeAFaces) {
    face_picture_list list;
    EXPECT_EQ(near_face_names_text("F", list), "");
    list.unused = {{"kao001.bmp", "kao001.png", unused_reason::older},
                   {"kao002.jpg", "", unused_reason::other_format}};
    EXPECT_EQ(near_face_names_text("F", list), "");
    // Only the two not_a_face_name entries appear, in list order.
    list.unused.push_back({"kao100 (2).bmp", "kao100.bmp", unused_reason::not_a_face_name});
    list.unused.push_back({"kao3.webp", "", unused_reason::other_format});
    list.unused.push_back({"kao1000.png", "", unused_reason::not_a_face_name});
    EXPECT_EQ(near_face_names_text("F", list),
              cp932(PROGRAM_TEXT("F\\kao100 (2).bmp は顔グラの名前ではないので使われません"
                                 "(使うなら名前をkao100.bmpに)\n"
                                 "F\\kao1000.png は顔グラの名前ではないので使われません"
                                 "(顔グラの名前はkao000～kao999)\n")));
}

TEST(FaceNumbering, FacesWithoutAPictureAndPicturesWithoutANumber) {
    face_picture_list list;
    // Missing numbers print as No. with three digits, joined by commas, and unnumbered names print
    // as given.
    EXPECT_EQ(face_numbering_text(list), "");
    list.missing_numbers = {1, 99};
    list.unnumbered_names = {"kao.bmp", "KAO999.PNG"};
    EXPECT_EQ(face_numbering_text(list),
              cp932(PROGRAM_TEXT("画像のない顔グラ = No.001, No.099\n"
                                 "顔グラの番号にない画像 = kao.bmp, KAO999.PNG\n")));
    list.unnumbered_names.clear();
    list.missing_numbers.clear();
    // With 25 missing numbers, the first 20 are listed and the rest are given as a count, 5.
    for (std::int32_t n = 0; n < 25; ++n) {
        list.missing_numbers.push_back(n);
    }
    std::string numbers;
    for (int n = 0; n < 20; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%sNo.%03d", n == 0 ? "" : ", ", n);
        numbers += number;
    }
    EXPECT_EQ(face_numbering_text(list), cp932(PROGRAM_TEXT("画像のない顔グラ = ")) + numbers +
                                             cp932(PROGRAM_TEXT(", ほか5個\n")));
}

TEST(ResizedFaces, SizeAndWhatWasDone) {
    EXPECT_EQ(resized_faces_text("KAO_BMP", {}), "");
    // Each line gives the picture, its size, the 96×120 it became and what was done. A zoomed
    // picture names its factor, and a scaled one describes keeping the aspect ratio, cropping the
    // overflow and error diffusion to palette colours. A smooth zoom reading adds the number of
    // repainted dots, 0 or 37.
    const std::vector<resized_face> faces = {
        {50, "kao050.png", 384, 480, face_sizing{sizing_kind::zoomed, 4}, zoom_reading{}},
        {51, "kao051.bmp", 300, 300, face_sizing{sizing_kind::scaled, 1}, zoom_reading{}},
        {52, "kao052.png", 192, 240, face_sizing{sizing_kind::zoomed, 2},
         zoom_reading{zoom_reading_kind::smooth, 0}},
        {53, "kao053.png", 768, 960, face_sizing{sizing_kind::zoomed, 8},
         zoom_reading{zoom_reading_kind::smooth, 37}}};
    EXPECT_EQ(resized_faces_text("KAO_BMP", faces),
              cp932(PROGRAM_TEXT("KAO_BMP\\kao050.png 384×480 → 96×120 (4倍の拡大から縮小)\n"
                                 "KAO_BMP\\kao051.bmp 300×300 → 96×120 (縦横比を保って拡大縮小、"
                                 "はみ出しは切り取り、誤差拡散でパレットの色に)\n"
                                 "KAO_BMP\\kao052.png 192×240 → 96×120 (2倍のなめらかな拡大を"
                                 "元の顔グラと比べて縮小、描き変え0ドット)\n"
                                 "KAO_BMP\\kao053.png 768×960 → 96×120 (8倍のなめらかな拡大を"
                                 "元の顔グラと比べて縮小、描き変え37ドット)\n")));
}

} // namespace
