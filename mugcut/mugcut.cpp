// mugcut: splits kaodata.s7 into 8-bit face bitmaps and a captioned index page.

#include "editor_palette_names.h"
#include "splitter.h"

namespace {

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
};

} // namespace

int main() {
    return run_splitter(mugcut_settings);
}
