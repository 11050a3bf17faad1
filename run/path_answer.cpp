/*
 * Reads the player's answer lines from a byte source in blocks of 4096, then turns a line into a
 * path. The path is the line completed with the question's default, or, for a quoted line, what
 * the quotes hold. answer_input carries the pending block, its read position and the ended and
 * too-long flags from call to call, so every line of one input must be read through the same
 * answer_input. path_from_answer joins complete_answer and unquoted_line, asking the caller's
 * entry_exists which reading names something.
 */
#include "path_answer.h"

namespace {

constexpr char end_of_file_byte = 0x1A;
constexpr std::size_t read_size = 4096;

// The next byte of the input, reading more from the source when none is
// pending; nothing at the end of the input.
std::optional<char> next_byte(answer_input& input) {
    // Every pending byte is used, so the buffer is refilled; resizing to got keeps pending.size()
    // at the end of what was read, which this test relies on.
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
    // Both flags stay set, so once the input has ended or a line was too long, every later call
    // gives nothing without reading.
    if (input.ended || input.line_too_long) {
        return std::nullopt;
    }
    std::string line;
    bool got_any = false;
    for (;;) {
        const std::optional<char> byte = next_byte(input);
        // The source's end and Ctrl+Z are treated alike; bytes pending after a Ctrl+Z are never
        // read.
        if (!byte || *byte == end_of_file_byte) {
            input.ended = true;
            break;
        }
        got_any = true;
        if (*byte == '\n') {
            return line;
        }
        if (*byte != '\r') {
            // Checked before the push, so a kept line holds at most answer_line_limit bytes; the
            // byte that would go past it sets line_too_long.
            if (line.size() == answer_line_limit) {
                input.line_too_long = true;
                return std::nullopt;
            }
            line.push_back(*byte);
        }
    }
    // A last line of only carriage returns still counts, as an empty line; no bytes at all before
    // the end give no line.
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

namespace {

bool is_blank(char byte) {
    return byte == ' ' || byte == '\t';
}

bool is_quote_of(char byte, platform::path_quoting quoting) {
    if (byte == '"') {
        return true;
    }
    return byte == '\'' && quoting == platform::path_quoting::single_or_double_quotes_then_blanks;
}

// What a shell puts for one apostrophe inside single quotes: it closes the
// quotes, gives the apostrophe escaped, and opens them again.
constexpr char quoted_apostrophe[] = "'\\''";
// sizeof counts the closing null, so the size is 4, the bytes of '\''.
constexpr std::size_t quoted_apostrophe_size = sizeof quoted_apostrophe - 1;

// What single quotes hold as a shell reads them: each '\'' is one apostrophe;
// any other apostrophe means the quotes are not one pair.
std::optional<std::string> unquoted_single(const std::string& inside) {
    std::string text;
    for (std::size_t at = 0; at < inside.size(); ++at) {
        if (inside[at] != '\'') {
            text.push_back(inside[at]);
        } else if (inside.compare(at, quoted_apostrophe_size, quoted_apostrophe) == 0) {
            text.push_back('\'');
            // The loop's own increment adds the last step, so the index lands just past the
            // four-byte sequence.
            at += quoted_apostrophe_size - 1;
        } else {
            return std::nullopt;
        }
    }
    return text;
}

} // namespace

std::optional<std::string> unquoted_line(const std::string& line, platform::path_quoting quoting) {
    std::size_t end = line.size();
    if (quoting == platform::path_quoting::single_or_double_quotes_then_blanks) {
        // Trailing blanks after the closing quote are dropped only in this quoting; otherwise a
        // line ending in a blank is not taken as quoted.
        while (end > 0 && is_blank(line[end - 1])) {
            --end;
        }
    }
    // A lone quote gives end 1 and is refused here, so the substr below always has a valid range.
    if (end < 2 || !is_quote_of(line[0], quoting) || line[end - 1] != line[0]) {
        return std::nullopt;
    }
    std::string inside = line.substr(1, end - 2);
    if (line[0] == '\'') {
        return unquoted_single(inside);
    }
    // "a"b" holds a second double quote inside, so it is not one pair and gives nothing.
    if (inside.find(line[0]) != std::string::npos) {
        return std::nullopt;
    }
    return inside;
}

std::string path_from_answer(const std::string& line, const std::string& default_text,
                             platform::path_quoting quoting,
                             const std::function<bool(const std::string&)>& entry_exists) {
    const std::string as_typed = complete_answer(line, default_text);
    const std::optional<std::string> inside = unquoted_line(line, quoting);
    // The typed form wins whenever it names an entry, so a file whose name really begins and ends
    // with quotes is still found.
    if (!inside || entry_exists(as_typed)) {
        return as_typed;
    }
    return complete_answer(*inside, default_text);
}
