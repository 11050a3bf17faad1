// mugpack: packs a folder of 8-bit face bitmaps into a new kaodata.s7.

#include "packer.h"

namespace {

// A single game whose empty ending takes every archive path, which meets game_of_archive's rule
// that the last game take every path. It sets no palette base name, no game folder and no
// captions, so those keep their defaults.
const game_settings mugpack_games[] = {
    {
        .archive_ending = "",
        .default_folder = "KAO_BMP",
        .archive_name = "kaodata.s7",
    },
};

const game_places mugpack_places[] = {{"SAN7", "kaodata.s7", "KAO_BMP"}};

// Reads the bitmaps as palette indices rather than by their colours, and refers players with
// recoloured faces to mugpack24. The folder prompt, file listing, usage texts and refusal message
// all speak of BMP files.
const packer_settings mugpack_settings{
    .title_line = PROGRAM_TEXT("三国志7 顔グラ結合(8bitBMPファイル群 → kaodata.s7)"),
    .pictures =
        {
            .folder_prompt = PROGRAM_TEXT("BMPファイルのフォルダ( %s )>"),
            .listing_line = PROGRAM_TEXT("BMP FilePath = %s\\kao???.bmp\n"),
            .none_found = PROGRAM_TEXT("Error:BMPファイルがありません\n"),
            .count_line = PROGRAM_TEXT("BMPファイル数 = %d (顔グラNo = 0 ～ %d)\n"),
        },
    .reading = bitmap_reading::palette_indices,
    .games = mugpack_games,
    .usage =
        {
            .name = "mugpack",
            .question_count = 1,
            .arguments_ja = PROGRAM_TEXT("[BMPファイルのフォルダ]"),
            .arguments_en = "[FOLDER]",
            .about_ja = PROGRAM_TEXT(
                "三国志7のパレットのままの 8bit BMP の顔グラ(kao000.bmp ～)を、そのフォルダの\n"
                "新しい kaodata.s7 にまとめます。色で合わせるなら mugpack24 を使ってください。\n"
                "引数がなければフォルダを尋ねます。引数のフォルダ(exe "
                "にドロップしたものも同じです)は\n"
                "尋ねません。\n"),
            .about_en = PROGRAM_TEXT(
                "Packs 8-bit BMP faces (kao000.bmp ...) that kept 三国志7's palette into a new\n"
                "kaodata.s7 in their folder. To match faces by their colours, use mugpack24.\n"
                "With no argument it asks for the folder; a folder given as the argument (also\n"
                "one dropped on the program) is not asked.\n"),
        },
    .places = mugpack_places,
    .refusal_format = PROGRAM_TEXT("Error:%s はBMPファイルのフォルダではありません\n"),
};

} // namespace

// Hands the settings and the command arguments to run_packer, and returns its result as the exit
// code.
int main(int argc, char** argv) {
    return run_packer(mugpack_settings, platform::command_arguments(argc, argv));
}
