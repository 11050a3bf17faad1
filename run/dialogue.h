#pragma once
// The console dialogue that the three programs share: the answers to the
// questions, the closing prompt with its key wait, the end of a failed run, and
// the progress line of each file.

#include "file_io.h"
#include "program_text.h"
#include "staged_file.h"

#include <optional>
#include <string>

enum class prompt_stream { standard_output, standard_error };

// What differs between the programs in the shared dialogue.
struct dialogue_settings {
    // Drawn with the file's path in both places.
    const char* progress_begin_format;
    const char* progress_finish_text;
    prompt_stream closing_prompt_stream;
};

extern const dialogue_settings packer_dialogue;
extern const dialogue_settings splitter_dialogue;
extern const dialogue_settings splitter24_dialogue;

// Sets up the process and the console streams, chooses the encoding of the
// console texts and takes the program's settings. Called first, before
// anything is written or opened.
void start_dialogue(const dialogue_settings& settings);

// Reads the answer to the question just written and returns the path to use.
// The end of the input before any answer counts as an empty answer; a line
// too long for any path ends the run (status 1) before any file is touched.
// A path dropped or copied in quotes is taken without them (path_from_answer).
std::string prompt_path(const std::string& default_text);

// Writes the message, if any, then the closing prompt, and waits for one key.
void pause_with_message();
void pause_with_message(const std::string& message);

// Text that a run ending in failure from now on writes to standard output
// before its message: what it already did that the player must know of even
// so (the repainted faces a second cut moved aside). Empty for nothing.
void set_failure_report(const std::string& text);

// Text that a run ending in failure from now on writes to standard error
// after its message, before the closing prompt: what the player may need
// to see to understand why the run could not do what was asked (the names
// that were perhaps meant for a face). Empty for nothing.
void set_failure_note(std::string text);

// Ends a failed run: the failure report, the message, the failure note, the
// closing prompt and the key wait, then the exit status. Output still held in a buffer is written
// out. Given the staged output files that the failure left unfinished, their temporary files are
// closed and deleted after the key press, in this order.
[[noreturn]] void fail(int exit_status, const std::string& message);
[[noreturn]] void fail(int exit_status, const std::string& message, staged_file& unfinished_output);
[[noreturn]] void fail(int exit_status, const std::string& message, staged_file& unfinished_output,
                       staged_file& other_unfinished_output);

// Ends a run whose memory ran out (std::bad_alloc caught), as fail does, with
// status 1. It runs in the memory that the dialogue set aside at its start.
// Given the staged output files left unfinished, their temporary files are
// deleted after the key press.
[[noreturn]] void fail_out_of_memory();
[[noreturn]] void fail_out_of_memory(staged_file& unfinished_output);
[[noreturn]] void fail_out_of_memory(staged_file& unfinished_output,
                                     staged_file& other_unfinished_output);

// Writes text to standard output as it is. Every console line goes through
// here rather than printf, whose Windows implementation writes its buffer out
// after each call and so would break the 512-byte blocks of a redirected
// standard output.
void print_text(const std::string& text);
void print_text(const program_text& text);

void progress_begin(const std::string& path);
void progress_mark();
void progress_finish();

// Answers the question just written with a given answer as if it was typed:
// the answer is written after the question with its line end, as the
// console shows a typed one, and completed as a typed line is. Without one,
// reads the answer as prompt_path does.
std::string answer_path(const std::string& default_text, const std::optional<std::string>& given);
