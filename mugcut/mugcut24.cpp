// mugcut24: splits kaodata.s6 into 24-bit face bitmaps and an index page
// without captions.

#include "editor_palette_names.h"
#include "splitter.h"

namespace {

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
};

} // namespace

int main() {
    return run_splitter(mugcut24_settings);
}
