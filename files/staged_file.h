#pragma once
// An output file written under a temporary name beside its final one (the
// final name + ".partial") and given the final name only once it is
// complete, so that a file a player uses is never a short one, an earlier
// file of that name stays until then, and a link at the final name is
// replaced rather than written through. The run holds the folder it writes
// into (hold_run_folder), so an entry at the temporary name was left by a
// run that ended: it is removed, never followed.
//
// Use: begin_staged_file with the final path; write staged.file; then
// commit_staged_files with every file that is to appear together (all are
// closed first, and none is renamed unless every close succeeded), or
// discard_staged_file on a failure. Messages name the final path.

#include "file_io.h"

#include <span>
#include <string>

// Whether a staged file is on the disk when the run says it is done.
enum class durability {
    // A re-run makes it again (the splitters' bitmaps and pages): the system
    // writes it out in its own time.
    made_again,
    // Only the run makes it, or the player's work depends on it (the archive,
    // the changes page): its bytes are flushed to the disk before it takes its
    // name, and its folder after.
    flushed,
};

struct staged_file {
    // The name the file takes when complete.
    std::string final_path;
    durability kept_on = durability::made_again;
    // The temporary file while it is written: its path is the temporary one.
    data_file file;
    // From begin_staged_file until the file is renamed or discarded.
    bool temporary_made = false;
};

// Why a staged file could not begin or be committed.
enum class staging_problem {
    none,
    // The final name holds what is not replaced (a folder, a read-only file,
    // a FIFO, a device), or the temporary file could not be created.
    cannot_create,
    // Windows: another program holds the final file open (the game).
    in_use,
    // An entry at the temporary name cannot be removed (a folder; a
    // read-only file on Windows).
    temporary_not_removable,
    // The close failed, or the rename: the file did not come out whole
    // under its final name.
    write_failed,
};

std::string temporary_path_of(const std::string& final_path);

// Checks the final name, then creates the temporary file exclusively, in
// place of whatever entry had the temporary name. On a problem nothing has
// been created.
staging_problem begin_staged_file(staged_file& staged, const std::string& final_path,
                                  durability kept_on = durability::made_again);

// As begin_staged_file, for a final name that the caller has just found free
// (an opening that found nothing there): nothing has it to refuse, so only
// the temporary file is created.
staging_problem begin_staged_file_at_free_name(staged_file& staged, const std::string& final_path);

// What committing found: the first file that failed, or none.
struct staging_outcome {
    staging_problem problem = staging_problem::none;
    staged_file* failed = nullptr;
};

// Closes every file still open, then gives each its final name in turn, then
// flushes the folder of each flushed file. A file that failed is left for
// discard_staged_file; the others stay as they are (the caller discards those
// not yet renamed). A folder's flush that fails is reported as its first
// flushed file's write failure, the file renamed already.
staging_outcome commit_staged_files(std::span<staged_file* const> files);
staging_problem commit_staged_file(staged_file& staged);

// Removes what a run that ended left at the temporary name of a file that
// is not written again, as begin_staged_file would. An entry that cannot be
// removed stays: nothing will be written there.
void remove_leftover_temporary(const std::string& final_path);

// Closes the file if it is still open and deletes the temporary file; the
// final name is left as it was.
void discard_staged_file(staged_file& staged);

// True while the temporary file is the run's: from begin_staged_file until it
// is renamed or discarded.
bool is_staged(const staged_file& staged);
