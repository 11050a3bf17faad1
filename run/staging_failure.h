#pragma once
// The end of a run whose staged output file could not begin or take its final
// name. A file that cannot be created, or did not come out whole, keeps the
// message and status of the step that writes it; a final file held open by
// another program and a temporary entry that cannot be removed have messages
// of their own, status 2.

#include "staged_file.h"

#include <string>

// The step's message and status, for cannot_create and write_failed.
struct step_failure {
    int exit_status;
    std::string message;
};

// The temporary file, when this run made it, is deleted after the key press.
[[noreturn]] void fail_staging(staging_problem problem, staged_file& staged,
                               const step_failure& step);
// The same when another staged file of the run is unfinished too: both are
// deleted, this one first.
[[noreturn]] void fail_staging(staging_problem problem, staged_file& staged,
                               const step_failure& step, staged_file& other_unfinished);
