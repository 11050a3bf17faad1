/*
 * Reads the command line through read_command_line and acts on its request. Help and version are
 * printed and the process exits with status 0. An unknown option or too many arguments fail with
 * status 2 and a short usage, and a run gives back the argument texts in order. The help joins
 * version_text, the usage line, the about text and the options list, each in Japanese or English
 * by the user's language. The program_text argument and about texts pass through console_form
 * before they are joined.
 */
#include "program_usage.h"

#include "command_line.h"
#include "dialogue.h"
#include "text_format.h"

#include <cstdlib>

namespace {

std::string help_options(bool japanese) {
    // The platform flag both adds /? to the listed names and is given to read_command_line, so the
    // help lists what the parsing accepts.
    const char* help_names = platform::takes_slash_help() ? "-h, --help, /?" : "-h, --help";
    if (japanese) {
        // %-16s pads each option name to 16 columns, so the two descriptions line up.
        return format_text(PROGRAM_TEXT("オプション:\n"
                                        "  %-16s この説明を表示して終わります\n"
                                        "  %-16s 版を表示して終わります\n"),
                           help_names, "--version");
    }
    return format_text("Options:\n"
                       "  %-16s show this help and end\n"
                       "  %-16s show the version and end\n",
                       help_names, "--version");
}

std::string usage_line(const program_usage& usage, bool japanese) {
    if (japanese) {
        return format_text(PROGRAM_TEXT("使い方: %s %s\n"), usage.name,
                           console_form(usage.arguments_ja));
    }
    return format_text("Usage: %s %s\n", usage.name, usage.arguments_en);
}

std::string more_line(const program_usage& usage, bool japanese) {
    if (japanese) {
        return format_text(PROGRAM_TEXT("詳しくは %s --help\n"), usage.name);
    }
    return format_text("For more: %s --help\n", usage.name);
}

std::string command_line_problem(const program_usage& usage, const command_line& line,
                                 bool japanese) {
    if (line.request == command_request::unknown_option) {
        return japanese ? format_text(PROGRAM_TEXT("%s: 知らないオプションです: %s\n"), usage.name,
                                      line.unknown_option.c_str())
                        : format_text("%s: unknown option: %s\n", usage.name,
                                      line.unknown_option.c_str());
    }
    // From take_command_line this is reached only for too many arguments; question_count is cast
    // to int to match %d.
    return japanese ? format_text(PROGRAM_TEXT("%s: 引数が多すぎます(%d 個まで)\n"), usage.name,
                                  static_cast<int>(usage.question_count))
                    : format_text("%s: too many arguments (at most %d)\n", usage.name,
                                  static_cast<int>(usage.question_count));
}

} // namespace

std::string help_text(const program_usage& usage, bool japanese) {
    return version_text(usage) + usage_line(usage, japanese) +
           console_form(japanese ? usage.about_ja : usage.about_en) + help_options(japanese);
}

std::string version_text(const program_usage& usage) {
    return format_text("%s %s\n", usage.name, MUG_VERSION);
}

std::vector<std::string>
take_command_line(const program_usage& usage,
                  const std::vector<platform::command_argument>& arguments) {
    // question_count is given as the limit that the too-many-arguments message reports.
    const command_line line =
        read_command_line(arguments, usage.question_count, platform::takes_slash_help());
    const bool japanese = platform::user_language_is_japanese();
    switch (line.request) {
    case command_request::help:
        print_text(help_text(usage, japanese));
        // std::exit ends the process at once, so no break is needed after it.
        std::exit(0);
    case command_request::version:
        print_text(version_text(usage));
        std::exit(0);
    case command_request::unknown_option:
    case command_request::too_many_arguments:
        // The problem, the usage line and the pointer to --help go to fail as one message.
        fail(2, command_line_problem(usage, line, japanese) + usage_line(usage, japanese) +
                    more_line(usage, japanese));
    case command_request::run:
        break;
    }
    std::vector<std::string> answers;
    for (const platform::command_argument& argument : line.answers) {
        // An argument that is not whole has a character with no CP932 form, as the message says;
        // the run ends with status 2 before any answer is used.
        if (!argument.whole) {
            fail(2, format_text(PROGRAM_TEXT("Error:%s の名前には Shift-JIS(CP932) "
                                             "で表せない文字があるので使えません\n"),
                                argument.text.c_str()));
        }
        answers.push_back(argument.text);
    }
    return answers;
}
