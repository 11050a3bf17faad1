#pragma once
// What a program is asked on its command line: its help, its version, or a
// run with some of its questions answered.

#include "platform.h"

#include <cstddef>
#include <string>
#include <vector>

enum class command_request { run, help, version, unknown_option, too_many_arguments };

struct command_line {
    command_request request = command_request::run;
    // With run: the arguments that answer the questions, in their order.
    std::vector<platform::command_argument> answers;
    // With unknown_option: the option as given.
    std::string unknown_option;
};

// Reads the arguments. -h and --help (and /? where the platform takes it) ask
// for the help, --version for the version, and the first option decides.
// "--" ends the options, so that a path beginning with '-' can follow; before
// it, any other argument beginning with '-' is an unknown option. More
// answers than the program has questions are too many.
command_line read_command_line(const std::vector<platform::command_argument>& arguments,
                               std::size_t question_count, bool slash_help);
