// mugpack24: packs a folder of 24-bit (or 8-bit) face bitmaps into a new
// kaodata.s6, their colours matched to the palette of the game's kaodata.s6.

#include "packer.h"

namespace {

const packer_settings mugpack24_settings{
    .title_line = PROGRAM_TEXT("三国志6 顔グラ結合(24bitBMPファイル群 → kaodata.s6)"),
    .default_folder = "KAO_S6_24BMP",
    .archive_name = "kaodata.s6",
    .reading = bitmap_reading::colours,
    .default_original_path = "SAN6\\kaodata.s6",
    .palette_base_name = "palette",
    .palette_message = PROGRAM_TEXT("Error:palette.s6ファイルからパレット情報を読めません\n"),
    .face_count_message = PROGRAM_TEXT("Error:kaodata.s6ファイルから顔グラ個数を読めません\n"),
};

} // namespace

int main() {
    return run_packer(mugpack24_settings);
}
