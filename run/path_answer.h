#pragma once
// The answers to the programs' path questions: one line of standard input,
// completed with the question's default.

#include "platform.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// The longest answer line kept, in bytes, carriage returns not counted. No
// path that a platform accepts is longer, and memory stays bounded whatever
// arrives.
inline constexpr std::size_t answer_line_limit = 32768;

// A source of answer lines. The source fills a buffer with up to the given
// number of bytes and gives back how many; 0 means the input has ended. Once
// the byte 0x1A (Ctrl+Z) has been met, the input counts as ended for good,
// whatever follows it.
struct answer_input {
    std::function<std::size_t(char* bytes, std::size_t count)> read;
    bool ended = false;
    // Set when a line went past answer_line_limit: no line is given for it.
    bool line_too_long = false;
    // Bytes read from the source that no line has taken yet.
    std::string pending{};
    std::size_t next = 0;
};

// Reads one line: the bytes up to the next line feed, which is dropped, with
// every carriage return dropped wherever it stands. A last line without a line
// feed still counts. No line at all when the input has ended, or when the line
// grows past answer_line_limit (line_too_long is then set, and nothing after
// its 32769th kept byte is read).
std::optional<std::string> read_answer_line(answer_input& input);

// Completes a typed line with the default: an empty line is the default, a
// line ending in a backslash byte gets the default appended, a line ending in
// a colon gets a backslash and the default; anything else stands as typed.
// The last byte is tested, not the last character, so a double-byte character
// whose second byte is 0x5C counts as a backslash.
std::string complete_answer(const std::string& line, const std::string& default_text);

// What one pair of quotes around a typed line holds, as the platform hands a
// dropped or copied path over: the line without its first byte and its last
// quote (and, where the platform puts them there, the blanks after it).
// Inside single quotes, '\'' stands for one apostrophe, as a shell reads it
// (a terminal quotes a dropped path that holds one so). Nothing when the line
// is not wrapped so, or when the quote stands again inside otherwise: only
// one pair is taken off.
std::optional<std::string> unquoted_line(const std::string& line, platform::path_quoting quoting);

// The path that answers a question: the line completed with the default as
// typed; but a line wrapped in quotes whose completed form names no entry
// (entry_exists says so) is taken without its quotes, and the completion
// applies to what they held. A name that really holds the quotes is still
// found as typed.
std::string path_from_answer(const std::string& line, const std::string& default_text,
                             platform::path_quoting quoting,
                             const std::function<bool(const std::string&)>& entry_exists);
