// POSIX side of the platform seam (Linux first).

#include "platform.h"

#include "utf8.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <new>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

void* allocate_large_block(std::size_t bytes) {
    // Huge pages are 2 MiB on the processors Linux runs the programs on;
    // aligned_alloc wants a size that is a multiple of the alignment.
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    const std::size_t rounded =
        (std::max<std::size_t>(bytes, 1) + huge_page - 1) / huge_page * huge_page;
    void* block = std::aligned_alloc(huge_page, rounded);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    // Only advice: where huge pages are off, the block has ordinary pages.
    madvise(block, rounded, MADV_HUGEPAGE);
#endif
    return block;
}

void release_large_block(void* block) noexcept {
    std::free(block);
}
namespace {

// The programs' paths use the backslash as separator; POSIX takes '/'. UTF-8
// never holds the byte 0x5C inside a character, so every one of them is a
// separator here.
std::string native_path(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

// Finding a path as the home platform finds it. Its file systems ignore ASCII
// letter case, so game files copied from its discs often come in upper case
// (SAN7/KAODATA.S7, P_KAO.S7) while the programs and their players name them
// in lower case. A path that names nothing as typed is looked up component
// by component: a component whose spelling exists is taken as it is, else the
// first name in byte order of the folder's entries that matches it without
// regard to ASCII letter case.

bool native_entry_exists(const std::string& native) {
    struct stat status {};
    return lstat(native.c_str(), &status) == 0;
}

char folded_ascii(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool same_ignoring_ascii_case(const std::string& name, const char* other) {
    std::size_t i = 0;
    for (; i < name.size() && other[i] != '\0'; ++i) {
        if (folded_ascii(name[i]) != folded_ascii(other[i])) {
            return false;
        }
    }
    return i == name.size() && other[i] == '\0';
}

// Calls visit with each entry of the folder (a native path), "." and ".."
// included, in the order the system lists them. A folder that cannot be
// listed visits nothing.
template <typename Visit> void for_each_entry(const std::string& native_folder, Visit visit) {
    DIR* directory = opendir(native_folder.c_str());
    if (directory == nullptr) {
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        return;
    }
    while (const dirent* entry = readdir(directory)) {
        visit(*entry);
    }
    closedir(directory);
}

// The entry of the folder (native, ending in '/', or empty for the current
// one) whose name matches the name without regard to ASCII letter case, the
// first in byte order; nothing when none matches or the folder cannot be
// listed.
std::optional<std::string> name_in_any_case(const std::string& folder, const std::string& name) {
    std::optional<std::string> found;
    for_each_entry(folder.empty() ? "." : folder, [&name, &found](const dirent& entry) {
        if (same_ignoring_ascii_case(name, entry.d_name) &&
            (!found || std::string_view(entry.d_name) < *found)) {
            found = entry.d_name;
        }
    });
    return found;
}

// The native path of an existing entry as the home platform finds it; the
// path as typed when that names an entry, or when no spelling does.
std::string found_native_path(const std::string& native) {
    if (native.empty() || native_entry_exists(native)) {
        return native;
    }
    std::string found;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = native.find('/', start);
        const std::string component = native.substr(start, end - start);
        if (component.empty() || component == "." || component == ".." ||
            native_entry_exists(found + component)) {
            found += component;
        } else if (const std::optional<std::string> other = name_in_any_case(found, component)) {
            found += *other;
        } else {
            return native;
        }
        if (end == std::string::npos) {
            return found;
        }
        found += '/';
        start = end + 1;
    }
}

// A file or folder read or entered: found as the home platform finds it.
std::string read_native_path(const std::string& path) {
    return found_native_path(native_path(path));
}

// The folders the run holds (hold_folder), as the programs spell them and as
// they were found. The run made or entered each of them itself and no other
// run writes there until it ends, so the letter case found once stands for
// the whole run: a file made in such a folder costs no look-up of its
// folder's spelling.
struct held_folder {
    std::string typed;
    std::string found;
};
std::vector<held_folder> held_folders;

// A folder as the home platform finds it; a held folder as it was found when
// the run took it.
std::string found_folder_native_path(const std::string& native_folder) {
    for (const held_folder& held : held_folders) {
        if (held.typed == native_folder) {
            return held.found;
        }
    }
    return found_native_path(native_folder);
}

// A file or folder the programs create: its folder found as the home platform
// finds it, its own name as typed.
std::string created_native_path(const std::string& path) {
    const std::string native = native_path(path);
    const std::size_t last_separator = native.rfind('/');
    if (last_separator == std::string::npos) {
        return native;
    }
    return found_folder_native_path(native.substr(0, last_separator)) +
           native.substr(last_separator);
}

int read_terminal_byte(int terminal, unsigned char& byte) {
    ssize_t got;
    do {
        got = read(terminal, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
}

// After the first byte of a key, takes the rest of what the same key sent (an
// escape sequence, or the further bytes of a multi-byte character), so that
// none of it reaches the shell after the program ends. The bytes of one key
// arrive together; a pause of a tenth of a second means the key is complete.
void drain_rest_of_key(int terminal, struct termios raw) {
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    if (tcsetattr(terminal, TCSANOW, &raw) != 0) {
        return;
    }
    unsigned char byte = 0;
    while (read_terminal_byte(terminal, byte) == 1) {
    }
}

bool starts_longer_key(unsigned char byte) {
    const unsigned char escape = 0x1B;
    return byte == escape || byte >= 0x80;
}

// The terminal whose mode the key wait changed, and its mode before, so that a
// signal that ends the process during the wait can put the mode back first.
int waiting_terminal = -1;
struct termios mode_before_wait {};

// The signals that end the process during the wait although the terminal is
// raw: Ctrl+\ (SIGQUIT), and SIGTERM and SIGHUP from outside.
constexpr int ending_signals[] = {SIGQUIT, SIGTERM, SIGHUP};

extern "C" void restore_terminal_and_end(int signal_number) {
    // The handler was reset to the default on entry (SA_RESETHAND): raised
    // again, the signal takes its default effect once this handler returns.
    tcsetattr(waiting_terminal, TCSANOW, &mode_before_wait);
    raise(signal_number);
}

// What the process did with the wait's signals before it; the wait puts it back.
struct signal_dispositions {
    struct sigaction ending[std::size(ending_signals)];
    struct sigaction background_output;
    struct sigaction background_input;
};

signal_dispositions take_signals_for_wait() {
    signal_dispositions before{};
    struct sigaction restoring {};
    restoring.sa_handler = restore_terminal_and_end;
    restoring.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], nullptr, &before.ending[i]);
        // A signal the process was told to ignore stays ignored.
        if (before.ending[i].sa_handler == SIG_DFL) {
            sigaction(ending_signals[i], &restoring, nullptr);
        }
    }
    // Should the process be moved to the background during the wait, setting
    // or reading the terminal fails instead of stopping the process.
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    sigaction(SIGTTOU, &ignoring, &before.background_output);
    sigaction(SIGTTIN, &ignoring, &before.background_input);
    return before;
}

void give_back_signals(const signal_dispositions& before) {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], &before.ending[i], nullptr);
    }
    sigaction(SIGTTOU, &before.background_output, nullptr);
    sigaction(SIGTTIN, &before.background_input, nullptr);
}

// Only the terminal's foreground process group can be given a key; a process
// in the background would be stopped by the terminal instead.
bool in_terminal_foreground(int terminal) {
    return tcgetpgrp(terminal) == getpgrp();
}

void wait_on_raw_terminal(int terminal, const struct termios& saved) {
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Ctrl+C and Ctrl+Z arrive as keys, as in the home platform's console;
    // Ctrl+\ still interrupts, as Ctrl+Break does there.
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    // Pending input is kept: a key typed while the program worked counts.
    if (tcsetattr(terminal, TCSANOW, &raw) != 0) {
        return;
    }
    unsigned char key = 0;
    if (read_terminal_byte(terminal, key) == 1 && starts_longer_key(key)) {
        drain_rest_of_key(terminal, raw);
    }
    tcsetattr(terminal, TCSANOW, &saved);
}

bool is_closed_descriptor(int descriptor) {
    return fcntl(descriptor, F_GETFD) == -1 && errno == EBADF;
}

// Opens a file without waiting on it (a FIFO with no process at its other
// end), then gives it back blocking reads and writes as a stream. A file
// that was created or truncated for the stream is deleted again when no
// stream comes of it.
// Opens the path as typed first, and looks it up in other letter cases only
// when a name in it does not exist as typed: every face bitmap a run opens is
// spelt as the folder holds it, and costs no system call more than that.
int open_native(const std::string& path, int flags, std::string& native) {
    flags |= O_NONBLOCK | O_CLOEXEC;
    native = native_path(path);
    int descriptor = open(native.c_str(), flags, 0666);
    if (descriptor < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        const int error = errno;
        const std::string found =
            (flags & O_CREAT) != 0 ? created_native_path(path) : read_native_path(path);
        if (found != native) {
            native = found;
            descriptor = open(native.c_str(), flags, 0666);
        } else {
            // The look-up found no other spelling; the open's own reason stands.
            errno = error;
        }
    }
    return descriptor;
}

std::FILE* open_stream(const std::string& path, int flags, const char* mode) {
    std::string native;
    const int descriptor = open_native(path, flags, native);
    if (descriptor < 0) {
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        return nullptr;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    // A plain file never waits, O_NONBLOCK or not. Anything else (a FIFO, a
    // device) gets blocking reads and writes back: O_NONBLOCK is the only
    // status flag the file was opened with, so clearing them all clears it.
    if (!S_ISREG(status.st_mode) && fcntl(descriptor, F_SETFL, 0) == -1) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, mode);
    if (stream == nullptr) {
        // The C library could not allocate the stream itself.
        const int error = errno;
        close(descriptor);
        if ((flags & O_CREAT) != 0) {
            unlink(native.c_str());
        }
        if (error == ENOMEM) {
            throw std::bad_alloc();
        }
    }
    return stream;
}

// True for UTF-8 in any spelling: utf8, UTF-8, ... Allocates nothing: it runs
// before the memory reserve of the run is set aside.
bool names_utf8(const char* codeset) {
    const char wanted[] = "UTF8";
    std::size_t matched = 0;
    for (const char* c = codeset; *c != '\0'; ++c) {
        if (*c == '-') {
            continue;
        }
        const char upper = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 32) : *c;
        if (matched == sizeof wanted - 1 || upper != wanted[matched]) {
            return false;
        }
        ++matched;
    }
    return matched == sizeof wanted - 1;
}

} // namespace

void prepare_console_streams() {
    // Descriptors 0, 1 and 2 are taken first, so that no data file opened
    // later becomes standard output and receives console text.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (is_closed_descriptor(descriptor)) {
            const int null_device = open("/dev/null", O_RDWR);
            if (null_device >= 0 && null_device != descriptor) {
                dup2(null_device, descriptor);
                close(null_device);
            }
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool console_texts_in_utf8() {
    // The locale is read, not kept: everything else runs in the C locale.
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        utf8 = names_utf8(nl_langinfo(CODESET));
    }
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

void write_console(std::FILE* stream, const char* bytes, std::size_t count) {
    std::fwrite(bytes, 1, count, stream);
}

std::size_t read_standard_input(char* bytes, std::size_t count) {
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, bytes, count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A non-blocking standard input with nothing yet: wait for it.
            struct pollfd input {
                STDIN_FILENO, POLLIN, 0
            };
            poll(&input, 1, -1);
        } else if (errno != EINTR) {
            return 0;
        }
    }
}

bool standard_output_is_console() {
    return isatty(STDOUT_FILENO) != 0;
}

void wait_for_console_key() {
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        return;
    }
    const signal_dispositions before = take_signals_for_wait();
    if (in_terminal_foreground(terminal) && tcgetattr(terminal, &mode_before_wait) == 0) {
        waiting_terminal = terminal;
        wait_on_raw_terminal(terminal, mode_before_wait);
    }
    give_back_signals(before);
    waiting_terminal = -1;
    close(terminal);
}

std::string path_as_shown(const std::string& path) {
    return native_path(path);
}

std::FILE* open_file_for_reading(const std::string& path) {
    return open_stream(path, O_RDONLY, "rb");
}

std::FILE* create_file_for_writing(const std::string& path) {
    return open_stream(path, O_WRONLY | O_CREAT | O_TRUNC, "wb");
}

bool may_replace_file(const std::string& path) {
    std::string native = native_path(path);
    struct stat status {};
    int found = lstat(native.c_str(), &status);
    if (found != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        // Nothing as typed; the folder may exist in another letter case.
        const int error = errno;
        const std::string other = created_native_path(path);
        if (other == native) {
            return error == ENOENT;
        }
        native = other;
        found = lstat(native.c_str(), &status);
    }
    if (found != 0) {
        return errno == ENOENT;
    }
    if (S_ISLNK(status.st_mode)) {
        return true;
    }
    // What opening the file for writing would say, without opening it.
    return S_ISREG(status.st_mode) && faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) == 0;
}

bool seek_file(std::FILE* stream, std::int64_t position) {
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

std::optional<std::int64_t> plain_file_size(std::FILE* stream) {
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return std::int64_t{status.st_size};
}

calendar_time local_time_now() {
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return calendar_time{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
}

replaced_file open_replaced_file(const std::string& path) {
    replaced_file replaced;
    // The name as typed first: a face bitmap's folder is usually spelt as it
    // is, and then its look-up costs nothing more.
    std::string native = native_path(path);
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int descriptor = open(native.c_str(), flags);
    if (descriptor < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        const int error = errno;
        const std::string found = created_native_path(path);
        if (found != native) {
            native = found;
            descriptor = open(native.c_str(), flags);
        } else {
            errno = error;
        }
    }
    if (descriptor < 0) {
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        if (errno == ENOENT || errno == ENOTDIR) {
            return replaced;
        }
        // O_NOFOLLOW refuses a link with ELOOP; anything else that cannot be
        // opened is told apart by what it is.
        struct stat status {};
        replaced.kind =
            errno != ELOOP && lstat(native.c_str(), &status) == 0 && S_ISREG(status.st_mode)
                ? replaced_entry::unreadable
                : replaced_entry::other;
        return replaced;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        replaced.kind = replaced_entry::other;
        return replaced;
    }
    replaced.stream = fdopen(descriptor, "rb");
    if (replaced.stream == nullptr) {
        const int error = errno;
        close(descriptor);
        if (error == ENOMEM) {
            throw std::bad_alloc();
        }
        replaced.kind = replaced_entry::unreadable;
        return replaced;
    }
    replaced.kind = replaced_entry::plain_file;
    replaced.size = std::int64_t{status.st_size};
    return replaced;
}

entry_move move_entry(const std::string& from_path, const std::string& to_path) {
    const std::string from = created_native_path(from_path);
    const std::string to = created_native_path(to_path);
    int moved = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system that cannot refuse to replace in the same step: the
        // new path is one that this run made, so nothing is expected there.
        struct stat status {};
        moved = lstat(to.c_str(), &status) == 0 ? -1 : std::rename(from.c_str(), to.c_str());
    }
    if (moved == 0) {
        return entry_move::moved;
    }
    struct stat status {};
    return lstat(from.c_str(), &status) != 0 && errno == ENOENT ? entry_move::source_gone
                                                                : entry_move::failed;
}

bool delete_file(const std::string& path) {
    return unlink(created_native_path(path).c_str()) == 0;
}

bool is_existing_file(const std::string& path) {
    struct stat status {};
    return stat(read_native_path(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::int64_t> file_modification_time(const std::string& path) {
    struct stat status {};
    if (stat(read_native_path(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    constexpr std::int64_t nanoseconds_per_second = 1000000000;
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * nanoseconds_per_second +
           status.st_mtim.tv_nsec;
}

bool is_same_file(const std::string& path, const std::string& other_path) {
    struct stat first {};
    struct stat second {};
    return stat(read_native_path(path).c_str(), &first) == 0 &&
           stat(read_native_path(other_path).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool is_only_name_of(const std::string& entry_path, const std::string& file_path) {
    struct stat entry {};
    struct stat file {};
    return lstat(created_native_path(entry_path).c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
           entry.st_nlink == 1 && stat(read_native_path(file_path).c_str(), &file) == 0 &&
           entry.st_dev == file.st_dev && entry.st_ino == file.st_ino;
}

bool create_directory(const std::string& path) {
    // A folder whose name matches in another letter case is the one the home
    // platform would enter: it is left as it is, like an existing folder.
    if (native_entry_exists(read_native_path(path))) {
        return false;
    }
    return mkdir(created_native_path(path).c_str(), 0777) == 0;
}

bool entry_exists(const std::string& path) {
    return native_entry_exists(read_native_path(path));
}

bool is_existing_folder(const std::string& path) {
    struct stat status {};
    return stat(read_native_path(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<command_argument> command_arguments(int argc, char** argv) {
    std::vector<command_argument> arguments;
    for (int n = 1; n < argc; ++n) {
        arguments.push_back({argv[n], true});
    }
    return arguments;
}

bool takes_slash_help() {
    return false;
}

bool user_language_is_japanese() {
    // The variables themselves, as setlocale would read them: a Japanese
    // locale that is not installed still says what the user reads.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value[0] == 'j' && value[1] == 'a' &&
                   (value[2] == '\0' || value[2] == '_' || value[2] == '.' || value[2] == '@');
        }
    }
    return false;
}

bool standard_streams_shared() {
    struct stat output {};
    struct stat error {};
    return isatty(STDOUT_FILENO) == 0 && fstat(STDOUT_FILENO, &output) == 0 &&
           fstat(STDERR_FILENO, &error) == 0 && output.st_dev == error.st_dev &&
           output.st_ino == error.st_ino;
}

path_quoting dropped_path_quoting() {
    return path_quoting::single_or_double_quotes_then_blanks;
}

std::vector<std::string> list_plain_files(const std::string& folder_path) {
    std::vector<std::string> names;
    const std::string folder = read_native_path(folder_path);
    for_each_entry(folder, [&folder, &names](const dirent& entry) {
        bool plain = entry.d_type == DT_REG;
        if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
            struct stat status {};
            const std::string entry_path = folder + "/" + entry.d_name;
            plain = stat(entry_path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        }
        if (plain) {
            names.emplace_back(entry.d_name);
        }
    });
    return names;
}

std::vector<std::string> list_folders(const std::string& folder_path) {
    std::vector<std::string> names;
    const std::string folder = read_native_path(folder_path);
    for_each_entry(folder, [&folder, &names](const dirent& entry) {
        const std::string_view name = entry.d_name;
        if (name == "." || name == "..") {
            return;
        }
        bool is_folder = entry.d_type == DT_DIR;
        if (entry.d_type == DT_UNKNOWN) {
            struct stat status {};
            const std::string entry_path = folder + "/" + entry.d_name;
            is_folder = lstat(entry_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        }
        if (is_folder) {
            names.emplace_back(name);
        }
    });
    return names;
}

name_encoding file_system_encoding() {
    return name_encoding::utf8;
}

std::size_t count_name_characters(const std::string& name) {
    return count_utf8_characters(name);
}

// --- The folder a run writes into -------------------------------------------

namespace {

// A lock on the first byte of the whole file, for writing: it excludes every
// other lock on that byte.
struct flock first_byte_write_lock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return lock;
}

bool lock_first_byte(int descriptor) {
    struct flock lock = first_byte_write_lock();
#ifdef F_OFD_SETLK
    // A lock of the open file description, not of the process: no other
    // descriptor of the process that is closed can end it.
    if (fcntl(descriptor, F_OFD_SETLK, &lock) == 0) {
        return true;
    }
    if (errno != EINVAL) {
        return false;
    }
    lock = first_byte_write_lock();
#endif
    return fcntl(descriptor, F_SETLK, &lock) == 0;
}

enum class lock_entry { absent, plain_file, link_removed, blocked, unknown };

// What has the lock file's name, looked at without following a link; a link
// is removed on the way, so that the file is made in its place.
lock_entry clear_lock_entry(const std::string& path) {
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0) {
        return errno == ENOENT ? lock_entry::absent : lock_entry::unknown;
    }
    if (S_ISREG(entry.st_mode)) {
        return lock_entry::plain_file;
    }
    if (!S_ISLNK(entry.st_mode)) {
        return lock_entry::blocked;
    }
    // Gone meanwhile is as good as removed.
    return unlink(path.c_str()) == 0 || errno == ENOENT ? lock_entry::link_removed
                                                        : lock_entry::unknown;
}

// Another run may make the file, or someone plant a link, between the look
// and the opening: each such change is looked at again, a few times.
constexpr int lock_file_attempts = 4;

// Whether files can be made in the folder that holds the lock file: where
// they can, a lock file that cannot be had leaves the run's writes unheld.
bool folder_takes_files(const std::string& lock_path) {
    const std::size_t slash = lock_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : lock_path.substr(0, slash);
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

// Takes the lock on the lock file of this native path, made if need be.
folder_hold hold_lock_file(const std::string& path) {
    for (int attempt = 0; attempt < lock_file_attempts; ++attempt) {
        const lock_entry found = clear_lock_entry(path);
        if (found == lock_entry::blocked) {
            return folder_hold::blocked;
        }
        // Never opened through a link, and never waited on: a FIFO or a
        // device that takes the name meanwhile is no lock file.
        const int descriptor =
            open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == ENOMEM) {
                throw std::bad_alloc();
            }
            // A link or a folder took the name after the look.
            if (errno == ELOOP || errno == EISDIR) {
                continue;
            }
            return folder_takes_files(path) ? folder_hold::unlockable : folder_hold::unheld;
        }
        struct stat status {};
        if (fstat(descriptor, &status) != 0) {
            close(descriptor);
            return folder_hold::unlockable;
        }
        if (!S_ISREG(status.st_mode)) {
            close(descriptor);
            return folder_hold::blocked;
        }
        if (lock_first_byte(descriptor)) {
            // The descriptor stays open, and the lock with it, until the
            // process ends.
            return folder_hold::held;
        }
        const int error = errno;
        close(descriptor);
        return error == EAGAIN || error == EACCES ? folder_hold::held_by_another_run
                                                  : folder_hold::unlockable;
    }
    return folder_hold::unlockable;
}

} // namespace

folder_hold hold_folder(const std::string& folder_path) {
    const std::string path = created_native_path(folder_hold_file(folder_path));
    const folder_hold hold = hold_lock_file(path);
    if (hold == folder_hold::held) {
        // The lock file's folder is the held folder as it was found.
        held_folders.push_back({native_path(folder_path), path.substr(0, path.rfind('/'))});
    }
    return hold;
}

// --- Files written under a temporary name ------------------------------------
//
// Each path is tried as typed first, and looked up in other letter cases
// only when a name in it does not exist as typed: the files of a run are
// spelt as their folder holds them, and cost no system call more than that.

namespace {

bool names_missing_folder(int error) {
    return error == ENOENT || error == ENOTDIR;
}

enum class removal { removed, cannot_remove };

// Whatever has the name goes: a file, a link of any kind (never what it
// leads to), a FIFO, a device, a socket. A folder stays.
removal remove_native_entry(const std::string& native) {
    return unlink(native.c_str()) == 0 || errno == ENOENT ? removal::removed
                                                          : removal::cannot_remove;
}

// The new file, or nullptr with errno set when it could not be created. The
// C library's exclusive creation (O_CREAT | O_EXCL) follows no link: any
// entry that has the name, a link included, makes it fail.
std::FILE* create_exclusively(const std::string& native) {
    return std::fopen(native.c_str(), "wbxe");
}

} // namespace

replacement check_replacement(const std::string& path) {
    return may_replace_file(path) ? replacement::allowed : replacement::refused;
}

temporary_file create_temporary_file(const std::string& path) {
    temporary_file temporary;
    std::string native = native_path(path);
    std::FILE* stream = create_exclusively(native);
    if (stream == nullptr && names_missing_folder(errno)) {
        const int error = errno;
        const std::string found = created_native_path(path);
        if (found != native) {
            native = found;
            stream = create_exclusively(native);
        } else {
            errno = error;
        }
    }
    // An entry that a run left there: removed, then the name is taken. The
    // folder is this run's, so nothing else takes the name meanwhile; should
    // something do so all the same, the creation fails.
    if (stream == nullptr && errno == EEXIST) {
        if (remove_native_entry(native) == removal::cannot_remove) {
            temporary.outcome = temporary_creation::cannot_remove;
            return temporary;
        }
        stream = create_exclusively(native);
    }
    if (stream == nullptr) {
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        return temporary;
    }
    temporary.outcome = temporary_creation::created;
    temporary.stream = stream;
    return temporary;
}

final_rename rename_temporary_file(const std::string& from_path, const std::string& to_path) {
    if (std::rename(native_path(from_path).c_str(), native_path(to_path).c_str()) == 0) {
        return final_rename::renamed;
    }
    // The folder exists in another letter case: the temporary file was made
    // in the folder so found.
    if (names_missing_folder(errno) && std::rename(created_native_path(from_path).c_str(),
                                                   created_native_path(to_path).c_str()) == 0) {
        return final_rename::renamed;
    }
    return final_rename::failed;
}

bool remove_entry(const std::string& path) {
    return remove_native_entry(created_native_path(path)) == removal::removed;
}

namespace {

// fsync, waited out when a signal interrupts it. A file system that cannot
// flush what it holds (EINVAL, ENOTSUP: it keeps no cache of its own, as some
// network and memory file systems) has nothing more to write.
bool flush_descriptor(int descriptor) {
    int flushed;
    do {
        flushed = fsync(descriptor);
    } while (flushed != 0 && errno == EINTR);
    return flushed == 0 || errno == EINVAL || errno == ENOTSUP;
}

} // namespace

bool flush_file_to_disk(std::FILE* stream) {
    return flush_descriptor(fileno(stream));
}

bool flush_folder_to_disk(const std::string& folder_path) {
    const std::string native = folder_path.empty() ? "." : read_native_path(folder_path);
    const int folder = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    const bool flushed = flush_descriptor(folder);
    close(folder);
    return flushed;
}

} // namespace platform
