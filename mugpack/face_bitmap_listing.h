#pragma once
// Finding the face bitmaps kao???.bmp of a folder, in the order they are packed.

#include "face_archive.h"

#include <cstddef>
#include <string>
#include <vector>

struct face_bitmap_list {
    // The names kept, in packing order: at most as many as the caller packs.
    std::vector<std::string> names;
    // Every match, including those beyond the names kept.
    std::size_t match_count = 0;
    // Files named like a face but with the extension of another image format
    // (a repainted face saved as PNG, say), in listing order: never packed.
    std::vector<std::string> other_images;
};

// kao, then zero to three characters none of which is a dot, then .bmp; the
// letters compared without regard to case. Characters are counted with the
// platform's rule for file names.
bool is_face_bitmap_name(const std::string& name);

// kao, then zero to three characters none of which is a dot, then one of
// .png, .jpg, .jpeg, .gif, .tif, .tiff, .webp, letters of any case.
bool is_other_face_image_name(const std::string& name);

// Orders names as the home platform's usual file system lists them: by byte
// after folding a-z to A-Z.
bool comes_before_in_listing(const std::string& left, const std::string& right);

// Keeps the first kept_names names in listing order: mugpack packs at most
// the PK edition's face count, mugpack24 the original archive's.
face_bitmap_list list_face_bitmaps(const std::string& folder_path,
                                   std::size_t kept_names = pk_face_count);
