#pragma once
// A program's help, its version and the short usage of a command line it
// cannot take. The help and the usage are in the user's language: Japanese,
// or English where the user's language is another.

#include "platform.h"
#include "program_text.h"

#include <cstddef>
#include <string>
#include <vector>

struct program_usage {
    // The program's name as the user starts it: mugcut.
    const char* name;
    // The number of questions, which as many arguments can answer.
    std::size_t question_count;
    // What follows the name on the usage line: [ARCHIVE [FOLDER]].
    program_text arguments_ja;
    const char* arguments_en;
    // What the program does and how it takes its arguments, in whole lines.
    program_text about_ja;
    program_text about_en;
};

// Reads the command line, after start_dialogue. The help and the version
// are written to standard output and end the process with status 0, with
// nothing read or written and no key wait. An unknown option or too many
// arguments end the run as a failure does (status 2), with a short usage on
// standard error before the closing prompt, nothing read or written. An
// argument with a character that has no CP932 form ends the run so too.
// Otherwise gives the answers that the arguments hold, in their order.
std::vector<std::string>
take_command_line(const program_usage& usage,
                  const std::vector<platform::command_argument>& arguments);

// The texts themselves, in the language given.
std::string help_text(const program_usage& usage, bool japanese);
std::string version_text(const program_usage& usage);
