#include "run_folder.h"

#include "dialogue.h"
#include "platform.h"
#include "text_format.h"

void hold_run_folder(const std::string& folder) {
    if (platform::hold_folder(folder) == platform::folder_hold::held_by_another_run) {
        fail(2, format_text(PROGRAM_TEXT("Error:%sフォルダは別に実行中のプログラムが使用中なので"
                                         "書き込めません\n"),
                            folder.c_str()));
    }
}
