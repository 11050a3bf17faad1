#include "staging_failure.h"

#include "dialogue.h"
#include "text_format.h"

void fail_staging(staging_problem problem, staged_file& staged, const step_failure& step) {
    switch (problem) {
    case staging_problem::another_run_writing:
        fail(2,
             format_text(PROGRAM_TEXT("Error:%sファイルは別に実行中のプログラムが書き込み中なので"
                                      "作成できません\n"),
                         staged.final_path.c_str()),
             staged);
    case staging_problem::in_use:
        fail(2,
             format_text(
                 PROGRAM_TEXT("Error:%sファイルは他のプログラムが使用中なので置き換えられません\n"),
                 staged.final_path.c_str()),
             staged);
    case staging_problem::temporary_not_removable:
        // Named by its own name: the player deletes it.
        fail(2,
             format_text(PROGRAM_TEXT("Error:一時ファイル %s を削除できません\n"),
                         staged.file.path.c_str()),
             staged);
    case staging_problem::none:
    case staging_problem::cannot_create:
    case staging_problem::write_failed:
        break;
    }
    fail(step.exit_status, step.message, staged);
}
