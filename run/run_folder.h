#pragma once
// One run at a time writes into a folder. A program holds the folder it
// writes into from before its first file there until it ends: a second
// program on that folder, of either kind, natively or under Wine, is refused
// before it writes anything. See platform::hold_folder for how.

#include <string>

// Holds the folder, as the player answered it, for the rest of the run. When
// a run that is still going holds it, or something that is no file has the
// lock file's name (a folder, a FIFO, a device), the run ends here (status
// 2), nothing written. A folder that takes files but cannot be held (its
// file system has no locks, or its lock file cannot be written) is written
// unheld, and the run says so. A folder that takes no files (missing,
// read-only) is left to the steps that write in it, which report what fails.
// True when the run holds the folder.
bool hold_run_folder(const std::string& folder);
