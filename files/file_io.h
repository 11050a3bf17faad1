#pragma once
// Every operation on a data file (archive, palette, bitmap, page) or folder
// goes through these functions, on buffered binary streams of the standard
// library.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// A data file open for one step: its stream with the path it was opened by,
// which names the file in fault plans and in the clean-up of a failure.
struct data_file {
    std::FILE* stream = nullptr;
    std::string path;
    // The buffer lent to the stream while it is open; nullptr when it has the
    // C library's own.
    char* buffer = nullptr;
    // Where the stream stands, as far as a seek and the whole reads after it
    // tell; -1 when unknown.
    std::int64_t position = -1;
    // The close writes the file through to the disk, not only to the system:
    // a file the run promises to keep, which a re-run would not make again.
    bool flushed_on_close = false;

    bool is_open() const {
        return stream != nullptr;
    }
};

// The file is not open when these fail; its path is set either way. Memory
// that runs out is std::bad_alloc; a file created for writing is gone again
// then.
data_file open_for_reading(const std::string& path);
data_file create_for_writing(const std::string& path);

// True when a new file may be given this path's name: nothing has it, or a
// link, or a file that could be opened for writing; never a directory, a
// read-only file, a FIFO or a device.
bool may_replace(const std::string& path);

// True when a plain file has this path; only asked, never opened.
bool is_existing_file(const std::string& path);

// A data file over a stream just opened for writing outside these functions,
// with a buffer as the files created here have.
data_file take_written_stream(std::FILE* stream, const std::string& path);

// A data file over a stream just opened for reading outside these functions,
// with a buffer as the files opened here have.
data_file take_read_stream(std::FILE* stream, const std::string& path);

// A data file over a stream that is already open, such as a temporary file;
// it keeps the C library's buffer.
data_file data_file_on(std::FILE* stream, const std::string& path);

// Each is true only when all the bytes were moved.
bool read_bytes(data_file& file, void* bytes, std::size_t count);
bool write_bytes(data_file& file, const void* bytes, std::size_t count);

// Reads what the file holds from where it stands, at most count bytes, in one
// read: the number of bytes read, fewer than count only when the file ends
// first; nothing when the read failed.
std::optional<std::size_t> read_up_to(data_file& file, void* bytes, std::size_t count);

bool seek_to(data_file& file, std::int64_t position);

// The size in bytes of a plain file on a disk; nothing for a FIFO, a device or
// any file whose size cannot be asked for, which only reading can measure.
std::optional<std::int64_t> file_size(data_file& file);

// Writes out the last buffered bytes (through to the disk when the file is
// flushed_on_close), then closes the file: false when either failed, so a
// written file cut short at its end never passes as complete (some C
// libraries report a failed last write only through the flush). The file is
// closed afterwards either way.
bool close_file(data_file& file);

// The folder that holds the entry of this path: everything before its last
// separator; empty for the current folder.
std::string folder_of(const std::string& path);

// Puts the folder's entries (the names given, moved and removed in it) on the
// disk.
bool flush_folder(const std::string& folder_path);

bool delete_file(const std::string& path);

// Removes the file or link that has this name, never what a link leads to:
// true when nothing has the name any more, also when nothing had it.
bool remove_entry(const std::string& path);

// Removes an output file that did not come out whole: closes it if it is
// still open, then deletes it.
void discard_written_file(data_file& file);

bool create_directory(const std::string& path);

// True when any entry has this path: a file, a folder, a link; only asked.
bool entry_exists(const std::string& path);

// The names of the plain files in a folder, in no particular order.
std::vector<std::string> list_folder_files(const std::string& folder_path);
