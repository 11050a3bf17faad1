/*
 * One flag, set by choose_console_encoding, picks which literal console_form returns.
 */
#include "program_text.h"

namespace {

bool texts_in_utf8 = false;

} // namespace

void choose_console_encoding(bool utf8) {
    texts_in_utf8 = utf8;
}

const char* console_form(const program_text& text) {
    return texts_in_utf8 ? reinterpret_cast<const char*>(text.utf8) : text.cp932;
}
