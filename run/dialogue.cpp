#include "dialogue.h"

#include "memory_reserve.h"
#include "path_answer.h"
#include "platform.h"
#include "text_format.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

const dialogue_settings packer_dialogue{
    .progress_begin_format = "%s ..........    \r%s ",
    .progress_finish_text = " ok\r",
    .closing_prompt_stream = prompt_stream::standard_error,
};
const dialogue_settings splitter_dialogue{
    .progress_begin_format = "%s ..........    \r%s  ",
    .progress_finish_text = " ok \r",
    .closing_prompt_stream = prompt_stream::standard_error,
};
const dialogue_settings splitter24_dialogue{
    .progress_begin_format = "%s ..........    \r%s  ",
    .progress_finish_text = " ok \r",
    .closing_prompt_stream = prompt_stream::standard_output,
};

namespace {

const program_text closing_prompt =
    PROGRAM_TEXT("プログラムを終了します。何かキーを押してください...");

const dialogue_settings* current_settings = &packer_dialogue;

// Set when standard output and standard error go to one file or pipe: what
// standard output still holds goes before any text of standard error, so that
// a log holds the lines in the order the console shows them, and no
// character is cut by the other stream's text.
bool streams_shared = false;

// Set aside before the failure, so that writing them allocates nothing.
std::string failure_report;
std::string failure_note;

void write_to(std::FILE* stream, std::string_view text) {
    if (streams_shared && stream == stderr) {
        std::fflush(stdout);
    }
    platform::write_console(stream, text.data(), text.size());
}

void write_closing_prompt() {
    std::FILE* stream =
        current_settings->closing_prompt_stream == prompt_stream::standard_output ? stdout : stderr;
    write_to(stream, console_form(closing_prompt));
}

void write_failure_report() {
    write_to(stdout, failure_report);
}

// The message, then the note that follows it.
void write_failure_message(std::string_view message) {
    // Written as it is: a % sign in a path is text, not a format.
    write_to(stderr, message);
    write_to(stderr, failure_note);
}

void write_out_of_memory_message() {
    release_memory_reserve();
    write_failure_report();
    // Nothing is allocated here but what the platform needs to write and
    // delete: the message and the prompt are constants.
    write_failure_message(console_form(PROGRAM_TEXT("Error:メモリが足りません\n")));
    pause_with_message();
}

} // namespace

void start_dialogue(const dialogue_settings& settings) {
    current_settings = &settings;
    platform::prepare_console_streams();
    choose_console_encoding(platform::console_texts_in_utf8());
    // On a console every text shows at once, in program order; into a file
    // or pipe, standard output goes in blocks of 512 bytes. The buffer is
    // our own: given none, the C library picks a block size of its own.
    static char output_buffer[512];
    if (platform::standard_output_is_console()) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    streams_shared = platform::standard_streams_shared();
    // Up to here nothing is allocated. A run that cannot even set its reserve
    // aside could not end properly later: it ends at once.
    if (!set_aside_memory_reserve()) {
        fail_out_of_memory();
    }
}

std::string prompt_path(const std::string& default_text) {
    static answer_input standard_input{platform::read_standard_input};
    const std::optional<std::string> line = read_answer_line(standard_input);
    if (standard_input.line_too_long) {
        fail(1, console_form(PROGRAM_TEXT("Error:入力された行が長すぎます\n")));
    }
    return path_from_answer(line.value_or(std::string()), default_text,
                            platform::dropped_path_quoting(), platform::entry_exists);
}

std::string answer_path(const std::string& default_text, const std::optional<std::string>& given) {
    if (!given) {
        return prompt_path(default_text);
    }
    print_text(*given + "\n");
    return path_from_answer(*given, default_text, platform::dropped_path_quoting(),
                            platform::entry_exists);
}

void pause_with_message() {
    write_closing_prompt();
    platform::wait_for_console_key();
}

void pause_with_message(const std::string& message) {
    // Written as it is: a % sign in a path is text, not a format.
    write_to(stderr, message);
    pause_with_message();
}

void set_failure_report(const std::string& text) {
    failure_report = text;
}

void set_failure_note(std::string text) {
    failure_note = std::move(text);
}

void fail(int exit_status, const std::string& message) {
    write_failure_report();
    write_failure_message(message);
    pause_with_message();
    std::exit(exit_status);
}

void fail(int exit_status, const std::string& message, staged_file& unfinished_output) {
    write_failure_report();
    write_failure_message(message);
    pause_with_message();
    discard_staged_file(unfinished_output);
    std::exit(exit_status);
}

void fail(int exit_status, const std::string& message, staged_file& unfinished_output,
          staged_file& other_unfinished_output) {
    write_failure_report();
    write_failure_message(message);
    pause_with_message();
    discard_staged_file(unfinished_output);
    discard_staged_file(other_unfinished_output);
    std::exit(exit_status);
}

void fail_out_of_memory() {
    write_out_of_memory_message();
    std::exit(1);
}

void fail_out_of_memory(staged_file& unfinished_output) {
    write_out_of_memory_message();
    discard_staged_file(unfinished_output);
    std::exit(1);
}

void fail_out_of_memory(staged_file& unfinished_output, staged_file& other_unfinished_output) {
    write_out_of_memory_message();
    discard_staged_file(unfinished_output);
    discard_staged_file(other_unfinished_output);
    std::exit(1);
}

void print_text(const std::string& text) {
    write_to(stdout, text);
}

void print_text(const program_text& text) {
    print_text(std::string(console_form(text)));
}

void progress_begin(const std::string& path) {
    print_text(format_text(current_settings->progress_begin_format, path.c_str(), path.c_str()));
}

void progress_mark() {
    print_text("o");
}

void progress_finish() {
    print_text(current_settings->progress_finish_text);
}
