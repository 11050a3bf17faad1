#include "changes_page.h"

#include "base64.h"
#include "caption_table.h"
#include "cp932.h"
#include "platform.h"
#include "png_image.h"
#include "text_format.h"

#include <algorithm>
#include <array>

namespace {

// The page is UTF-8 whatever the console's encoding: its texts are u8
// literals, which no execution character set changes.
const char* utf8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

const char8_t page_head[] = u8"<!DOCTYPE html>\n"
                            u8"<html lang=\"ja\">\n"
                            u8"<head>\n"
                            u8"<meta charset=\"utf-8\">\n"
                            // A phone lays the page out at its own width
                            // rather than a desktop's, shrunk.
                            u8"<meta name=\"viewport\" content=\"width=device-width, "
                            u8"initial-scale=1\">\n";

// The page fits any window from 800 pixels up: the table takes the width of
// the window, its columns of counts and names keep a fixed width, and the four
// pictures share the rest, each from its own size (96 x 120) up to twice its
// size, every pixel a sharp square so that single pixels can be told apart.
// The headers break between words (<wbr>), never inside one. In a narrower
// window the table scrolls sideways in its own box and the page does not.
// Long file names in the lists break anywhere rather than widen the page.
const char8_t page_style[] =
    u8"<style>\n"
    u8"body {font-family: sans-serif; margin: 1em;}\n"
    u8".faces {overflow-x: auto;}\n"
    u8"table {border-collapse: collapse; table-layout: fixed; width: 100%; min-width: 45em;}\n"
    u8"th, td {border: 1px solid #999; padding: 4px; text-align: center;}\n"
    u8"th {word-break: keep-all; overflow-wrap: normal;}\n"
    u8"th.face {width: 5.5em;}\n"
    u8"th.count {width: 5.5em;}\n"
    u8"td:first-child {white-space: nowrap;}\n"
    u8"img {width: 100%; max-width: 192px; height: auto; vertical-align: middle; "
    u8"image-rendering: crisp-edges; image-rendering: pixelated;}\n"
    u8"img.transparent {background-color: #fff; background-image: "
    u8"linear-gradient(45deg, #ccc 25%, transparent 25%, transparent 75%, #ccc 75%), "
    u8"linear-gradient(45deg, #ccc 25%, transparent 25%, transparent 75%, #ccc 75%); "
    u8"background-size: 16px 16px; background-position: 0 0, 8px 8px;}\n"
    u8"li {overflow-wrap: anywhere;}\n"
    u8"</style>\n"
    u8"</head>\n"
    u8"<body>\n";

const char8_t table_head[] =
    u8"<p>元の顔グラと新しい顔グラを、ゲームで表示される色(ゲームのパレットの色)で並べています。"
    u8"そのあいだの「保存された画像」は、保存された画像をその画像の色のまま(ほかの大きさの画像は"
    u8"96×120にしたところ)示したもので、新しい顔グラと比べるとパレットの色に置き換えられたところが"
    u8"わかります。"
    u8"「変わったドット」の図では、変わったドットが赤で、ほかのドットが薄い灰色で示されています。</"
    u8"p>\n"
    u8"<div class=\"faces\">\n"
    u8"<table>\n"
    u8"<tr><th class=\"face\">顔グラ</th><th>元の<wbr>顔グラ</th><th>保存された<wbr>画像</th>"
    u8"<th>新しい<wbr>顔グラ</th><th>変わった<wbr>ドット</th>"
    u8"<th class=\"count\">変わった<wbr>ドット数</th>"
    u8"<th class=\"count\">パレットに<wbr>ない色の<wbr>ドット数</th></tr>\n";

// Why the second count can be the larger.
const char8_t counts_note[] =
    u8"<p class=\"note\">パレットにない色のドット数が変わったドット数より多いことがあります。"
    u8"パレットにない色のドットも、最も近いパレットの色が元の色番号と同じならそのドットは"
    u8"変わらないからです。</p>\n";

// Shown when a saved picture has transparent pixels.
const char8_t transparency_note[] =
    u8"<p class=\"note\">市松模様が見える「保存された画像」は透明なドットのある画像です。"
    u8"透明なところは元の顔グラのまま、半透明なところは元の顔グラに重ねた色から"
    u8"新しい顔グラを作りました。</p>\n";

const char8_t no_change[] =
    u8"<p>どの顔グラも元の顔グラファイルと同じです。描き直した顔グラを別の名前や、"
    u8"BMP・PNG以外の形式(JPEGなど)で保存していないか確かめてください。</p>\n";

const char8_t page_end[] = u8"</body>\n</html>\n";

bool write_text(data_file& page, const std::string& text) {
    return write_bytes(page, text.data(), text.size());
}

std::string caption_of(std::int32_t face_number, const game_settings& game) {
    if (!game.captioned || face_number < 0 || face_number >= caption_count) {
        return "";
    }
    return format_text("<br>%s", utf8(caption_table_utf8[face_number]));
}

std::array<std::uint8_t, 3 * palette_entry_count> game_palette_rgb(const palette_lookup& palette) {
    std::array<std::uint8_t, 3 * palette_entry_count> rgb{};
    for (std::size_t i = 0; i < palette_entry_count; ++i) {
        rgb[3 * i] = palette.colours[i].red;
        rgb[3 * i + 1] = palette.colours[i].green;
        rgb[3 * i + 2] = palette.colours[i].blue;
    }
    return rgb;
}

// A file name as the page shows it: the file system's UTF-8 as it is; of a
// CP932 name, which a UTF-8 page cannot hold, each character beyond ASCII as
// a question mark. Characters that HTML gives a meaning are escaped.
std::string page_file_name(const std::string& name) {
    const bool utf8_names = platform::file_system_encoding() == platform::name_encoding::utf8;
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte == '&') {
            text += "&amp;";
        } else if (byte == '<') {
            text += "&lt;";
        } else if (byte == '>') {
            text += "&gt;";
        } else if (byte == '"') {
            text += "&quot;";
        } else if (byte < 0x80 || utf8_names) {
            text += name[i];
        } else {
            text += '?';
            if (is_cp932_lead_byte(byte) && i + 1 < name.size()) {
                ++i;
            }
        }
    }
    return text;
}

std::string picture_element(const std::string& png, const std::string& alt,
                            bool transparent = false) {
    // A transparent picture shows over a checkerboard, so that what it leaves
    // transparent can be seen.
    return format_text("<img%s src=\"data:image/png;base64,%s\" width=\"96\" height=\"120\" "
                       "alt=\"%s\">",
                       transparent ? " class=\"transparent\"" : "", base64_encode(png).c_str(),
                       alt.c_str());
}

std::string image_element(const face_cell& cell, std::span<const std::uint8_t> palette_rgb,
                          const std::string& alt) {
    const png_palette_image image{
        .width = face_width,
        .height = face_height,
        .indices = {cell.front().data(), face_cell_size},
        .palette_rgb = palette_rgb,
    };
    return picture_element(encode_png(image), alt);
}

std::string face_table_row(const changed_face& face, std::span<const std::uint8_t> palette_rgb,
                           const palette_lookup& palette, const game_settings& game) {
    // The alternative texts name the face as its cell does, and the view.
    const std::string number = format_text(utf8(u8"顔No.%03d"), face.number);
    const marks_picture marks = make_marks_picture(face, palette);
    std::string row =
        format_text("<tr><td>%s%s</td>", number.c_str(), caption_of(face.number, game).c_str());
    row +=
        "<td>" + image_element(face.before, palette_rgb, number + utf8(u8" 元の顔グラ")) + "</td>";
    row +=
        "<td>" +
        picture_element(face.saved_picture, number + utf8(u8" 保存された画像"), face.transparent) +
        "</td>";
    row +=
        "<td>" + image_element(face.after, palette_rgb, number + utf8(u8" 新しい顔グラ")) + "</td>";
    row += "<td>" +
           image_element(marks.indices, marks.palette_rgb, number + utf8(u8" 変わったドット")) +
           "</td>";
    row += format_text("<td>%llu</td><td>%llu</td></tr>\n",
                       static_cast<unsigned long long>(face.changed_pixels),
                       static_cast<unsigned long long>(face.nearest_pixels));
    return row;
}

std::string unused_item(const unused_picture& picture) {
    switch (picture.reason) {
    case unused_reason::other_format:
        return format_text(utf8(u8"<li>%s: BMPでもPNGでもないので使われません。"
                                u8"PNGかBMPで保存してください。</li>\n"),
                           page_file_name(picture.name).c_str());
    case unused_reason::older:
        return format_text(utf8(u8"<li>%s: 同じ顔グラの%sより古いので使われません。</li>\n"),
                           page_file_name(picture.name).c_str(),
                           page_file_name(picture.other_name).c_str());
    case unused_reason::not_a_face_name:
        break;
    }
    if (picture.other_name.empty()) {
        return format_text(utf8(u8"<li>%s: 顔グラの名前ではないので使われません。"
                                u8"顔グラの名前はkao000～kao999です。</li>\n"),
                           page_file_name(picture.name).c_str());
    }
    return format_text(utf8(u8"<li>%s: 顔グラの名前ではないので使われません。"
                            u8"使うなら名前を%sにしてください。</li>\n"),
                       page_file_name(picture.name).c_str(),
                       page_file_name(picture.other_name).c_str());
}

// A folder of thousands of stray files names the first of them.
constexpr std::size_t unused_items_shown = 200;

std::string unused_list(const std::vector<unused_picture>& unused) {
    if (unused.empty()) {
        return "";
    }
    std::string list = utf8(u8"<h2>使われなかった画像</h2>\n<ul>\n");
    for (std::size_t i = 0; i < unused.size() && i < unused_items_shown; ++i) {
        list += unused_item(unused[i]);
    }
    if (unused.size() > unused_items_shown) {
        list += format_text(utf8(u8"<li>ほかに%llu個(最初の%llu個を示しました)</li>\n"),
                            static_cast<unsigned long long>(unused.size() - unused_items_shown),
                            static_cast<unsigned long long>(unused_items_shown));
    }
    return list + "</ul>\n";
}

std::string resized_list(const std::vector<resized_face>& resized) {
    if (resized.empty()) {
        return "";
    }
    std::string list = utf8(u8"<h2>ほかの大きさの画像から作った顔グラ</h2>\n<ul>\n");
    for (const resized_face& face : resized) {
        const std::string done =
            face.sizing.kind == sizing_kind::zoomed && face.zoom.kind == zoom_reading_kind::smooth
                ? format_text(utf8(u8"%llu倍になめらかに拡大された顔グラとして、ブロックごとに"
                                   u8"元の顔グラの拡大と比べて縮小(描き変えられたドット %llu 個)"),
                              static_cast<unsigned long long>(face.sizing.factor),
                              static_cast<unsigned long long>(face.zoom.painted))
            : face.sizing.kind == sizing_kind::zoomed
                ? format_text(utf8(u8"%llu倍に拡大された顔グラとして、%llu×%lluドットごとに"
                                   u8"いちばん多い色を取って縮小"),
                              static_cast<unsigned long long>(face.sizing.factor),
                              static_cast<unsigned long long>(face.sizing.factor),
                              static_cast<unsigned long long>(face.sizing.factor))
                : std::string(utf8(u8"縦横比を保って拡大縮小し、はみ出した部分を両側から同じだけ"
                                   u8"切り取って、誤差拡散でパレットの色に"));
        list += format_text(utf8(u8"<li>顔No.%03d %s: %lld×%lld → 96×120 (%s)</li>\n"), face.number,
                            page_file_name(face.name).c_str(), static_cast<long long>(face.width),
                            static_cast<long long>(face.height), done.c_str());
    }
    return list + "</ul>\n";
}

std::string kept_list(std::span<const kept_repaint> kept) {
    if (kept.empty()) {
        return "";
    }
    std::string list = utf8(u8"<h2>kept フォルダの描き直された顔グラ</h2>\n"
                            u8"<p>もう一度分割したときに kept フォルダに移された顔グラで、"
                            u8"今回の顔グラと違います。使うときは、このフォルダの同じ名前の"
                            u8"ファイルに上書きコピーしてから、もう一度実行してください。</p>\n"
                            u8"<ul>\n");
    for (const kept_repaint& repaint : kept) {
        list += format_text(utf8(u8"<li>顔No.%03d %s</li>\n"), repaint.face_number,
                            page_file_name(kept_repaint_path_as_shown(repaint)).c_str());
    }
    return list + "</ul>\n";
}

} // namespace

std::string saved_picture_png(const face_colours& colours, const face_alpha* alpha) {
    png_rgb_image image{face_width, face_height, colours, {}};
    if (alpha) {
        image.alpha = *alpha;
    }
    return encode_png_rgb(image);
}

std::string changes_page_path(const std::string& folder) {
    return format_text("%s\\%s", folder.c_str(), changes_page_name);
}

marks_picture make_marks_picture(const changed_face& face, const palette_lookup& palette) {
    marks_picture marks;
    // Greys 128 to 255: the face stays recognisable behind the marks, which
    // are the one colour of the picture that is not grey.
    for (std::size_t level = 0; level < changed_mark_index; ++level) {
        const auto grey = static_cast<std::uint8_t>(128 + level);
        marks.palette_rgb[3 * level] = grey;
        marks.palette_rgb[3 * level + 1] = grey;
        marks.palette_rgb[3 * level + 2] = grey;
    }
    marks.palette_rgb[3 * changed_mark_index] = 255;
    marks.palette_rgb[3 * changed_mark_index + 1] = 0;
    marks.palette_rgb[3 * changed_mark_index + 2] = 0;
    for (std::size_t row = 0; row < face_height; ++row) {
        for (std::size_t column = 0; column < face_width; ++column) {
            const std::uint8_t after = face.after[row][column];
            if (face.before[row][column] != after) {
                marks.indices[row][column] = changed_mark_index;
                continue;
            }
            const rgb_colour colour = palette.colours[after];
            const unsigned luma =
                (299U * colour.red + 587U * colour.green + 114U * colour.blue) / 1000U;
            marks.indices[row][column] = static_cast<std::uint8_t>(luma / 2);
        }
    }
    return marks;
}

bool write_changes_page(data_file& page, const face_changes& changes,
                        const changes_page_notes& notes, const palette_lookup& palette,
                        const game_settings& game) {
    const std::string title =
        format_text(utf8(u8"<title>%s の変更された顔グラ (%llu)</title>\n"), game.archive_name,
                    static_cast<unsigned long long>(changes.size()));
    const std::string heading =
        format_text(utf8(u8"<h1>%s の変更された顔グラ: %llu</h1>\n"), game.archive_name,
                    static_cast<unsigned long long>(changes.size()));
    if (!write_text(page, utf8(page_head)) || !write_text(page, title) ||
        !write_text(page, utf8(page_style)) || !write_text(page, heading)) {
        return false;
    }
    if (changes.empty()) {
        if (!write_text(page, utf8(no_change))) {
            return false;
        }
    } else {
        if (!write_text(page, utf8(table_head))) {
            return false;
        }
        const auto palette_rgb = game_palette_rgb(palette);
        for (const changed_face& face : changes) {
            if (!write_text(page, face_table_row(face, palette_rgb, palette, game))) {
                return false;
            }
        }
        if (!write_text(page, "</table>\n</div>\n") || !write_text(page, utf8(counts_note))) {
            return false;
        }
        const bool any_transparent =
            std::any_of(changes.begin(), changes.end(),
                        [](const changed_face& face) { return face.transparent; });
        if (any_transparent && !write_text(page, utf8(transparency_note))) {
            return false;
        }
    }
    const std::string lists =
        unused_list(notes.unused) + resized_list(notes.resized) + kept_list(notes.kept);
    return (lists.empty() || write_text(page, lists)) && write_text(page, utf8(page_end));
}
