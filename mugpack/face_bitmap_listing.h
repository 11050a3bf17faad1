#pragma once
// Finding the face bitmaps kao???.bmp of a folder, in the order they are packed;
// for mugpack24 the face pictures, kao???.bmp or kao???.png, one for each face.

#include "face_archive.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct face_bitmap_list {
    // The names kept, in packing order: at most as many as the caller packs.
    std::vector<std::string> names;
    // Every match, including those beyond the names kept.
    std::size_t match_count = 0;
};

// kao, then zero to three characters none of which is a dot, then .bmp; the
// letters compared without regard to case. Characters are counted with the
// platform's rule for file names.
bool is_face_bitmap_name(const std::string& name);

// kao, then zero to three characters none of which is a dot, then .bmp or
// .png, letters of any case.
bool is_face_picture_name(const std::string& name);

// Whether the name ends with .png, letters of any case.
bool has_png_extension(const std::string& name);

// kao, then zero to three characters none of which is a dot, then one of
// .jpg, .jpeg, .gif, .tif, .tiff, .webp, letters of any case: image formats
// that are not read.
bool is_other_face_image_name(const std::string& name);

// Orders names as the home platform's usual file system lists them: by byte
// after folding a-z to A-Z.
bool comes_before_in_listing(const std::string& left, const std::string& right);

// Keeps the first kept_names names in listing order: mugpack packs at most
// the PK edition's face count, mugpack24 the original archive's.
face_bitmap_list list_face_bitmaps(const std::string& folder_path,
                                   std::size_t kept_names = pk_face_count);

// Why a file named like a face, or nearly so, is not packed.
enum class unused_reason {
    // An image format that is not read.
    other_format,
    // The older of two pictures of one face; other_name is packed instead.
    older,
    // A name that begins like a face's but is none (kao100 - コピー.png,
    // kao100 (2).bmp); other_name is the name to give it, empty when no face
    // name fits.
    not_a_face_name,
};

// A file named like a face, or nearly so, that is not packed.
struct unused_picture {
    std::string name;
    std::string other_name;
    unused_reason reason = unused_reason::other_format;
};

struct face_picture_list {
    // One picture for each face, in packing order: at most as many as the
    // caller packs.
    std::vector<std::string> names;
    // Every face that has a picture, including those beyond the names kept.
    std::size_t match_count = 0;
    // In listing order.
    std::vector<unused_picture> unused;
    // mugpack: each face's PNG that mugpack24 would pack in place of the
    // face's bitmap (the PNG's name, and the bitmap's as other_name), in the
    // bitmaps' listing order.
    std::vector<unused_picture> png_repaints;
    // mugpack24: the face numbers below the number of names kept that no
    // picture's name (kaoNNN) gives, and the faces' pictures whose names give
    // no such number, in listing order.
    std::vector<std::int32_t> missing_numbers;
    std::vector<std::string> unnumbered_names;
};

// A name that begins like a face's (kao and a digit) and ends like a
// picture's (.bmp, .png) but is no face picture's name: the name to give it,
// kao with the number of its first digits in three places and its own
// extension (kao100 (2).bmp gives kao100.bmp); empty when the number has
// more than three digits. Nothing for any other name.
std::optional<std::string> near_face_name(const std::string& name);

// mugpack's listing: the bitmaps as list_face_bitmaps lists them, the faces'
// PNGs saved after their bitmap (png_repaints) and, not used, the PNGs saved
// before it and the names that begin like a face's.
face_picture_list list_index_faces(const std::string& folder_path, std::size_t kept_names);

// The file name without its extension, its letters folded to capitals: the
// pictures of one face share it (kao050.bmp, KAO050.PNG).
std::string face_picture_stem(const std::string& name);

// The faces' pictures as list_face_bitmaps lists the bitmaps, a .png taking
// the place of a .bmp. A face with more than one picture (kao050.bmp and
// kao050.png) is packed from the one modified last, from the .png when
// their times are equal; the others are not used, nor the names that begin
// like a face's.
face_picture_list list_face_pictures(const std::string& folder_path, std::size_t kept_names);
