#include "path_answer.h"

namespace {

constexpr char end_of_file_byte = 0x1A;
constexpr std::size_t read_size = 4096;

// The next byte of the input, reading more from the source when none is
// pending; nothing at the end of the input.
std::optional<char> next_byte(answer_input& input) {
    if (input.next == input.pending.size()) {
        input.pending.resize(read_size);
        const std::size_t got = input.read(input.pending.data(), read_size);
        input.pending.resize(got);
        input.next = 0;
        if (got == 0) {
            return std::nullopt;
        }
    }
    return input.pending[input.next++];
}

} // namespace

std::optional<std::string> read_answer_line(answer_input& input) {
    if (input.ended || input.line_too_long) {
        return std::nullopt;
    }
    std::string line;
    bool got_any = false;
    for (;;) {
        const std::optional<char> byte = next_byte(input);
        if (!byte || *byte == end_of_file_byte) {
            input.ended = true;
            break;
        }
        got_any = true;
        if (*byte == '\n') {
            return line;
        }
        if (*byte != '\r') {
            if (line.size() == answer_line_limit) {
                input.line_too_long = true;
                return std::nullopt;
            }
            line.push_back(*byte);
        }
    }
    if (!got_any) {
        return std::nullopt;
    }
    return line;
}

std::string complete_answer(const std::string& line, const std::string& default_text) {
    if (line.empty()) {
        return default_text;
    }
    if (line.back() == '\\') {
        return line + default_text;
    }
    if (line.back() == ':') {
        return line + "\\" + default_text;
    }
    return line;
}
