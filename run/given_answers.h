#pragma once
// The answers that a program's arguments give to its questions. Two
// arguments (or one, for a program that asks only for the folder) answer
// the questions in their order. One path given alone to a program that
// asks two questions is taken by what it names (dropped_item.h), and the
// question it does not answer takes its default beside it, in the work
// folder, unasked: a file dropped on the program runs the whole job.

#include "dropped_item.h"
#include "program_text.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct given_answers {
    std::optional<std::string> archive;
    std::optional<std::string> folder;
};

struct argument_rules {
    // The games whose places the program knows, its own first.
    std::span<const game_places> games;
    // False for a program that asks only for the folder of face bitmaps.
    bool takes_archive;
    // The game of a bitmap folder whose name does not tell it.
    std::function<const game_places&(const dropped_item&)> game_of_unnamed_folder;
    // The message, with the path, of what the program does not take; it says
    // what the program takes.
    program_text refusal_format;
};

// A path the program does not take ends the run (status 2) before anything
// is read or written, its message saying what the program takes.
given_answers answers_from_arguments(const std::vector<std::string>& arguments,
                                     const argument_rules& rules, const item_queries& queries);
