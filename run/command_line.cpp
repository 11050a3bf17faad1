/*
 * Turns the arguments into one request. The loop stops at the first help, version or other dash
 * option that comes before "--". Otherwise every argument left becomes an answer, and the answers
 * are then counted against the questions.
 */
#include "command_line.h"

#include <string_view>

namespace {

bool is_help_option(std::string_view text, bool slash_help) {
    return text == "-h" || text == "--help" || (slash_help && text == "/?");
}

} // namespace

command_line read_command_line(const std::vector<platform::command_argument>& arguments,
                               std::size_t question_count, bool slash_help) {
    command_line line;
    bool options_ended = false;
    for (const platform::command_argument& argument : arguments) {
        const std::string& text = argument.text;
        if (!options_ended && text == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && is_help_option(text, slash_help)) {
            return {command_request::help, {}, {}};
        }
        if (!options_ended && text == "--version") {
            return {command_request::version, {}, {}};
        }
        if (!options_ended && !text.empty() && text.front() == '-') {
            return {command_request::unknown_option, {}, text};
        }
        line.answers.push_back(argument);
    }
    // Too many answers clears them all, e.g. three answers for two questions gives
    // too_many_arguments with none kept.
    if (line.answers.size() > question_count) {
        line.request = command_request::too_many_arguments;
        line.answers.clear();
    }
    return line;
}
