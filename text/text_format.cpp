/*
 * Formats printf-style into a std::string in two passes: vsnprintf first measures with a null
 * buffer, then writes into a string sized to that length. The program_text overload formats with
 * whichever literal console_form picks.
 */
#include "text_format.h"

#include <cstdio>

namespace {

std::string format_arguments(const char* format, std::va_list arguments) {
    std::va_list measuring;
    // A va_list is used up once read, so the measuring pass works on a copy and leaves arguments
    // ready for the writing pass.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text;
    // A negative length, from a format error, or a zero length leaves the string empty.
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        // The size + 1 lets vsnprintf write its terminating null into the slot std::string keeps
        // past its last character.
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    return text;
}

} // namespace

std::string format_text(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = format_arguments(format, arguments);
    va_end(arguments);
    return text;
}

std::string format_text(program_text format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = format_arguments(console_form(format), arguments);
    va_end(arguments);
    return text;
}
