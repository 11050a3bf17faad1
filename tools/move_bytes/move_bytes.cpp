// What packing costs when nothing but the bytes is moved: reads each picture
// file whole and the original archive whole, and writes an archive of the
// original's size (the original's own bytes) under a new name. mugpack24 with
// nothing changed must do at least this much; tools/benchmark times the two
// side by side.
//
//   move_bytes ORIGINAL OUTPUT PICTURE...
//
// Plain POSIX calls with one buffer of 1 MiB: as little as a program can do
// for these bytes, short of not reading them.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<char> buffer(std::size_t{1} << 20);

// Reads the file to its end; with a writer, hands every piece to it.
bool read_whole(const char* path, int output) {
    const int input = open(path, O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        std::perror(path);
        return false;
    }
    for (;;) {
        const ssize_t count = read(input, buffer.data(), buffer.size());
        if (count < 0) {
            std::perror(path);
            close(input);
            return false;
        }
        if (count == 0) {
            break;
        }
        if (output >= 0 && write(output, buffer.data(), static_cast<std::size_t>(count)) != count) {
            std::perror("write");
            close(input);
            return false;
        }
    }
    close(input);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: move_bytes ORIGINAL OUTPUT PICTURE...\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        if (!read_whole(argv[i], -1)) {
            return 1;
        }
    }
    const int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) {
        std::perror(argv[2]);
        return 1;
    }
    if (!read_whole(argv[1], output) || close(output) != 0) {
        return 1;
    }
    return 0;
}
