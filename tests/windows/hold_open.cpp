// Holds a file open the way another program, such as the game, may hold it,
// until its standard input ends: the whole-program tests under Wine run it
// beside a packer (tests/programs/test_concurrent_runs.py).
//
//   hold_open PATH SHARING
//
// SHARING lists what the holder lets other openers do: any of r (read),
// w (write) and d (delete, which includes renaming), or - for nothing. Writes
// "held" once the file is open for reading, or "failed" with the system's
// error code.

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

DWORD sharing_of(const char* letters) {
    DWORD sharing = 0;
    for (const char* c = letters; *c != '\0'; ++c) {
        if (*c == 'r') {
            sharing |= FILE_SHARE_READ;
        } else if (*c == 'w') {
            sharing |= FILE_SHARE_WRITE;
        } else if (*c == 'd') {
            sharing |= FILE_SHARE_DELETE;
        }
    }
    return sharing;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: hold_open PATH SHARING\n", stderr);
        return 2;
    }
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ, sharing_of(argv[2]), nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("failed %lu\n", GetLastError());
        std::fflush(stdout);
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    CloseHandle(file);
    return 0;
}
