#pragma once
// What mugpack says of the bitmaps it refuses (index_bitmap_check.h): each
// one by name with what was found, and the packer that takes them.

#include "index_bitmap_check.h"

#include <string>

// The message that refuses a bitmap, naming it and what was found: its form,
// or the colour table file (palette_path) it differs from.
std::string index_bitmap_refusal_message(const std::string& path, const index_bitmap_check& check,
                                         const std::string& palette_path);

// The message that names a face's PNG that was saved after its bitmap (as
// mugpack24 packs it in the bitmap's place) and that mugpack cannot read.
std::string png_repaint_message(const std::string& png_path, const std::string& bitmap_name);

// The line after the refusals: the packer that takes these pictures.
std::string other_packer_line();
