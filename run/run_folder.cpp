/*
 * Asks platform::hold_folder for this run's hold on a folder and turns each outcome into the run's
 * course. Two outcomes end the run with status 2, one prints a warning and goes on unheld, and
 * only a held folder returns true.
 */
#include "run_folder.h"

#include "dialogue.h"
#include "platform.h"
#include "text_format.h"

bool hold_run_folder(const std::string& folder) {
    switch (platform::hold_folder(folder)) {
    case platform::folder_hold::held_by_another_run:
        fail(2, format_text(PROGRAM_TEXT("Error:%sフォルダは別に実行中のプログラムが使用中なので"
                                         "書き込めません\n"),
                            folder.c_str()));
    case platform::folder_hold::blocked:
        fail(2, format_text(PROGRAM_TEXT("Error:%s がファイルではないので%sフォルダに書き込めま"
                                         "せん（取り除いてからやり直してください）\n"),
                            platform::path_as_shown(platform::folder_hold_file(folder)).c_str(),
                            folder.c_str()));
    case platform::folder_hold::unlockable:
        // The run writes all the same, but the player should know that a
        // second run on this folder would not be stopped.
        print_text(format_text(PROGRAM_TEXT("注意:%sフォルダの mugtools.lock をロックできないので、"
                                            "同時に実行するほかのプログラムから守れません\n"),
                               folder.c_str()));
        // Falls out of the switch to return false: the run writes on, holding nothing.
        break;
    case platform::folder_hold::held:
        return true;
    // The same false, with no message here, leaving the later steps to report what fails in the
    // folder.
    case platform::folder_hold::unheld:
        break;
    }
    return false;
}
