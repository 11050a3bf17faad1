/*
 * Tests read_command_line, which turns the arguments into a request (run, help, version, unknown
 * option or too many arguments) plus the answers given to the program's questions. Each table row
 * lists arguments, whether /? counts as help, and the expected request, answers and refused
 * option; two more tests check the answer limit and that each answer's whole flag passes through.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Marks every argument whole, so rows differ only in text.
std::vector<platform::command_argument> arguments(const std::vector<std::string>& texts) {
    std::vector<platform::command_argument> made;
    for (const std::string& text : texts) {
        made.push_back({text, true});
    }
    return made;
}

std::vector<std::string> answer_texts(const command_line& line) {
    std::vector<std::string> texts;
    for (const platform::command_argument& answer : line.answers) {
        texts.push_back(answer.text);
    }
    return texts;
}

// Answers stay empty whenever the request is not run, and unknown_option is empty unless an option
// was refused.
struct request_case {
    const char* what;
    std::vector<std::string> texts;
    bool slash_help;
    command_request request;
    std::vector<std::string> answers;
    std::string unknown_option;
};

TEST(ReadCommandLine, TellsWhatTheArgumentsAsk) {
    // With two questions a third answer is too many, yet help anywhere still wins; the first
    // option decides; after -- everything is an answer, a second -- included; /? is help only when
    // slash_help is set, otherwise a path.
    const std::vector<request_case> cases = {
        {"nothing", {}, false, command_request::run, {}, ""},
        {"one answer", {"SAN7\\kaodata.s7"}, false, command_request::run, {"SAN7\\kaodata.s7"}, ""},
        {"two answers", {"a", "b"}, false, command_request::run, {"a", "b"}, ""},
        {"three answers", {"a", "b", "c"}, false, command_request::too_many_arguments, {}, ""},
        {"short help", {"-h"}, false, command_request::help, {}, ""},
        {"long help", {"--help"}, false, command_request::help, {}, ""},
        {"help after answers", {"a", "b", "c", "--help"}, false, command_request::help, {}, ""},
        {"slash help where taken", {"/?"}, true, command_request::help, {}, ""},
        {"slash help elsewhere is a path", {"/?"}, false, command_request::run, {"/?"}, ""},
        {"version", {"--version"}, false, command_request::version, {}, ""},
        {"first option decides", {"--version", "--help"}, false, command_request::version, {}, ""},
        {"unknown before help",
         {"--bogus", "--help"},
         false,
         command_request::unknown_option,
         {},
         "--bogus"},
        {"unknown short", {"a", "-x"}, false, command_request::unknown_option, {}, "-x"},
        {"lone dash", {"-"}, false, command_request::unknown_option, {}, "-"},
        {"help is case-sensitive",
         {"--HELP"},
         false,
         command_request::unknown_option,
         {},
         "--HELP"},
        {"options end",
         {"--", "-h", "--version"},
         false,
         command_request::run,
         {"-h", "--version"},
         ""},
        {"second double dash is an answer", {"--", "--"}, false, command_request::run, {"--"}, ""},
        {"empty answer", {""}, false, command_request::run, {""}, ""},
        {"slash path", {"/home/x"}, true, command_request::run, {"/home/x"}, ""},
    };
    for (const request_case& c : cases) {
        // Two questions, so up to two answers are taken.
        const command_line line = read_command_line(arguments(c.texts), 2, c.slash_help);
        EXPECT_EQ(line.request, c.request) << c.what;
        EXPECT_EQ(answer_texts(line), c.answers) << c.what;
        EXPECT_EQ(line.unknown_option, c.unknown_option) << c.what;
    }
}

TEST(ReadCommandLine, CountsAnswersAgainstTheQuestions) {
    // With one question one answer runs and two are too many.
    EXPECT_EQ(read_command_line(arguments({"KAO_BMP"}), 1, false).request, command_request::run);
    EXPECT_EQ(read_command_line(arguments({"KAO_BMP", "x"}), 1, false).request,
              command_request::too_many_arguments);
}

TEST(ReadCommandLine, KeepsWhetherAnAnswerIsWhole) {
    // An answer marked not whole keeps that mark and stays an answer.
    const command_line line = read_command_line({{"caf?", false}}, 2, false);
    ASSERT_EQ(line.answers.size(), 1u);
    EXPECT_FALSE(line.answers[0].whole);
}

} // namespace
