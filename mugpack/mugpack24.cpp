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
};

} // namespace

int main() {
    return run_packer(mugpack24_settings);
}
