#pragma once
// Captions of the faces of a 678-face archive, by face number: CP932 text
// for the index page, and the same captions in UTF-8 for the changes page.
inline constexpr int caption_count = 678;
extern const char* const caption_table[caption_count];
extern const char8_t* const caption_table_utf8[caption_count];
