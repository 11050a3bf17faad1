// Captions of the 678-face archive, one per face number, as UTF-8 text for
// the changes page: the same list as the CP932 table, as u8 literals, which
// no execution character set changes.

#include "caption_table.h"

#define CAPTION(text) u8##text

const char8_t* const caption_table_utf8[caption_count] = {
#include "caption_names.inc"
};
