// Decodes one PNG file with the programs' PNG reader, for the tests that
// compare it with other decoders: the picture goes to standard output as a
// binary PPM (P6, 8 bits a sample); with --alpha, its alpha as a binary PGM
// (P5, 255 for every pixel of a picture without alpha). A PNG that cannot be
// read gives the
// programs' message for it on standard error (the file named as given) and
// exit status 1; a file that cannot be read, status 2.

#include "png_problem_text.h"
#include "png_reader.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const bool alpha = argc == 3 && std::string(argv[1]) == "--alpha";
    if (argc != 2 && !alpha) {
        std::fputs("usage: png_dump [--alpha] picture.png\n", stderr);
        return 2;
    }
    const char* path = argv[argc - 1];
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::perror(path);
        return 2;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    rgb_picture picture;
    const png_check check = decode_png(bytes, picture);
    if (check.problem != png_problem::none) {
        const std::string message = png_problem_message(path, check);
        std::fwrite(message.data(), 1, message.size(), stderr);
        return 1;
    }
    if (alpha) {
        std::printf("P5\n%zu %zu\n255\n", picture.width, picture.height);
        if (picture.alpha.empty()) {
            picture.alpha.assign(picture.width * picture.height, 255);
        }
        std::fwrite(picture.alpha.data(), 1, picture.alpha.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    std::printf("P6\n%zu %zu\n255\n", picture.width, picture.height);
    for (const rgb_colour& colour : picture.pixels) {
        const unsigned char sample[3] = {colour.red, colour.green, colour.blue};
        std::fwrite(sample, 1, sizeof sample, stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 2;
}
