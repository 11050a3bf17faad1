#include "staging_failure.h"

#include "dialogue.h"
#include "text_format.h"

namespace {

// The message and status that end the run: the step's own, unless the
// problem has a message of its own.
step_failure failure_of(staging_problem problem, const staged_file& staged,
                        const step_failure& step) {
    switch (problem) {
    case staging_problem::in_use:
        return {2, format_text(
                       PROGRAM_TEXT(
                           "Error:%sファイルは他のプログラムが使用中なので置き換えられません\n"),
                       staged.final_path.c_str())};
    case staging_problem::temporary_not_removable:
        // Named by its own name: the player deletes it.
        return {2, format_text(PROGRAM_TEXT("Error:一時ファイル %s を削除できません\n"),
                               staged.file.path.c_str())};
    case staging_problem::none:
    case staging_problem::cannot_create:
    case staging_problem::write_failed:
        break;
    }
    return step;
}

} // namespace

void fail_staging(staging_problem problem, staged_file& staged, const step_failure& step) {
    const step_failure failure = failure_of(problem, staged, step);
    fail(failure.exit_status, failure.message, staged);
}

void fail_staging(staging_problem problem, staged_file& staged, const step_failure& step,
                  staged_file& other_unfinished) {
    const step_failure failure = failure_of(problem, staged, step);
    fail(failure.exit_status, failure.message, staged, other_unfinished);
}
