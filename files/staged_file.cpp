#include "staged_file.h"

#include "io_faults.h"
#include "platform.h"

#include <algorithm>
#include <vector>

namespace {

staging_problem problem_of(platform::temporary_creation outcome) {
    switch (outcome) {
    case platform::temporary_creation::created:
        return staging_problem::none;
    case platform::temporary_creation::cannot_remove:
        return staging_problem::temporary_not_removable;
    case platform::temporary_creation::cannot_create:
        break;
    }
    return staging_problem::cannot_create;
}

staging_problem problem_of(platform::final_rename outcome) {
    switch (outcome) {
    case platform::final_rename::renamed:
        return staging_problem::none;
    case platform::final_rename::in_use:
        return staging_problem::in_use;
    case platform::final_rename::failed:
        break;
    }
    return staging_problem::write_failed;
}

// The file is closed; on a failure it stays for the deletion.
staging_problem rename_staged_file(staged_file& staged) {
    if (io_fault_at(io_operation::rename, staged.file.path)) {
        return staging_problem::write_failed;
    }
    const staging_problem problem =
        problem_of(platform::rename_temporary_file(staged.file.path, staged.final_path));
    if (problem == staging_problem::none) {
        // The temporary file is no more: nothing is left to delete.
        staged.temporary_made = false;
        staged.file.path.clear();
    }
    return problem;
}

// The renames are on the disk once the folders that hold the new names are:
// each folder once, after all the renames in it.
staging_outcome flush_folders(std::span<staged_file* const> files) {
    std::vector<std::string> flushed;
    for (staged_file* staged : files) {
        if (staged->kept_on != durability::flushed) {
            continue;
        }
        const std::string folder = folder_of(staged->final_path);
        if (std::find(flushed.begin(), flushed.end(), folder) != flushed.end()) {
            continue;
        }
        if (!flush_folder(folder)) {
            return staging_outcome{staging_problem::write_failed, staged};
        }
        flushed.push_back(folder);
    }
    return staging_outcome{};
}

// The staged file as it stands before its temporary file is made.
void prepare_staged_file(staged_file& staged, const std::string& final_path, durability kept_on) {
    staged.final_path = final_path;
    staged.kept_on = kept_on;
    staged.file = data_file{nullptr, temporary_path_of(final_path), nullptr};
}

// Creates the temporary file in place of whatever entry has its name.
staging_problem create_temporary(staged_file& staged) {
    if (io_fault_at(io_operation::create, staged.file.path)) {
        return staging_problem::cannot_create;
    }
    const platform::temporary_file temporary = platform::create_temporary_file(staged.file.path);
    if (temporary.outcome == platform::temporary_creation::created) {
        staged.temporary_made = true;
        staged.file = take_written_stream(temporary.stream, staged.file.path);
        staged.file.flushed_on_close = staged.kept_on == durability::flushed;
    }
    return problem_of(temporary.outcome);
}

} // namespace

std::string temporary_path_of(const std::string& final_path) {
    return final_path + ".partial";
}

staging_problem begin_staged_file(staged_file& staged, const std::string& final_path,
                                  durability kept_on) {
    prepare_staged_file(staged, final_path, kept_on);
    switch (platform::check_replacement(final_path)) {
    case platform::replacement::allowed:
        break;
    case platform::replacement::refused:
        return staging_problem::cannot_create;
    case platform::replacement::in_use:
        return staging_problem::in_use;
    }
    return create_temporary(staged);
}

staging_problem begin_staged_file_at_free_name(staged_file& staged, const std::string& final_path) {
    prepare_staged_file(staged, final_path, durability::made_again);
    return create_temporary(staged);
}

void remove_leftover_temporary(const std::string& final_path) {
    platform::remove_entry(temporary_path_of(final_path));
}

staging_outcome commit_staged_files(std::span<staged_file* const> files) {
    // The close writes each file's last bytes: no file takes its final name
    // unless all of them are whole.
    // A file its writer closed already, to report its own close, is skipped.
    for (staged_file* staged : files) {
        if (staged->file.is_open() && !close_file(staged->file)) {
            return staging_outcome{staging_problem::write_failed, staged};
        }
    }
    for (staged_file* staged : files) {
        const staging_problem problem = rename_staged_file(*staged);
        if (problem != staging_problem::none) {
            return staging_outcome{problem, staged};
        }
    }
    return flush_folders(files);
}

staging_problem commit_staged_file(staged_file& staged) {
    staged_file* const files[] = {&staged};
    return commit_staged_files(files).problem;
}

void discard_staged_file(staged_file& staged) {
    if (staged.file.is_open()) {
        // A file about to be deleted is not written to the disk first.
        staged.file.flushed_on_close = false;
        close_file(staged.file);
    }
    if (!is_staged(staged)) {
        return;
    }
    staged.temporary_made = false;
    delete_file(staged.file.path);
}

bool is_staged(const staged_file& staged) {
    return staged.temporary_made;
}
