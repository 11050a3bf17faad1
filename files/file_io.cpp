#include "file_io.h"

#include "io_faults.h"
#include "platform.h"

namespace {

// Every stream gets a buffer that holds a whole face bitmap, so that a bitmap,
// or a run of archive cells, moves in one system call instead of in pieces of
// 4 KiB. The buffers are static because a stream still open when the process
// ends is flushed by exit() after the destructors of static objects have run.
// The programs never have more than three files open at once (mugpack24:
// the original archive, the new one and a bitmap).
constexpr std::size_t stream_buffer_size = 64 * 1024;
constexpr std::size_t stream_buffer_count = 4;
char stream_buffers[stream_buffer_count][stream_buffer_size];
bool stream_buffer_lent[stream_buffer_count];

char* borrow_stream_buffer() {
    for (std::size_t i = 0; i < stream_buffer_count; ++i) {
        if (!stream_buffer_lent[i]) {
            stream_buffer_lent[i] = true;
            return stream_buffers[i];
        }
    }
    return nullptr;
}

void give_back_stream_buffer(const char* buffer) {
    for (std::size_t i = 0; i < stream_buffer_count; ++i) {
        if (stream_buffers[i] == buffer) {
            stream_buffer_lent[i] = false;
        }
    }
}

// Takes the stream of a file just opened, with its buffer. The file's path is
// copied before the file is opened, so that nothing can fail between the
// opening and the moment the file is known.
void take_stream(data_file& file, std::FILE* stream) {
    file.stream = stream;
    if (stream != nullptr) {
        file.buffer = borrow_stream_buffer();
        if (file.buffer != nullptr) {
            std::setvbuf(stream, file.buffer, _IOFBF, stream_buffer_size);
        }
    }
}

// After the stream's own flush: what the system holds of the file goes to the
// disk before the file is closed and given its name.
bool to_disk(const data_file& file) {
    if (io_fault_at(io_operation::flush, file.path)) {
        return false;
    }
    return platform::flush_file_to_disk(file.stream);
}

} // namespace

data_file open_for_reading(const std::string& path) {
    data_file file{nullptr, path, nullptr};
    if (!io_fault_at(io_operation::open, path)) {
        take_stream(file, platform::open_file_for_reading(path));
    }
    return file;
}

data_file create_for_writing(const std::string& path) {
    data_file file{nullptr, path, nullptr};
    if (!io_fault_at(io_operation::create, path)) {
        take_stream(file, platform::create_file_for_writing(path));
    }
    return file;
}

bool may_replace(const std::string& path) {
    return platform::may_replace_file(path);
}

bool is_existing_file(const std::string& path) {
    return platform::is_existing_file(path);
}

data_file take_written_stream(std::FILE* stream, const std::string& path) {
    data_file file{nullptr, path, nullptr};
    take_stream(file, stream);
    return file;
}

data_file take_read_stream(std::FILE* stream, const std::string& path) {
    data_file file{nullptr, path, nullptr};
    take_stream(file, stream);
    return file;
}

data_file data_file_on(std::FILE* stream, const std::string& path) {
    return data_file{stream, path, nullptr};
}

bool read_bytes(data_file& file, void* bytes, std::size_t count) {
    if (io_fault_at(io_operation::read, file.path)) {
        file.position = -1;
        return false;
    }
    const bool whole = std::fread(bytes, 1, count, file.stream) == count;
    if (whole && file.position >= 0) {
        file.position += static_cast<std::int64_t>(count);
    } else {
        file.position = -1;
    }
    return whole;
}

std::optional<std::size_t> read_up_to(data_file& file, void* bytes, std::size_t count) {
    file.position = -1;
    if (io_fault_at(io_operation::read, file.path)) {
        return std::nullopt;
    }
    const std::size_t got = std::fread(bytes, 1, count, file.stream);
    if (std::ferror(file.stream) != 0) {
        return std::nullopt;
    }
    return got;
}

bool write_bytes(data_file& file, const void* bytes, std::size_t count) {
    file.position = -1;
    if (io_fault_at(io_operation::write, file.path)) {
        return false;
    }
    return std::fwrite(bytes, 1, count, file.stream) == count;
}

bool seek_to(data_file& file, std::int64_t position) {
    if (io_fault_at(io_operation::seek, file.path)) {
        file.position = -1;
        return false;
    }
    // Faces read in turn: the stream already stands where the next one
    // starts. The C library would keep what it read ahead, but would still
    // ask the system to move, once for every face.
    if (file.position == position) {
        return true;
    }
    const bool moved = platform::seek_file(file.stream, position);
    file.position = moved ? position : -1;
    return moved;
}

std::optional<std::int64_t> file_size(data_file& file) {
    if (io_fault_at(io_operation::size, file.path)) {
        return std::nullopt;
    }
    return platform::plain_file_size(file.stream);
}

bool close_file(data_file& file) {
    const bool faulted = io_fault_at(io_operation::close, file.path);
    // The disk is asked only for a file whose bytes all reached the system.
    const bool flushed =
        std::fflush(file.stream) == 0 && !faulted && (!file.flushed_on_close || to_disk(file));
    // The buffer is free again from here on; the stream has nothing left in
    // it to write, and no stream is opened before fclose is done.
    give_back_stream_buffer(file.buffer);
    const bool closed = std::fclose(file.stream) == 0;
    file.stream = nullptr;
    file.buffer = nullptr;
    return flushed && closed && !faulted;
}

std::string folder_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

bool flush_folder(const std::string& folder_path) {
    if (io_fault_at(io_operation::flush_folder, folder_path)) {
        return false;
    }
    return platform::flush_folder_to_disk(folder_path);
}

bool delete_file(const std::string& path) {
    if (io_fault_at(io_operation::remove, path)) {
        return false;
    }
    return platform::delete_file(path);
}

bool remove_entry(const std::string& path) {
    if (io_fault_at(io_operation::remove, path)) {
        return false;
    }
    return platform::remove_entry(path);
}

void discard_written_file(data_file& file) {
    if (file.is_open()) {
        // A file about to be deleted is not written to the disk first.
        file.flushed_on_close = false;
        close_file(file);
    }
    delete_file(file.path);
}

bool create_directory(const std::string& path) {
    if (io_fault_at(io_operation::make_directory, path)) {
        return false;
    }
    return platform::create_directory(path);
}

bool entry_exists(const std::string& path) {
    return platform::entry_exists(path);
}

std::vector<std::string> list_folder_files(const std::string& folder_path) {
    if (io_fault_at(io_operation::list, folder_path)) {
        return {};
    }
    return platform::list_plain_files(folder_path);
}
