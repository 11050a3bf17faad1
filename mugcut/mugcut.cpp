// mugcut: splits kaodata.s7 into 8-bit face bitmaps and a captioned index page.

#include "editor_palette_names.h"
#include "splitter.h"

namespace {

// The settings run_splitter reads for kaodata.s7: 8-bit indexed bitmaps and the captioned index
// page, with the palette found by the base name p_kao under the SAN7 tag. The three places are the
// folder, archive and output folder names that the one-argument cases in the usage texts go by: a
// .s7 file, a SAN7 folder, or any other folder taken as the output. question_count is 2 for the
// two things asked when no argument is given, the archive and the output folder, and the refusal
// format's %s is the argument that matched none of them.
const splitter_settings mugcut_settings{
    .title_line = PROGRAM_TEXT("三国志7 顔グラ分割(kaoadata.s7 → 8bitBMPファイル)"),
    .default_archive_path = "SAN7\\kaodata.s7",
    .palette_base_name = "p_kao",
    .palette_message = PROGRAM_TEXT("Error:p_kao.s7ファイルからパレット情報を読めません\n"),
    .default_output_folder = "KAO_BMP",
    .face_count_message = PROGRAM_TEXT("Error:kaodata.s7ファイルから顔グラ個数を読めません\n"),
    .depth = bitmap_depth::indexed8,
    .page = page_variant::captioned,
    .palette_file_tag = san7_palette_tag,
    .palette_name = "SAN7 kao",
    .dialogue = &splitter_dialogue,
    .usage =
        {
            .name = "mugcut",
            .question_count = 2,
            .arguments_ja = PROGRAM_TEXT("[顔グラファイル [出力フォルダ]]"),
            .arguments_en = "[ARCHIVE [FOLDER]]",
            .about_ja = PROGRAM_TEXT(
                "三国志7の顔グラファイル kaodata.s7 を、顔ごとの 8bit BMP と一覧HTMLに分けます。\n"
                "引数がなければ顔グラファイル名と出力フォルダを尋ねます。引数で与えたものは尋ねませ"
                "ん。\n"
                "引数が1つなら、それが何かで受け取ります(exe にドロップしたものも同じです):\n"
                "  .s7 のファイル  顔グラファイル。出力フォルダは SAN7 フォルダの隣の KAO_BMP\n"
                "  SAN7 フォルダ   その中の kaodata.s7。出力フォルダは隣の KAO_BMP\n"
                "  ほかのフォルダ  出力フォルダ。顔グラファイルは隣の SAN7\\kaodata.s7\n"),
            .about_en = PROGRAM_TEXT(
                "Splits 三国志7's face archive kaodata.s7 into one 8-bit BMP per face\n"
                "and an index page. With no arguments it asks for the archive and the output\n"
                "folder; what the arguments give is not asked. One argument (also a file or\n"
                "folder dropped on the program) is taken by what it is:\n"
                "  a .s7 file       the archive; output into KAO_BMP beside its SAN7\n"
                "                   folder\n"
                "  a SAN7 folder    the kaodata.s7 in it; output into KAO_BMP beside it\n"
                "  another folder   the output folder; the archive is SAN7\\kaodata.s7\n"
                "                   beside it\n"),
        },
    .places = {"SAN7", "kaodata.s7", "KAO_BMP"},
    .refusal_format = PROGRAM_TEXT(
        "Error:%s は顔グラファイル(.s7)でも、SAN7フォルダでも、出力フォルダでもありません\n"),
};

} // namespace

// Hands these settings and the command arguments, as platform::command_arguments gives them, to
// run_splitter, whose result is the program's exit status.
int main(int argc, char** argv) {
    return run_splitter(mugcut_settings, platform::command_arguments(argc, argv));
}
