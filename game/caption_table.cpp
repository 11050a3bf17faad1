// Captions of the 678-face archive, one per face number, as CP932 text for
// the index page.
//
// The list is UTF-8; this file is built with -fexec-charset=CP932, so every
// literal ends up as Shift-JIS bytes.

#include "caption_table.h"

#define CAPTION(text) text

const char* const caption_table[caption_count] = {
#include "caption_names.inc"
};
