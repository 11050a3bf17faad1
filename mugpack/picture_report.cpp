/*
 * Builds the console text that mugpack24 shows about face pictures: messages for pictures that
 * cannot be made into faces, lines for unused pictures, face numbers without pictures, resized
 * faces and faces with transparent pixels. Each text comes from format_text applied to a
 * PROGRAM_TEXT pattern, with the sizes and counts cast to long long or unsigned long long to match
 * the %lld and %llu conversions. picture_problems collects messages in face order, keeps only the
 * first shown ones and counts them all, and message() adds one line for the rest. The lists of
 * unused pictures and of names are cut to the same number.
 */
#include "picture_report.h"

#include "png_problem_text.h"
#include "text_format.h"

namespace {

// Each message names the bitmap, then what was found, where it helps.
program_text bitmap_problem_message(bitmap_problem problem) {
    // Every pattern takes the path first. Any further %lld fields are filled from found and then
    // found_too, in that order, by picture_problem_message. The none case, and any value that no
    // case names, falls through to the general message after the switch.
    switch (problem) {
    case bitmap_problem::read_failure:
        return PROGRAM_TEXT("\nError:BMPファイル %s 読み込み失敗\n");
    case bitmap_problem::not_a_bitmap:
        return PROGRAM_TEXT("\nError:BMPファイル %s BMPファイルではありません\n");
    case bitmap_problem::short_header:
        return PROGRAM_TEXT("\nError:BMPファイル %s BMPヘッダ読み込み失敗\n");
    case bitmap_problem::info_header_size:
        return PROGRAM_TEXT("\nError:BMPファイル %s BMP情報の形式に対応していません(%lldバイト)\n");
    case bitmap_problem::dimensions:
        return PROGRAM_TEXT("\nError:BMPファイル %s 大きさが96×120ではありません(%lld×%lld)\n");
    case bitmap_problem::bit_depth:
        return PROGRAM_TEXT(
            "\nError:BMPファイル %s %lldbitのBMPには対応していません(1,4,8,16,24,32bitのみ)\n");
    case bitmap_problem::compression:
        return PROGRAM_TEXT("\nError:BMPファイル %s 圧縮形式(%lld)に対応していません\n");
    case bitmap_problem::compression_bit_depth:
        // Two numbers in this pattern: found fills the compression and found_too the bit depth.
        return PROGRAM_TEXT("\nError:BMPファイル %s 圧縮形式(%lld)は%lldbitのBMPには使えません\n");
    case bitmap_problem::top_down_run_length:
        return PROGRAM_TEXT(
            "\nError:BMPファイル %s 圧縮形式(%lld)のBMPは上から下への並びにできません\n");
    case bitmap_problem::bit_masks:
        return PROGRAM_TEXT("\nError:BMPファイル %s 色のビットマスクが正しくありません\n");
    case bitmap_problem::colour_table:
        return PROGRAM_TEXT("\nError:BMPファイル %s BMPパレットが正しくありません\n");
    case bitmap_problem::pixel_data_offset:
        return PROGRAM_TEXT("\nError:BMPファイル %s ビットマップデータの位置が正しくありません\n");
    case bitmap_problem::short_pixel_data:
        return PROGRAM_TEXT("\nError:BMPファイル %s ビットマップデータ読み込み失敗\n");
    case bitmap_problem::run_length_cut_short:
        return PROGRAM_TEXT(
            "\nError:BMPファイル %s 圧縮されたビットマップデータが途中で切れています\n");
    case bitmap_problem::run_length_past_rows:
        return PROGRAM_TEXT(
            "\nError:BMPファイル %s 圧縮されたビットマップデータが画像の範囲を超えています\n");
    case bitmap_problem::index_outside_table:
        return PROGRAM_TEXT("\nError:BMPファイル %s BMPパレットにない色番号があります(%lld)\n");
    case bitmap_problem::none:
        break;
    }
    // Reached for none and for any value that the switch does not name, so every problem value
    // yields some message.
    return PROGRAM_TEXT("\nError:BMPファイル %s BMPを読み込めません\n");
}

// The sizes that are made into a face: 96 x 120 itself, its zooms of 2 to 8
// times, and every other size within these sides.
program_text size_message(picture_format format) {
    // Both patterns take width then height; they differ only in naming the file as PNG or BMP.
    return format == picture_format::png
               ? PROGRAM_TEXT("\nError:PNGファイル %s 大きさ(%lld×%lld)に対応していません"
                              "(縦横とも16～8192ドット)\n")
               : PROGRAM_TEXT("\nError:BMPファイル %s 大きさ(%lld×%lld)に対応していません"
                              "(縦横とも16～8192ドット)\n");
}

} // namespace

std::string picture_problem_message(const std::string& path, const picture_outcome& outcome) {
    // A refused size is checked before the format, so a PNG of a refused size gets this message
    // rather than its PNG problem.
    if (outcome.size_refused) {
        return format_text(size_message(outcome.format), path.c_str(),
                           static_cast<long long>(outcome.width),
                           static_cast<long long>(outcome.height));
    }
    if (outcome.format == picture_format::png) {
        // PNG problems are worded by png_problem_message; this function adds nothing of its own to
        // them.
        return png_problem_message(path, outcome.png);
    }
    // Both found values are always passed, whether the chosen pattern uses none, one or both of
    // them.
    return format_text(bitmap_problem_message(outcome.bitmap.problem), path.c_str(),
                       static_cast<long long>(outcome.bitmap.found),
                       static_cast<long long>(outcome.bitmap.found_too));
}

std::string missing_picture_message(const std::string& path, bool named_png) {
    // named_png only chooses the file kind named in the message; the path is shown as given.
    return format_text(named_png ? PROGRAM_TEXT("Error:PNGファイル %s がありません\n")
                                 : PROGRAM_TEXT("Error:BMPファイル %s がありません\n"),
                       path.c_str());
}

void picture_problems::add(const std::string& message) {
    // Messages beyond the first shown are dropped, but count_ still counts them for message(). For
    // example, 25 adds keep 20 messages and leave count_ at 25.
    if (count_ < shown) {
        messages_ += message;
    }
    ++count_;
}

std::string picture_problems::message() const {
    // Continuing the example, a count_ of 25 returns the 20 kept messages followed by a line
    // reporting 5 more, with 20 given as the number shown.
    if (count_ <= shown) {
        return messages_;
    }
    return messages_ +
           format_text(
               PROGRAM_TEXT("\nほかに%llu個の画像にも問題があります(最初の%d個を示しました)\n"),
               static_cast<unsigned long long>(count_ - shown), static_cast<int>(shown));
}

namespace {

std::string unused_picture_line(const std::string& folder, const unused_picture& picture) {
    // not_a_face_name only breaks out of the switch; its two forms are chosen below, by whether a
    // name to suggest is known.
    switch (picture.reason) {
    case unused_reason::other_format:
        return format_text(PROGRAM_TEXT("%s\\%s はBMPでもPNGでもないので使われません"
                                        "(PNGかBMPで保存してください)\n"),
                           folder.c_str(), picture.name.c_str());
    case unused_reason::older:
        return format_text(PROGRAM_TEXT("%s\\%s は同じ顔グラの%sより古いので使われません\n"),
                           folder.c_str(), picture.name.c_str(), picture.other_name.c_str());
    case unused_reason::not_a_face_name:
        break;
    }
    // An empty other_name means there is no name to suggest, so the line gives only the range of
    // face names; otherwise the line suggests other_name.
    if (picture.other_name.empty()) {
        return format_text(PROGRAM_TEXT("%s\\%s は顔グラの名前ではないので使われません"
                                        "(顔グラの名前はkao000～kao999)\n"),
                           folder.c_str(), picture.name.c_str());
    }
    return format_text(PROGRAM_TEXT("%s\\%s は顔グラの名前ではないので使われません"
                                    "(使うなら名前を%sに)\n"),
                       folder.c_str(), picture.name.c_str(), picture.other_name.c_str());
}

// The first ones, then a count: ", ほか%d個".
std::string first_ones_and_count(const std::vector<std::string>& items) {
    std::string text;
    // Items are joined by ", " with no separator before the first. For example, 23 items give the
    // first 20 joined, then a count of 3.
    for (std::size_t i = 0; i < items.size() && i < picture_problems::shown; ++i) {
        text += (i == 0 ? "" : ", ") + items[i];
    }
    if (items.size() > picture_problems::shown) {
        text +=
            format_text(PROGRAM_TEXT(", ほか%llu個"),
                        static_cast<unsigned long long>(items.size() - picture_problems::shown));
    }
    return text;
}

} // namespace

std::string unused_pictures_text(const std::string& folder,
                                 const std::vector<unused_picture>& unused) {
    std::string text;
    // The same cut as picture_problems: at most shown lines, then one line counting the rest. An
    // empty list gives an empty string.
    for (std::size_t i = 0; i < unused.size() && i < picture_problems::shown; ++i) {
        text += unused_picture_line(folder, unused[i]);
    }
    if (unused.size() > picture_problems::shown) {
        text += format_text(
            PROGRAM_TEXT("ほかに%llu個の使われない画像があります(最初の%d個を示しました)\n"),
            static_cast<unsigned long long>(unused.size() - picture_problems::shown),
            static_cast<int>(picture_problems::shown));
    }
    return text;
}

std::string near_face_names_text(const std::string& folder, const face_picture_list& list) {
    // Keeps only the not_a_face_name entries, in the list's own order. When there are none, the
    // empty vector makes the result empty.
    std::vector<unused_picture> near_names;
    for (const unused_picture& picture : list.unused) {
        if (picture.reason == unused_reason::not_a_face_name) {
            near_names.push_back(picture);
        }
    }
    return unused_pictures_text(folder, near_names);
}

std::string face_numbering_text(const face_picture_list& list) {
    std::string text;
    if (!list.missing_numbers.empty()) {
        std::vector<std::string> numbers;
        for (const std::int32_t number : list.missing_numbers) {
            // Each number is zero-padded to three digits, so 7 becomes No.007.
            numbers.push_back(format_text("No.%03d", static_cast<int>(number)));
        }
        text += format_text(PROGRAM_TEXT("画像のない顔グラ = %s\n"),
                            first_ones_and_count(numbers).c_str());
    }
    // Names are shown exactly as they are stored in the list, cut to the first twenty like the
    // numbers.
    if (!list.unnumbered_names.empty()) {
        text += format_text(PROGRAM_TEXT("顔グラの番号にない画像 = %s\n"),
                            first_ones_and_count(list.unnumbered_names).c_str());
    }
    return text;
}

std::string resized_faces_text(const std::string& folder, const std::vector<resized_face>& faces) {
    std::string text;
    for (const resized_face& face : faces) {
        const std::string size = format_text(
            PROGRAM_TEXT("%s\\%s %lld×%lld → 96×120 "), folder.c_str(), face.name.c_str(),
            static_cast<long long>(face.width), static_cast<long long>(face.height));
        // There are three cases. A zoom read smoothly reports its factor and the painted dot
        // count. Any other zoom reports only its factor. Every other sizing kind gets the fixed
        // line with no numbers. Each line starts with the folder, the name and the original size.
        if (face.sizing.kind == sizing_kind::zoomed &&
            face.zoom.kind == zoom_reading_kind::smooth) {
            text += size + format_text(PROGRAM_TEXT("(%llu倍のなめらかな拡大を元の顔グラと比べて"
                                                    "縮小、描き変え%lluドット)\n"),
                                       static_cast<unsigned long long>(face.sizing.factor),
                                       static_cast<unsigned long long>(face.zoom.painted));
        } else if (face.sizing.kind == sizing_kind::zoomed) {
            text += size + format_text(PROGRAM_TEXT("(%llu倍の拡大から縮小)\n"),
                                       static_cast<unsigned long long>(face.sizing.factor));
        } else {
            text += size + format_text(PROGRAM_TEXT("(縦横比を保って拡大縮小、はみ出しは切り取り、"
                                                    "誤差拡散でパレットの色に)\n"));
        }
    }
    return text;
}

std::string transparent_faces_text(const std::vector<std::int32_t>& faces) {
    // Returning an empty string lets the caller append the result without checking first.
    if (faces.empty()) {
        return "";
    }
    // As many numbers as the line of changed faces shows.
    constexpr std::size_t numbers_shown = 20;
    std::string numbers;
    for (std::size_t i = 0; i < faces.size() && i < numbers_shown; ++i) {
        numbers += format_text(i == 0 ? "No.%03d" : ", No.%03d", faces[i]);
    }
    // With 25 faces, 20 numbers are shown, then a count of 5. The total in the line still comes
    // from faces.size(), so it reads 25.
    if (faces.size() > numbers_shown) {
        numbers += format_text(PROGRAM_TEXT(", ほか%llu個"),
                               static_cast<unsigned long long>(faces.size() - numbers_shown));
    }
    return format_text(PROGRAM_TEXT("透明なドットのある画像 = %llu (%s) 透明なところは元の顔グラの"
                                    "まま、半透明なところは元の顔グラに重ねました\n"),
                       static_cast<unsigned long long>(faces.size()), numbers.c_str());
}
