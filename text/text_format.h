#pragma once
// printf-style formatting into a growing string: paths and messages have no
// length limit.

#include "program_text.h"

#include <cstdarg>
#include <string>

#if defined(__GNUC__)
#define MUG_PRINTF_FORMAT(format_index, first_argument)                                            \
    __attribute__((format(printf, format_index, first_argument)))
#else
#define MUG_PRINTF_FORMAT(format_index, first_argument)
#endif

std::string format_text(const char* format, ...) MUG_PRINTF_FORMAT(1, 2);

// A program text as the format, in the console's encoding; the arguments
// (paths, numbers) go in as the bytes they are.
std::string format_text(program_text format, ...);
