#pragma once
// The programs' own console texts: the title, the questions, the information
// lines, the messages and the closing prompt. Each is written once in the
// source, as PROGRAM_TEXT("..."), and compiled twice: as a plain literal,
// which the compiler's execution character set makes CP932, and as a u8
// literal, which is UTF-8. The console gets one or the other, chosen once for
// the run. Paths and answers never go through here: they are the user's bytes.

#define PROGRAM_TEXT(literal) (program_text{literal, u8##literal})

struct program_text {
    const char* cp932;
    const char8_t* utf8;
};

// Chooses the encoding of every text written from here on: UTF-8 when true,
// CP932 (the default) when false.
void choose_console_encoding(bool utf8);

// The text as the console takes it.
const char* console_form(const program_text& text);
