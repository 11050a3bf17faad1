// mugpack24: packs a folder of face bitmaps, in any form, into a new face
// archive of 三国志7 (kaodata.s7) or 三国志6 (kaodata.s6), their colours
// matched to the palette of the game's archive as it is now. The path of that
// archive tells the game: a name ending in .s7 is 三国志7's.

#include "packer.h"

namespace {

const game_settings mugpack24_games[] = {
    {
        .archive_ending = ".s7",
        .default_folder = "KAO_BMP",
        .archive_name = "kaodata.s7",
        .palette_base_name = "p_kao",
        .palette_message = PROGRAM_TEXT("Error:p_kao.s7ファイルからパレット情報を読めません\n"),
        .face_count_message = PROGRAM_TEXT("Error:kaodata.s7ファイルから顔グラ個数を読めません\n"),
        .game_folder = "SAN7",
        .captioned = true,
    },
    {
        .archive_ending = "",
        .default_folder = "KAO_S6_24BMP",
        .archive_name = "kaodata.s6",
        .palette_base_name = "palette",
        .palette_message = PROGRAM_TEXT("Error:palette.s6ファイルからパレット情報を読めません\n"),
        .face_count_message = PROGRAM_TEXT("Error:kaodata.s6ファイルから顔グラ個数を読めません\n"),
        .game_folder = "SAN6",
    },
};

// The first that exists as a file is the first question's default; with
// neither, 三国志6's; with both, the one whose faces were saved last.
const char* const mugpack24_default_originals[] = {"SAN6\\kaodata.s6", "SAN7\\kaodata.s7"};

// In the order of the games.
const game_places mugpack24_places[] = {
    {"SAN7", "kaodata.s7", "KAO_BMP"},
    {"SAN6", "kaodata.s6", "KAO_S6_24BMP"},
};

const packer_settings mugpack24_settings{
    .title_line = PROGRAM_TEXT("三国志6・7 顔グラ結合(BMP・PNGファイル群 → kaodata.s6/kaodata.s7)"),
    .pictures =
        {
            .folder_prompt = PROGRAM_TEXT("BMP・PNGファイルのフォルダ( %s )>"),
            .listing_line = PROGRAM_TEXT("BMP・PNG FilePath = %s\\kao???.bmp, kao???.png\n"),
            .none_found = PROGRAM_TEXT("Error:BMP・PNGファイルがありません\n"),
            .count_line = PROGRAM_TEXT("BMP・PNGファイル数 = %d (顔グラNo = 0 ～ %d)\n"),
        },
    .reading = bitmap_reading::colours,
    .games = mugpack24_games,
    .default_original_paths = mugpack24_default_originals,
    .usage =
        {
            .name = "mugpack24",
            .question_count = 2,
            .arguments_ja = PROGRAM_TEXT("[元の顔グラファイル [BMP・PNGファイルのフォルダ]]"),
            .arguments_en = "[ARCHIVE [FOLDER]]",
            .about_ja = PROGRAM_TEXT(
                "顔グラ(kao000.bmp ～、BMP でも PNG でも)を、元の顔グラファイル(三国志7の\n"
                "kaodata.s7 か三国志6の kaodata.s6)のパレットの色に合わせて、そのフォルダの\n"
                "新しい顔グラファイルと変更一覧HTMLにまとめます。\n"
                "引数がなければ元の顔グラファイル名とフォルダを尋ねます。引数で与えたものは尋ねませ"
                "ん。\n"
                "引数が1つなら、それが何かで受け取ります(exe にドロップしたものも同じです):\n"
                "  .s7/.s6 のファイル  元の顔グラファイル。フォルダは SAN7/SAN6 フォルダの隣の\n"
                "                      KAO_BMP/KAO_S6_24BMP\n"
                "  SAN7/SAN6 フォルダ  その中の kaodata.s7/kaodata.s6。フォルダは隣の "
                "KAO_BMP/KAO_S6_24BMP\n"
                "  ほかのフォルダ      BMP・PNGファイルのフォルダ。元の顔グラファイルは隣の SAN7 か "
                "SAN6 の中\n"),
            .about_en = PROGRAM_TEXT(
                "Packs faces (kao000.bmp ..., BMP or PNG) into a new face archive and a changes\n"
                "page in their folder, their colours matched to the palette of the game's archive\n"
                "as it is now (三国志7's kaodata.s7 or 三国志6's kaodata.s6).\n"
                "With no arguments it asks for the game's archive and the folder; what the\n"
                "arguments give is not asked. One argument (also a file or folder dropped on\n"
                "the program) is taken by what it is:\n"
                "  a .s7/.s6 file       the game's archive; the faces in KAO_BMP/KAO_S6_24BMP\n"
                "                       beside its SAN7/SAN6 folder\n"
                "  a SAN7/SAN6 folder   the archive in it; the faces in KAO_BMP/KAO_S6_24BMP "
                "beside it\n"
                "  another folder       the faces; the game's archive in SAN7 or SAN6 beside it\n"),
        },
    .places = mugpack24_places,
    .refusal_format =
        PROGRAM_TEXT("Error:%s は元の顔グラファイル(.s7/.s6)でも、SAN7/SAN6フォルダでも、"
                     "BMP・PNGファイルのフォルダでもありません\n"),
};

} // namespace

int main(int argc, char** argv) {
    return run_packer(mugpack24_settings, platform::command_arguments(argc, argv));
}
