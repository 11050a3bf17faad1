// Windows side of the platform seam, the programs' home platform.

#include "platform.h"

#include "console_key_filter.h"
#include "cp932.h"
#include "wide_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <new>
#include <optional>
#include <string_view>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

namespace platform {

void* allocate_large_block(std::size_t bytes) {
    void* block = std::malloc(std::max<std::size_t>(bytes, 1));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void release_large_block(void* block) noexcept {
    std::free(block);
}
namespace {

console_event_kind event_kind(WORD event_type) {
    switch (event_type) {
    case KEY_EVENT:
        return console_event_kind::key;
    case MOUSE_EVENT:
        return console_event_kind::mouse;
    case FOCUS_EVENT:
        return console_event_kind::focus;
    case WINDOW_BUFFER_SIZE_EVENT:
        return console_event_kind::window_size;
    case MENU_EVENT:
        return console_event_kind::menu;
    default:
        return console_event_kind::other;
    }
}

console_input_event portable_event(const INPUT_RECORD& record) {
    console_input_event event;
    event.kind = event_kind(record.EventType);
    if (event.kind == console_event_kind::key) {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        event.key_down = key.bKeyDown != FALSE;
        event.virtual_key_code = key.wVirtualKeyCode;
        event.character = key.uChar.UnicodeChar;
        event.control_held =
            (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
        event.alt_held = (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    }
    return event;
}

void read_until_key(HANDLE console) {
    INPUT_RECORD record{};
    DWORD read_count = 0;
    while (ReadConsoleInputW(console, &record, 1, &read_count) != FALSE && read_count == 1) {
        if (ends_key_wait(portable_event(record))) {
            return;
        }
    }
}

// The consoles behind the standard streams; nullptr for a stream that goes to
// or comes from a file, a pipe or another device. Set up before anything is
// written or read.
HANDLE output_console = nullptr;
HANDLE error_console = nullptr;
HANDLE input_console = nullptr;

// GetConsoleMode succeeds only on a console.
HANDLE console_behind(DWORD standard_handle) {
    const HANDLE handle = GetStdHandle(standard_handle);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        GetConsoleMode(handle, &mode) == FALSE) {
        return nullptr;
    }
    return handle;
}

HANDLE console_of(std::FILE* stream) {
    if (stream == stdout) {
        return output_console;
    }
    if (stream == stderr) {
        return error_console;
    }
    return nullptr;
}

void write_to_console(HANDLE console, const std::wstring& text) {
    // Some versions of the console refuse one long write; a path can make a
    // line of tens of thousands of characters.
    constexpr std::size_t piece_size = 4096;
    for (std::size_t start = 0; start < text.size(); start += piece_size) {
        const std::size_t length = std::min(piece_size, text.size() - start);
        DWORD written = 0;
        if (WriteConsoleW(console, text.data() + start, static_cast<DWORD>(length), &written,
                          nullptr) == FALSE) {
            return;
        }
    }
}

// What was typed on the console, converted to CP932, that no answer has taken
// yet.
struct typed_text {
    std::string bytes;
    std::size_t next = 0;
    // A first half of a surrogate pair, waiting for its second half.
    std::wstring held;
};

typed_text typed;

// Reads the next piece of a line typed on the console into typed.bytes; false
// at the end of the input.
bool read_typed_text() {
    constexpr DWORD piece_size = 4096;
    wchar_t piece[piece_size];
    DWORD got = 0;
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        if (ReadConsoleW(input_console, piece, piece_size, &got, nullptr) == FALSE) {
            got = 0;
            break;
        }
        // No characters and an aborted read: Ctrl+C, whose default handler is
        // ending the process. Like any interrupted read, it is read again.
        if (got > 0 || GetLastError() != ERROR_OPERATION_ABORTED) {
            break;
        }
    }
    if (got == 0) {
        // The input has ended; a first half still held has no CP932 form.
        typed.bytes = cp932_from_wide(typed.held).text;
        typed.held.clear();
        typed.next = 0;
        return !typed.bytes.empty();
    }
    std::wstring text = typed.held + std::wstring(piece, got);
    typed.held.clear();
    if (text.back() >= 0xD800 && text.back() <= 0xDBFF) {
        typed.held = text.back();
        text.pop_back();
    }
    typed.bytes = cp932_from_wide(text).text;
    typed.next = 0;
    return true;
}

std::size_t read_console_input(char* bytes, std::size_t count) {
    while (typed.next == typed.bytes.size()) {
        if (!read_typed_text()) {
            return 0;
        }
    }
    const std::size_t taken = std::min(count, typed.bytes.size() - typed.next);
    typed.bytes.copy(bytes, taken, typed.next);
    typed.next += taken;
    return taken;
}

// The path as it is, for the file function itself to report what is wrong
// with it, unless it is too long for the system: a longer path would be cut
// to some other path on its way to the file system.
std::optional<std::wstring> path_as_given(const std::wstring& path) {
    if (path.size() > longest_wide_function_path) {
        return std::nullopt;
    }
    return path;
}

// The path as the wide file functions take it, or nothing when the path
// names no file: bytes that are no CP932 character never stand for some
// other character, and a path too long for the system is never cut, so they
// can never reach another file.
std::optional<std::wstring> wide_path(const std::string& path) {
    const wide_text wide = wide_from_cp932(path);
    if (!wide.whole) {
        return std::nullopt;
    }
    const DWORD size = GetFullPathNameW(wide.text.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path_as_given(wide.text);
    }
    std::wstring absolute(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.text.c_str(), size, absolute.data(), nullptr);
    if (length == 0 || length >= size) {
        return path_as_given(wide.text);
    }
    absolute.resize(length);
    return wide_function_path(wide.text, absolute);
}

bool is_memory_error(DWORD error) {
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
}

// A stream over a file just created, or nothing; the file is deleted again
// when no stream comes of it.
std::FILE* stream_of_new_file(HANDLE file, const std::wstring& path) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(file);
        DeleteFileW(path.c_str());
        return nullptr;
    }
    std::FILE* stream = _wfdopen(descriptor, L"wb");
    if (stream == nullptr) {
        const int error = errno;
        _close(descriptor);
        DeleteFileW(path.c_str());
        if (error == ENOMEM) {
            throw std::bad_alloc();
        }
    }
    return stream;
}

// What _wfopen gave, with memory that ran out told apart.
std::FILE* opened_stream(std::FILE* stream) {
    if (stream == nullptr && errno == ENOMEM) {
        throw std::bad_alloc();
    }
    return stream;
}

bool is_directory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_plain_file(const WIN32_FIND_DATAW& entry) {
    const DWORD not_plain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return (entry.dwFileAttributes & not_plain) == 0;
}

// The volume and the file's index on it, which no other file shares, with
// its attributes and number of names. A link is followed unless the flags
// say FILE_FLAG_OPEN_REPARSE_POINT.
bool read_file_identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& identity,
                        DWORD flags = 0) {
    const std::optional<std::wstring> wide = wide_path(path);
    if (!wide) {
        return false;
    }
    const HANDLE file =
        CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(file, &identity) != FALSE;
    CloseHandle(file);
    return known;
}

} // namespace

void prepare_console_streams() {
    // The answer reader drops carriage returns and stops at 0x1A itself, so
    // standard input hands it every byte. The output streams stay text
    // streams: each "\n" is written as CR LF.
    _setmode(_fileno(stdin), _O_BINARY);
    // A console takes and gives characters, not bytes: its text goes through
    // the wide-character functions, whatever the console's code page.
    output_console = console_behind(STD_OUTPUT_HANDLE);
    error_console = console_behind(STD_ERROR_HANDLE);
    input_console = console_behind(STD_INPUT_HANDLE);
}

bool console_texts_in_utf8() {
    return false;
}

void write_console(std::FILE* stream, const char* bytes, std::size_t count) {
    const HANDLE console = console_of(stream);
    if (console == nullptr) {
        std::fwrite(bytes, 1, count, stream);
        return;
    }
    // The text passes the stream by, so whatever the stream still holds goes
    // first. Standard output is unbuffered on a console and standard error
    // always is, so this keeps the order only should that ever change.
    std::fflush(stream);
    write_to_console(console, console_wide_text(std::string_view(bytes, count)));
}

std::size_t read_standard_input(char* bytes, std::size_t count) {
    if (input_console != nullptr) {
        return read_console_input(bytes, count);
    }
    const int got = _read(_fileno(stdin), bytes, static_cast<unsigned int>(count));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool standard_output_is_console() {
    return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

void wait_for_console_key() {
    // The console itself, even when standard input is a file or a pipe.
    const HANDLE console =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD saved_mode = 0;
    // Mode 0: no line input, no echo, and without processed input Ctrl+C
    // arrives as a key; Ctrl+Break still interrupts. Pending input is kept: a
    // key pressed while the program worked ends the wait at once.
    if (GetConsoleMode(console, &saved_mode) != FALSE && SetConsoleMode(console, 0) != FALSE) {
        read_until_key(console);
        SetConsoleMode(console, saved_mode);
    }
    CloseHandle(console);
}

std::string path_as_shown(const std::string& path) {
    return path;
}

std::FILE* open_file_for_reading(const std::string& path) {
    const std::optional<std::wstring> wide = wide_path(path);
    if (!wide || is_directory(*wide)) {
        return nullptr;
    }
    errno = 0;
    return opened_stream(_wfopen(wide->c_str(), L"rb"));
}

std::FILE* create_file_for_writing(const std::string& path) {
    const std::optional<std::wstring> wide = wide_path(path);
    if (!wide) {
        return nullptr;
    }
    errno = 0;
    return opened_stream(_wfopen(wide->c_str(), L"wb"));
}

bool may_replace_file(const std::string& path) {
    const std::optional<std::wstring> wide = wide_path(path);
    if (!wide) {
        return false;
    }
    // The attributes of a link are its own: a link to a folder is a folder.
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

bool seek_file(std::FILE* stream, std::int64_t position) {
    return _fseeki64(stream, position, SEEK_SET) == 0;
}

std::optional<std::int64_t> plain_file_size(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    LARGE_INTEGER size{};
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        GetFileSizeEx(handle, &size) == FALSE) {
        return std::nullopt;
    }
    return std::int64_t{size.QuadPart};
}

calendar_time local_time_now() {
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_s(&local, &now);
    return calendar_time{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
}

replaced_file open_replaced_file(const std::string& path) {
    replaced_file replaced;
    const std::optional<std::wstring> wide = wide_path(path);
    if (!wide) {
        return replaced;
    }
    // The attributes of a link are its own: it is replaced, never read.
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (is_memory_error(error)) {
            throw std::bad_alloc();
        }
        replaced.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                            ? replaced_entry::none
                            : replaced_entry::unreadable;
        return replaced;
    }
    const DWORD not_plain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    if ((attributes & not_plain) != 0) {
        replaced.kind = replaced_entry::other;
        return replaced;
    }
    replaced.kind = replaced_entry::unreadable;
    const HANDLE file = CreateFileW(wide->c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (is_memory_error(error)) {
            throw std::bad_alloc();
        }
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            replaced.kind = replaced_entry::none;
        }
        return replaced;
    }
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) == FALSE) {
        CloseHandle(file);
        return replaced;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(file);
        return replaced;
    }
    replaced.stream = _wfdopen(descriptor, L"rb");
    if (replaced.stream == nullptr) {
        const int error = errno;
        _close(descriptor);
        if (error == ENOMEM) {
            throw std::bad_alloc();
        }
        return replaced;
    }
    replaced.kind = replaced_entry::plain_file;
    replaced.size = std::int64_t{size.QuadPart};
    return replaced;
}

entry_move move_entry(const std::string& from_path, const std::string& to_path) {
    const std::optional<std::wstring> from = wide_path(from_path);
    const std::optional<std::wstring> to = wide_path(to_path);
    if (!from || !to) {
        return entry_move::failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move never replaces an entry. The
    // face moved is the player's: the move is on the disk when it returns.
    if (MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_WRITE_THROUGH) != FALSE) {
        return entry_move::moved;
    }
    if (GetFileAttributesW(from->c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND) {
        return entry_move::source_gone;
    }
    return entry_move::failed;
}

bool delete_file(const std::string& path) {
    const std::optional<std::wstring> wide = wide_path(path);
    return wide && DeleteFileW(wide->c_str()) != FALSE;
}

bool is_existing_file(const std::string& path) {
    const std::optional<std::wstring> wide = wide_path(path);
    if (!wide) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::int64_t> file_modification_time(const std::string& path) {
    const std::optional<std::wstring> wide = wide_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!wide || GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data) == FALSE ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    // Hundreds of nanoseconds since 1601, well within 63 bits.
    const std::uint64_t time = static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime)
                                   << 32 |
                               data.ftLastWriteTime.dwLowDateTime;
    return static_cast<std::int64_t>(time);
}

bool is_same_file(const std::string& path, const std::string& other_path) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return read_file_identity(path, first) && read_file_identity(other_path, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool is_only_name_of(const std::string& entry_path, const std::string& file_path) {
    BY_HANDLE_FILE_INFORMATION entry{};
    BY_HANDLE_FILE_INFORMATION file{};
    const DWORD not_only_a_file = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
    return read_file_identity(entry_path, entry, FILE_FLAG_OPEN_REPARSE_POINT) &&
           (entry.dwFileAttributes & not_only_a_file) == 0 && entry.nNumberOfLinks == 1 &&
           read_file_identity(file_path, file) &&
           entry.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
           entry.nFileIndexHigh == file.nFileIndexHigh && entry.nFileIndexLow == file.nFileIndexLow;
}

bool create_directory(const std::string& path) {
    const std::optional<std::wstring> wide = wide_path(path);
    return wide && CreateDirectoryW(wide->c_str(), nullptr) != FALSE;
}

bool entry_exists(const std::string& path) {
    const std::optional<std::wstring> wide = wide_path(path);
    return wide && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_existing_folder(const std::string& path) {
    const std::optional<std::wstring> wide = wide_path(path);
    return wide && is_directory(*wide);
}

std::vector<command_argument> command_arguments(int /*argc*/, char** /*argv*/) {
    std::vector<command_argument> arguments;
    int count = 0;
    LPWSTR* const split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr) {
        return arguments;
    }
    for (int n = 1; n < count; ++n) {
        cp932_text argument = cp932_from_wide(split[n]);
        arguments.push_back({std::move(argument.text), argument.whole});
    }
    LocalFree(split);
    return arguments;
}

bool takes_slash_help() {
    return true;
}

bool user_language_is_japanese() {
    constexpr UINT japanese_code_page = 932;
    return GetACP() == japanese_code_page ||
           PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

bool standard_streams_shared() {
    if (output_console != nullptr || error_console != nullptr) {
        return false;
    }
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (output == error) {
        return true;
    }
    const DWORD output_type = GetFileType(output);
    if (output_type != GetFileType(error)) {
        return false;
    }
    if (output_type == FILE_TYPE_PIPE) {
        return true;
    }
    if (output_type != FILE_TYPE_DISK) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION output_identity{};
    BY_HANDLE_FILE_INFORMATION error_identity{};
    if (GetFileInformationByHandle(output, &output_identity) == FALSE ||
        GetFileInformationByHandle(error, &error_identity) == FALSE) {
        // Wine gives no identity for a standard stream that a POSIX shell
        // redirected: two files whose identity is unknown count as one.
        return true;
    }
    return output_identity.dwVolumeSerialNumber == error_identity.dwVolumeSerialNumber &&
           output_identity.nFileIndexHigh == error_identity.nFileIndexHigh &&
           output_identity.nFileIndexLow == error_identity.nFileIndexLow;
}

path_quoting dropped_path_quoting() {
    return path_quoting::double_quotes;
}

namespace {

// Calls visit with each entry of the folder, "." and ".." included, in the
// order the system lists them. A folder that cannot be listed, or whose
// search pattern is longer than the system takes, visits nothing.
template <typename Visit> void for_each_entry(const std::string& folder_path, Visit visit) {
    const std::optional<std::wstring> folder = wide_path(folder_path);
    if (!folder) {
        return;
    }
    // The classic limit leaves room for these two characters; the system's
    // own limit may not.
    const std::wstring pattern = *folder + L"\\*";
    if (pattern.size() > longest_wide_function_path) {
        return;
    }
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        if (is_memory_error(GetLastError())) {
            throw std::bad_alloc();
        }
        return;
    }
    do {
        visit(entry);
    } while (FindNextFileW(search, &entry) != FALSE);
    FindClose(search);
}

} // namespace

std::vector<std::string> list_plain_files(const std::string& folder_path) {
    std::vector<std::string> names;
    for_each_entry(folder_path, [&names](const WIN32_FIND_DATAW& entry) {
        // "." and ".." are directories; cFileName is the long name, never
        // the 8.3 alias. A name with no CP932 form cannot be one of the
        // bitmaps: no path the programs make can name it.
        if (is_plain_file(entry)) {
            const cp932_text name = cp932_from_wide(entry.cFileName);
            if (name.whole) {
                names.push_back(name.text);
            }
        }
    });
    return names;
}

std::vector<std::string> list_folders(const std::string& folder_path) {
    std::vector<std::string> names;
    for_each_entry(folder_path, [&names](const WIN32_FIND_DATAW& entry) {
        const std::wstring_view name = entry.cFileName;
        const bool is_folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                               (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (is_folder && name != L"." && name != L"..") {
            const cp932_text text = cp932_from_wide(entry.cFileName);
            if (text.whole) {
                names.push_back(text.text);
            }
        }
    });
    return names;
}

name_encoding file_system_encoding() {
    return name_encoding::cp932;
}

std::size_t count_name_characters(const std::string& name) {
    return count_cp932_characters(name);
}

// --- The folder a run writes into -------------------------------------------

namespace {

constexpr wchar_t lock_file_name[] = L"mugtools.lock";

// True when opening the lock file's name reaches a file of another name:
// Wine follows a POSIX link even when told not to. Only the name is
// compared, not the whole path, which a folder answered by its short 8.3
// names or through a substituted drive would give otherwise.
bool lock_name_leads_elsewhere(const std::wstring& path) {
    const HANDLE file = CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::wstring reached(longest_wide_function_path + 1, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(file, reached.data(), static_cast<DWORD>(reached.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    if (length == 0 || length >= reached.size()) {
        return false;
    }
    reached.resize(length);
    const std::wstring name = reached.substr(reached.find_last_of(L'\\') + 1);
    const std::wstring_view expected = lock_file_name;
    return CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), expected.data(),
                                static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
}

enum class lock_entry { absent, plain_file, link_removed, blocked };

// What has the lock file's name, looked at without following a link: the
// attributes of a link are its own. A link of the system's own is removed,
// so that the file is made in its place; a POSIX link that Wine follows even
// when told not to cannot be removed without what it leads to, and blocks.
lock_entry clear_lock_entry(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return lock_entry::absent;
    }
    // Asked first: Wine shows a POSIX link to a folder as a link of its own,
    // and removing it would remove the folder it leads to.
    if (lock_name_leads_elsewhere(path)) {
        return lock_entry::blocked;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                 ? RemoveDirectoryW(path.c_str())
                                 : DeleteFileW(path.c_str());
        return removed != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND ? lock_entry::link_removed
                                                                          : lock_entry::absent;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return lock_entry::blocked;
    }
    return lock_entry::plain_file;
}

// Another run may make the file between the look and the opening: the name
// is looked at again, a few times.
constexpr int lock_file_attempts = 4;

// The lock file opened or made, never through a link, and shared in every
// way: the lock, not the opening, is the hold, and a run that finds the
// folder held must be able to open the file to learn it.
HANDLE open_lock_file(const std::wstring& path, lock_entry found) {
    const DWORD disposition = found == lock_entry::plain_file ? OPEN_EXISTING : CREATE_NEW;
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A file on a disk that no link stood for: what the lock is taken on.
bool is_plain_lock_file(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    const DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return GetFileType(file) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(file, &information) != FALSE &&
           (information.dwFileAttributes & not_plain) == 0;
}

} // namespace

folder_hold hold_folder(const std::string& folder_path) {
    // The name is joined to the folder as wide text: joined as CP932 bytes, a
    // folder that ends in a lead byte would take the backslash into another
    // character, and the file would be made outside the folder.
    const std::optional<std::wstring> folder = wide_path(folder_path);
    if (!folder) {
        return folder_hold::unheld;
    }
    const std::wstring separator = folder->ends_with(L'\\') ? L"" : L"\\";
    const std::wstring lock_file = *folder + separator + lock_file_name;
    if (lock_file.size() > longest_wide_function_path) {
        return folder_hold::unheld;
    }
    for (int attempt = 0; attempt < lock_file_attempts; ++attempt) {
        const lock_entry found = clear_lock_entry(lock_file);
        if (found == lock_entry::blocked) {
            return folder_hold::blocked;
        }
        const HANDLE file = open_lock_file(lock_file, found);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (is_memory_error(error)) {
                throw std::bad_alloc();
            }
            // Made or removed by someone else since the look: look again.
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                error == ERROR_FILE_NOT_FOUND) {
                continue;
            }
            // A lock file that is there but cannot be written (read-only)
            // leaves the run's other files unheld; where none can be made,
            // the folder takes no files and its writes fail on their own.
            return found == lock_entry::plain_file ? folder_hold::unlockable : folder_hold::unheld;
        }
        if (!is_plain_lock_file(file)) {
            CloseHandle(file);
            return folder_hold::blocked;
        }
        OVERLAPPED first_byte{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &first_byte) != FALSE) {
            // The handle stays open, and the lock with it, until the process
            // ends.
            return folder_hold::held;
        }
        const DWORD error = GetLastError();
        CloseHandle(file);
        return error == ERROR_LOCK_VIOLATION ? folder_hold::held_by_another_run
                                             : folder_hold::unlockable;
    }
    // Something has the name that the system does not show (Wine: a POSIX
    // link that leads nowhere): it is not made, and not written through.
    return folder_hold::blocked;
}

// --- Files written under a temporary name ------------------------------------

namespace {

bool is_in_use_error(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// True when another program has the file open, as the game holds its
// archive: the system replaces no file that is open, whatever the sharing it
// was opened with, and an opening that shares nothing fails on exactly those.
bool held_open_elsewhere(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return is_in_use_error(GetLastError());
    }
    CloseHandle(file);
    return false;
}

enum class found_entry { absent, removed, cannot_remove };

// The path without the prefix of the wide functions' long form.
std::wstring without_long_prefix(const std::wstring& path) {
    const std::wstring prefix = L"\\\\?\\";
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

// True when the entry is a link that the system follows even when told not
// to: Wine does so for a POSIX symbolic link, and deleting the entry would
// delete what it leads to. The file that opening the entry itself reaches has
// another path then. A link of the system's own (a reparse point) is opened
// itself and deleted itself.
bool is_link_followed_anyway(const std::wstring& path) {
    const HANDLE file = CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::wstring reached(longest_wide_function_path + 1, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(file, reached.data(), static_cast<DWORD>(reached.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    std::wstring entry(longest_wide_function_path + 1, L'\0');
    const DWORD entry_length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(entry.size()), entry.data(), nullptr);
    if (length == 0 || length >= reached.size() || entry_length == 0 ||
        entry_length >= entry.size()) {
        return false;
    }
    reached.resize(length);
    entry.resize(entry_length);
    const std::wstring first = without_long_prefix(reached);
    const std::wstring second = without_long_prefix(entry);
    return CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()), second.c_str(),
                                static_cast<int>(second.size()), TRUE) != CSTR_EQUAL;
}

// Whatever has the temporary name goes: a file a run left, a link (never
// what it leads to). A folder, a read-only file, or a link that cannot be
// removed without what it leads to stays.
found_entry clear_temporary_name(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? found_entry::absent
                   : found_entry::cannot_remove;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
        is_link_followed_anyway(path)) {
        return found_entry::cannot_remove;
    }
    if (DeleteFileW(path.c_str()) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND) {
        return found_entry::removed;
    }
    return found_entry::cannot_remove;
}

HANDLE create_exclusively(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

replacement check_replacement(const std::string& path) {
    if (!may_replace_file(path)) {
        return replacement::refused;
    }
    const std::optional<std::wstring> wide = wide_path(path);
    return wide && held_open_elsewhere(*wide) ? replacement::in_use : replacement::allowed;
}

temporary_file create_temporary_file(const std::string& path) {
    temporary_file temporary;
    const std::optional<std::wstring> wide = wide_path(path);
    if (!wide) {
        return temporary;
    }
    HANDLE file = create_exclusively(*wide);
    DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    // An entry that a run left there (a folder gives access denied rather
    // than exists): removed, then the name is taken. The folder is this
    // run's, so nothing else takes the name meanwhile.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        error == ERROR_ACCESS_DENIED) {
        const found_entry found = clear_temporary_name(*wide);
        if (found == found_entry::cannot_remove) {
            temporary.outcome = temporary_creation::cannot_remove;
            return temporary;
        }
        // Something has the name that the system does not show (Wine: a POSIX
        // link that leads nowhere): the player removes it.
        if (found == found_entry::absent && error != ERROR_ACCESS_DENIED) {
            temporary.outcome = temporary_creation::cannot_remove;
            return temporary;
        }
        // Nothing had the name when the folder refused the file: it refuses
        // new files.
        if (found == found_entry::removed) {
            file = create_exclusively(*wide);
            error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        if (is_memory_error(error)) {
            throw std::bad_alloc();
        }
        return temporary;
    }
    temporary.stream = stream_of_new_file(file, *wide);
    if (temporary.stream != nullptr) {
        temporary.outcome = temporary_creation::created;
    }
    return temporary;
}

final_rename rename_temporary_file(const std::string& from_path, const std::string& to_path) {
    const std::optional<std::wstring> from = wide_path(from_path);
    const std::optional<std::wstring> to = wide_path(to_path);
    if (!from || !to) {
        return final_rename::failed;
    }
    // Write-through: the new name is on the disk when the rename returns, which
    // is all that the folder's flush does on POSIX.
    if (MoveFileExW(from->c_str(), to->c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE) {
        return final_rename::renamed;
    }
    // Opened by another program since the run began: the system says access
    // denied or a sharing violation, as for a read-only file.
    return check_replacement(to_path) == replacement::in_use ? final_rename::in_use
                                                             : final_rename::failed;
}

bool remove_entry(const std::string& path) {
    const std::optional<std::wstring> wide = wide_path(path);
    if (!wide) {
        return false;
    }
    if (DeleteFileW(wide->c_str()) != FALSE) {
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool flush_file_to_disk(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    // A file system that cannot be asked to flush (some network shares) says
    // that the function is not one it has: it has nothing more to write.
    return FlushFileBuffers(handle) != FALSE || GetLastError() == ERROR_INVALID_FUNCTION;
}

// The renames and moves of the programs write through to the disk themselves.
bool flush_folder_to_disk(const std::string&) {
    return true;
}

} // namespace platform
