// mugpack: packs a folder of 8-bit face bitmaps into a new kaodata.s7.

#include "packer.h"

namespace {

const game_settings mugpack_games[] = {
    {
        .archive_ending = "",
        .default_folder = "KAO_BMP",
        .archive_name = "kaodata.s7",
    },
};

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
};

} // namespace

int main() {
    return run_packer(mugpack_settings);
}
