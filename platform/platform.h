#pragma once
// The one seam between the programs and the operating system. Everything that
// differs between Windows and POSIX lives behind these functions; the rest of
// the code is the same on both.
//
// Paths are program paths: CP932 bytes as the user typed them or as the
// programs built them, with backslashes. Each implementation turns them into
// what its file system takes, and finds them as the home platform does: a
// file or folder that is read or entered is found without regard to ASCII
// letter case when its spelling as typed names nothing (Windows does so
// itself; POSIX looks component by component, the exact spelling first, else
// the first matching name in byte order). A file or folder that the programs
// create keeps its name as typed, in the folder so found.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Room for a large block that the run fills whole before it reads any of it
// (mugpack24's new cells, 7.8 MB for 678 faces), not cleared. On Linux it is
// asked for in huge pages: the first touch of each 4 KiB page costs a page
// fault, and 2000 of them cost the run as much CPU time as all its reading
// and writing. Throws std::bad_alloc when there is no room.
void* allocate_large_block(std::size_t bytes);
void release_large_block(void* block) noexcept;

struct large_block_release {
    void operator()(void* block) const noexcept {
        release_large_block(block);
    }
};

// What the platform needs of the process and its standard streams before
// anything is written or opened: a standard stream the program was started
// without is opened on the null device, so that no data file takes its place;
// failed console writes and writes beyond a file size limit fail as writes
// instead of ending the process (no SIGPIPE, no SIGXFSZ on POSIX); standard
// input hands over every byte as it is.
void prepare_console_streams();

// True when the programs' own console texts are to be written in UTF-8: on
// POSIX when the locale's codeset is UTF-8. Everywhere else they are written
// as CP932 (a Windows console converts them itself, see write_console).
bool console_texts_in_utf8();

// Writes console bytes to standard output or standard error, as they are, into
// a file or pipe. A Windows console is given the same characters through its
// wide-character output, converted from CP932 whatever its code page. Failed
// writes are ignored.
void write_console(std::FILE* stream, const char* bytes, std::size_t count);

// Reads at most count bytes of standard input, at least one unless the input
// has ended: interrupted and would-block reads are waited out and retried;
// any other read error counts as the end of the input. Returns the number
// read, 0 at the end. What is typed on a Windows console comes back as CP932.
std::size_t read_standard_input(char* bytes, std::size_t count);

// True when standard output is a console (a character device).
bool standard_output_is_console();

// Waits for one key press on the console itself, never on standard input,
// with no echo. Returns at once when there is no console to wait on, or when
// the process may not read it (on POSIX, outside the terminal's foreground
// process group). The console's mode is restored before returning, and also
// when a signal ends the process during the wait.
void wait_for_console_key();

// --- The command line ----------------------------------------------------------

// One argument the program was started with, as a program path or option.
struct command_argument {
    std::string text;
    // False when some character had no CP932 form (Windows only): it stands
    // as '?' in text, which names no file.
    bool whole = true;
};

// The arguments after the program's name. POSIX: the bytes as given.
// Windows: the command line as the system keeps it, in UTF-16, split as
// Explorer and the shells quote it, each argument converted to CP932 with
// code page 932, as a typed answer is; argc and argv are not used there.
std::vector<command_argument> command_arguments(int argc, char** argv);

// True where "/?" asks a program for its help, as on Windows.
bool takes_slash_help();

// True when the user's language is Japanese: on POSIX when the locale that
// messages follow (LC_ALL, LC_MESSAGES, LANG, the first one set) is a
// Japanese one; on Windows when the system's code page is 932 or the user's
// display language is Japanese.
bool user_language_is_japanese();

// True when standard output and standard error go to one file or one pipe
// (a log taken with "> log 2>&1", or one pipe for both), where the order of
// their writes is the order of the text. On Windows two pipes cannot be told
// apart, so two pipes count as one, and so do two files whose identity the
// system does not give.
bool standard_streams_shared();

// True when the path names an existing folder (a link is followed).
bool is_existing_folder(const std::string& path);

// A program path as the player's system writes paths, for the console and
// the pages: on Windows as it is; on POSIX with every backslash a '/', as the
// path is handed to the system, so that it pastes into a shell.
std::string path_as_shown(const std::string& path);

// Memory that runs out inside these functions, where the system tells it
// apart from other failures, is reported as std::bad_alloc, like any
// allocation of the programs. A path longer than the system takes is never
// handed to it: the function fails as for a path that names no file.

// Opens an existing file for reading in binary mode. A directory is refused,
// as the home platform does. Opening never waits: a FIFO that nothing writes
// to reads as an empty file. Returns nullptr on failure.
std::FILE* open_file_for_reading(const std::string& path);

// Creates a file, or truncates an existing one, for writing in binary mode.
// Opening never waits: a FIFO that nothing reads cannot be created. Returns
// nullptr on failure.
std::FILE* create_file_for_writing(const std::string& path);

// True when a new file may be given the name of this path: no entry has the
// name, or a link (which is replaced, never followed), or a plain file that
// this process could open for writing. A directory, a read-only file, a FIFO
// or a device is not replaced.
bool may_replace_file(const std::string& path);

// --- The folder a run writes into ---------------------------------------------
//
// One run at a time writes into a folder: a run holds the folder from before
// its first file there to its end, by a lock on the first byte of a lock file
// in it (mugtools.lock), which stays there after the run. The system ends the
// lock with the process, however the process ends, so a run that ended never
// blocks the next one. POSIX takes a record lock (fcntl, on the open file
// description where the system has such locks); Windows takes LockFileEx,
// which Wine turns into the same POSIX record lock, so that a native run and
// a Windows run under Wine exclude each other on one folder.
//
// The hold is never lost without a word: a link at the lock file's name is
// removed, never followed, and a plain file made in its place; anything else
// there that is no plain file (a folder, a FIFO, a device, a socket) is left
// as it is and the run must not go on.

enum class folder_hold {
    held,
    // A live run holds the folder.
    held_by_another_run,
    // No hold could be taken because the folder takes no files (it is
    // missing or read-only). The run goes on; what it cannot write shows at
    // that step.
    unheld,
    // Something that is no plain file has the lock file's name (a folder, a
    // FIFO, a device, or under Wine a POSIX link that cannot be removed
    // without what it leads to). Nothing was changed.
    blocked,
    // The folder takes files, but the lock file cannot be locked: the file
    // system has no locks (some network shares), or a lock file that the run
    // may not write is there. The run goes on unheld and must say so.
    unlockable,
};

// The lock file of a folder, as a program path.
inline std::string folder_hold_file(const std::string& folder_path) {
    return folder_path + "\\mugtools.lock";
}

// Holds the folder for the rest of the process's life.
folder_hold hold_folder(const std::string& folder_path);

// --- Files written under a temporary name -------------------------------------
//
// An output file is written under a temporary name beside its final one and
// renamed over it when complete. The folder is held by the run (hold_folder),
// so whatever has the temporary name when the run comes to it was left by a
// run that ended: it is removed, never followed.

// Whether a file may be given the final name of an output file: nothing has
// it, a link (replaced, never followed) or a plain file that this process
// could write; on Windows not while another program holds it open so that it
// cannot be replaced. A directory, a read-only file, a FIFO, a device or a
// socket is refused.
enum class replacement { allowed, refused, in_use };
replacement check_replacement(const std::string& path);

enum class temporary_creation {
    created,
    // An entry of that name cannot be removed: a folder, a read-only file on
    // Windows.
    cannot_remove,
    cannot_create,
};

struct temporary_file {
    temporary_creation outcome = temporary_creation::cannot_create;
    std::FILE* stream = nullptr;
};

// Creates the temporary file for writing in binary mode, exclusively, in
// place of any entry of that name: a file, or a link of any kind, which is
// removed itself, never what it leads to.
temporary_file create_temporary_file(const std::string& path);

enum class final_rename { renamed, in_use, failed };

// Gives the closed temporary file its final name in the same folder in one
// step, replacing the file or link of that name. Windows reports a final file
// that another program holds open as in use.
final_rename rename_temporary_file(const std::string& from_path, const std::string& to_path);

// Removes the entry of this name, a file or a link, never what a link leads
// to: true when no entry has the name any more, also when none had it.
bool remove_entry(const std::string& path);

// --- Putting what a run promises on the disk ---------------------------------
//
// A rename is atomic, not durable: after a power cut the new name can lead to
// a file whose bytes never left the system's memory, and a move can be
// undone. The files a player keeps (the archive, the changes page, the faces
// moved aside) are therefore flushed before they take their names, and their
// folders after. A file system that has nothing to flush (it keeps no cache
// of its own, or cannot be asked) counts as flushed.

// Writes the file's bytes, which the stream has handed to the system already,
// through to the disk (POSIX fsync, Windows FlushFileBuffers).
bool flush_file_to_disk(std::FILE* stream);

// Puts the folder's entries, the names given, moved and removed in it, on the
// disk (POSIX fsync of the folder). Windows writes a rename or move through
// to the disk itself (MOVEFILE_WRITE_THROUGH), so nothing is left to do there.
// An empty path is the current folder.
bool flush_folder_to_disk(const std::string& folder_path);

// --- A file that an output file replaces ------------------------------------
//
// Before a new face bitmap takes its name, the file that has the name is
// compared with it, and moved aside when the player changed it.

// The local date and time, to the second, in the system's time zone.
struct calendar_time {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
calendar_time local_time_now();

enum class replaced_entry {
    // Nothing has the name.
    none,
    // A plain file, opened for reading in binary mode.
    plain_file,
    // A plain file that cannot be opened for reading.
    unreadable,
    // A link (never followed: renaming over it leaves its target as it is), a
    // folder, a FIFO, a device.
    other,
};

struct replaced_file {
    replaced_entry kind = replaced_entry::none;
    std::FILE* stream = nullptr;
    std::int64_t size = 0;
};

// What has the final name of an output file: the entry that the rename of
// the new file replaces (on POSIX the name as typed in the folder found as
// the home platform finds it, as the rename makes it).
replaced_file open_replaced_file(const std::string& path);

enum class entry_move { moved, source_gone, failed };

// Gives the entry at from_path (itself, never what a link leads to) the path
// to_path on the same volume in one step; an entry that has to_path already
// is never replaced. source_gone: nothing had from_path.
entry_move move_entry(const std::string& from_path, const std::string& to_path);

// Moves a stream to an absolute position counted from the start of its file.
bool seek_file(std::FILE* stream, std::int64_t position);

// The size in bytes of the file under an open stream, when it is a plain file
// on a disk. A pipe, a FIFO, a device, or a file whose size cannot be asked
// for gives nothing: only reading tells what they hold.
std::optional<std::int64_t> plain_file_size(std::FILE* stream);

bool delete_file(const std::string& path);

// True when the path names a plain file (a link is followed), as opening it
// for reading would find it; false for a folder or nothing.
bool is_existing_file(const std::string& path);

// When a plain file was last modified (a link is followed), as a number that
// only compares with another of the same platform: a later time is larger.
// Nothing for a folder, a missing file or a time that cannot be asked for.
std::optional<std::int64_t> file_modification_time(const std::string& path);

// True when both paths name one existing file, whatever way each reaches it
// (another spelling, a link).
bool is_same_file(const std::string& path, const std::string& other_path);

// True when the entry of this name is itself, not through a link, the only
// name of the file that the other path reaches: removing the entry would
// remove that file. A link, or one of several names of a file, is not.
bool is_only_name_of(const std::string& entry_path, const std::string& file_path);

// Creates one directory level; an existing directory is left as it is.
bool create_directory(const std::string& path);

// True when the path names an existing entry of any kind: a file, a folder,
// a link. POSIX finds it as the home platform does, without regard to ASCII
// letter case where the spelling as typed names nothing.
bool entry_exists(const std::string& path);

// How the platform's own ways of handing a path over (a file dropped into the
// console window, a path copied from the file manager) wrap it in quotes.
enum class path_quoting {
    // Windows: one pair of double quotes, "C:\Program Files\...".
    double_quotes,
    // POSIX terminals: one pair of single quotes, or of double quotes, with
    // blanks after the closing one ('/home/.../kaodata.s7' ).
    single_or_double_quotes_then_blanks,
};
path_quoting dropped_path_quoting();

// The names of the plain files in a folder, in no particular order: no
// directories, nothing hidden or system, symbolic links followed. A folder that
// cannot be listed gives no names.
std::vector<std::string> list_plain_files(const std::string& folder_path);

// The names of the folders in a folder, in no particular order: no links to
// folders, not "." nor "..". A folder that cannot be listed gives no names.
std::vector<std::string> list_folders(const std::string& folder_path);

// How the file system encodes names and paths: UTF-8 on POSIX, CP932 on
// Windows (the programs' paths go to the wide file functions as code page 932).
enum class name_encoding { cp932, utf8 };
name_encoding file_system_encoding();

// The number of characters in a file name as the file system encodes it.
std::size_t count_name_characters(const std::string& name);

} // namespace platform
