// mugcut24: splits kaodata.s6 into 24-bit face bitmaps and an index page
// without captions.

#include "editor_palette_names.h"
#include "splitter.h"

namespace {

// Settings for kaodata.s6 that differ from mugcut's in the bitmaps' depth (24-bit true colour),
// the index page without captions, the palette found by the base name palette under the SAN6 tag,
// and splitter24_dialogue for the questions. The places SAN6, kaodata.s6 and KAO_S6_24BMP are what
// a single argument is matched against, as both usage texts list: a .s6 file, a SAN6 folder, or
// any other folder taken as the output. When nothing matches, the refusal format's %s is filled
// with that argument, and with no arguments the two questions ask for the archive and the output
// folder.
const splitter_settings mugcut24_settings{
    .title_line = PROGRAM_TEXT("三国志6 顔グラ分割(kaodata.s6 → 24bitBMPファイル)"),
    .default_archive_path = "SAN6\\kaodata.s6",
    .palette_base_name = "palette",
    .palette_message = PROGRAM_TEXT("Error:palette.s6ファイルからパレット情報を読めません\n"),
    .default_output_folder = "KAO_S6_24BMP",
    .face_count_message = PROGRAM_TEXT("Error:kaodata.s6ファイルから顔グラ個数を読めません\n"),
    .depth = bitmap_depth::true_colour24,
    .page = page_variant::uncaptioned,
    .palette_file_tag = san6_palette_tag,
    .palette_name = "SAN6 kao",
    .dialogue = &splitter24_dialogue,
    .usage =
        {
            .name = "mugcut24",
            .question_count = 2,
            .arguments_ja = PROGRAM_TEXT("[顔グラファイル [出力フォルダ]]"),
            .arguments_en = "[ARCHIVE [FOLDER]]",
            .about_ja = PROGRAM_TEXT(
                "三国志6の顔グラファイル kaodata.s6 を、顔ごとの 24bit BMP と一覧HTMLに分けます。\n"
                "引数がなければ顔グラファイル名と出力フォルダを尋ねます。引数で与えたものは尋ねませ"
                "ん。\n"
                "引数が1つなら、それが何かで受け取ります(exe にドロップしたものも同じです):\n"
                "  .s6 のファイル  顔グラファイル。出力フォルダは SAN6 フォルダの隣の "
                "KAO_S6_24BMP\n"
                "  SAN6 フォルダ   その中の kaodata.s6。出力フォルダは隣の KAO_S6_24BMP\n"
                "  ほかのフォルダ  出力フォルダ。顔グラファイルは隣の SAN6\\kaodata.s6\n"),
            .about_en = PROGRAM_TEXT(
                "Splits 三国志6's face archive kaodata.s6 into one 24-bit BMP per face\n"
                "and an index page. With no arguments it asks for the archive and the output\n"
                "folder; what the arguments give is not asked. One argument (also a file or\n"
                "folder dropped on the program) is taken by what it is:\n"
                "  a .s6 file       the archive; output into KAO_S6_24BMP beside its SAN6\n"
                "                   folder\n"
                "  a SAN6 folder    the kaodata.s6 in it; output into KAO_S6_24BMP beside it\n"
                "  another folder   the output folder; the archive is SAN6\\kaodata.s6\n"
                "                   beside it\n"),
        },
    .places = {"SAN6", "kaodata.s6", "KAO_S6_24BMP"},
    .refusal_format = PROGRAM_TEXT(
        "Error:%s は顔グラファイル(.s6)でも、SAN6フォルダでも、出力フォルダでもありません\n"),
};

} // namespace

// The same entry as mugcut's: the settings and the platform's command arguments go to
// run_splitter, and its result is the exit status.
int main(int argc, char** argv) {
    return run_splitter(mugcut24_settings, platform::command_arguments(argc, argv));
}
