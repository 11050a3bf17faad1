#include "face_bitmap_listing.h"

#include "face_archive.h"
#include "file_io.h"
#include "platform.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace {

unsigned char fold_case(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return (value >= 'a' && value <= 'z') ? static_cast<unsigned char>(value - 'a' + 'A') : value;
}

bool equals_ignoring_case(const std::string& text, std::size_t start, const char* ascii) {
    for (std::size_t i = 0; ascii[i] != '\0'; ++i) {
        if (fold_case(text[start + i]) != fold_case(ascii[i])) {
            return false;
        }
    }
    return true;
}

// kao, then zero to three characters none of which is a dot, then the suffix.
bool is_face_name_with(const std::string& name, const std::string& suffix) {
    const std::string prefix = "kao";
    if (name.size() < prefix.size() + suffix.size()) {
        return false;
    }
    if (!equals_ignoring_case(name, 0, prefix.c_str()) ||
        !equals_ignoring_case(name, name.size() - suffix.size(), suffix.c_str())) {
        return false;
    }
    const std::string middle =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return middle.find('.') == std::string::npos && platform::count_name_characters(middle) <= 3;
}

} // namespace

bool is_face_bitmap_name(const std::string& name) {
    return is_face_name_with(name, ".bmp");
}

bool is_face_picture_name(const std::string& name) {
    return is_face_name_with(name, ".bmp") || is_face_name_with(name, ".png");
}

bool is_other_face_image_name(const std::string& name) {
    static const char* const suffixes[] = {".jpg", ".jpeg", ".gif", ".tif", ".tiff", ".webp"};
    for (const char* suffix : suffixes) {
        if (is_face_name_with(name, suffix)) {
            return true;
        }
    }
    return false;
}

bool comes_before_in_listing(const std::string& left, const std::string& right) {
    const auto folded_less = [](char a, char b) { return fold_case(a) < fold_case(b); };
    if (std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                     folded_less)) {
        return true;
    }
    if (std::lexicographical_compare(right.begin(), right.end(), left.begin(), left.end(),
                                     folded_less)) {
        return false;
    }
    // Names that differ only in case (possible on POSIX) keep a fixed order.
    return left < right;
}

namespace {

face_bitmap_list bitmaps_among(std::vector<std::string>& files, std::size_t kept_names) {
    face_bitmap_list list;
    for (std::string& name : files) {
        if (is_face_bitmap_name(name)) {
            list.names.push_back(std::move(name));
        }
    }
    list.match_count = list.names.size();
    std::sort(list.names.begin(), list.names.end(), comes_before_in_listing);
    if (list.names.size() > kept_names) {
        list.names.resize(kept_names);
    }
    return list;
}

bool is_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

} // namespace

face_bitmap_list list_face_bitmaps(const std::string& folder_path, std::size_t kept_names) {
    std::vector<std::string> files = list_folder_files(folder_path);
    return bitmaps_among(files, kept_names);
}

std::optional<std::string> near_face_name(const std::string& name) {
    const std::size_t prefix = 3;
    const std::size_t extension = 4;
    if (name.size() < prefix + 1 + extension || !equals_ignoring_case(name, 0, "kao") ||
        !is_digit(name[prefix]) || is_face_picture_name(name)) {
        return std::nullopt;
    }
    const std::size_t extension_at = name.size() - extension;
    if (!equals_ignoring_case(name, extension_at, ".bmp") &&
        !equals_ignoring_case(name, extension_at, ".png")) {
        return std::nullopt;
    }
    std::size_t end = prefix;
    while (end < extension_at && is_digit(name[end])) {
        ++end;
    }
    // The number, its leading zeros dropped: kao0100.bmp is face 100.
    std::size_t first = prefix;
    while (first + 1 < end && name[first] == '0') {
        ++first;
    }
    if (end - first > 3) {
        return std::string();
    }
    const std::string digits =
        std::string(3 - (end - first), '0') + name.substr(first, end - first);
    return "kao" + digits + name.substr(extension_at);
}

std::string face_picture_stem(const std::string& name) {
    std::string stem = name.substr(0, name.rfind('.'));
    for (char& byte : stem) {
        byte = static_cast<char>(fold_case(byte));
    }
    return stem;
}

bool has_png_extension(const std::string& name) {
    return name.size() >= 4 && equals_ignoring_case(name, name.size() - 4, ".png");
}

namespace {

// Whether the picture at first was modified later than the one at second;
// a time that cannot be asked for counts as the earliest.
bool is_newer(const std::optional<std::int64_t>& first, const std::optional<std::int64_t>& second) {
    return first.value_or(INT64_MIN) > second.value_or(INT64_MIN);
}

// Of the pictures of one face, in listing order: the one that is packed.
std::size_t chosen_picture(const std::string& folder_path,
                           const std::vector<std::string>& pictures) {
    std::size_t chosen = 0;
    std::optional<std::int64_t> chosen_time =
        platform::file_modification_time(folder_path + "\\" + pictures[0]);
    for (std::size_t i = 1; i < pictures.size(); ++i) {
        const std::optional<std::int64_t> time =
            platform::file_modification_time(folder_path + "\\" + pictures[i]);
        const bool same_time = !is_newer(time, chosen_time) && !is_newer(chosen_time, time);
        if (is_newer(time, chosen_time) ||
            (same_time && has_png_extension(pictures[i]) && !has_png_extension(pictures[chosen]))) {
            chosen = i;
            chosen_time = time;
        }
    }
    return chosen;
}

} // namespace

void sort_in_listing_order(std::vector<unused_picture>& pictures) {
    std::sort(pictures.begin(), pictures.end(),
              [](const unused_picture& left, const unused_picture& right) {
                  return comes_before_in_listing(left.name, right.name);
              });
}

// The stem a face's picture has when its name gives the face's number.
std::string numbered_stem(std::size_t number) {
    const std::string name = "KAO" + std::to_string(1000 + number).substr(1);
    return name;
}

// Which of the face numbers below face_count the pictures' names give, and
// which pictures give none.
void number_faces(face_picture_list& list, const std::vector<std::string>& faces,
                  std::size_t face_count) {
    std::set<std::string> numbered;
    for (std::size_t n = 0; n < face_count && n < 1000; ++n) {
        numbered.insert(numbered_stem(n));
    }
    std::set<std::string> given;
    for (const std::string& name : faces) {
        const std::string stem = face_picture_stem(name);
        if (numbered.count(stem) != 0) {
            given.insert(stem);
        } else {
            list.unnumbered_names.push_back(name);
        }
    }
    for (std::size_t n = 0; n < face_count && n < 1000; ++n) {
        if (given.count(numbered_stem(n)) == 0) {
            list.missing_numbers.push_back(static_cast<std::int32_t>(n));
        }
    }
}

face_picture_list list_face_pictures(const std::string& folder_path, std::size_t kept_names) {
    face_picture_list list;
    std::vector<std::string> pictures;
    for (std::string& name : list_folder_files(folder_path)) {
        if (is_face_picture_name(name)) {
            pictures.push_back(std::move(name));
        } else if (is_other_face_image_name(name)) {
            list.unused.push_back(unused_picture{std::move(name), {}, unused_reason::other_format});
        } else if (std::optional<std::string> face_name = near_face_name(name)) {
            list.unused.push_back(unused_picture{std::move(name), std::move(*face_name),
                                                 unused_reason::not_a_face_name});
        }
    }
    std::sort(pictures.begin(), pictures.end(), comes_before_in_listing);
    // The pictures of one face stand together in listing order: their names
    // differ only after the dot, which no stem holds.
    std::vector<std::string> face;
    std::vector<std::string> faces;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        face.push_back(std::move(pictures[i]));
        if (i + 1 < pictures.size() &&
            face_picture_stem(pictures[i + 1]) == face_picture_stem(face.front())) {
            continue;
        }
        const std::size_t chosen = face.size() == 1 ? 0 : chosen_picture(folder_path, face);
        for (std::size_t k = 0; k < face.size(); ++k) {
            if (k != chosen) {
                list.unused.push_back(unused_picture{face[k], face[chosen], unused_reason::older});
            }
        }
        faces.push_back(std::move(face[chosen]));
        face.clear();
    }
    list.match_count = faces.size();
    number_faces(list, faces, kept_names);
    if (faces.size() > kept_names) {
        faces.resize(kept_names);
    }
    list.names = std::move(faces);
    sort_in_listing_order(list.unused);
    return list;
}

face_picture_list list_index_faces(const std::string& folder_path, std::size_t kept_names) {
    std::vector<std::string> files = list_folder_files(folder_path);
    face_picture_list list;
    std::vector<std::string> pngs;
    for (std::string& name : files) {
        if (is_face_picture_name(name) && has_png_extension(name)) {
            pngs.push_back(std::move(name));
        } else if (std::optional<std::string> face_name = near_face_name(name)) {
            list.unused.push_back(unused_picture{std::move(name), std::move(*face_name),
                                                 unused_reason::not_a_face_name});
        }
    }
    face_bitmap_list bitmaps = bitmaps_among(files, files.size());
    std::map<std::string, std::string> bitmap_of_stem;
    for (const std::string& name : bitmaps.names) {
        bitmap_of_stem.emplace(face_picture_stem(name), name);
    }
    // A PNG of a face that has no bitmap is no picture of mugpack's; its
    // missing bitmap shows in the count.
    for (std::string& png : pngs) {
        const auto bitmap = bitmap_of_stem.find(face_picture_stem(png));
        if (bitmap == bitmap_of_stem.end()) {
            continue;
        }
        if (chosen_picture(folder_path, {bitmap->second, png}) == 1) {
            list.png_repaints.push_back(
                unused_picture{std::move(png), bitmap->second, unused_reason::older});
        } else {
            list.unused.push_back(
                unused_picture{std::move(png), bitmap->second, unused_reason::older});
        }
    }
    std::sort(list.png_repaints.begin(), list.png_repaints.end(),
              [](const unused_picture& left, const unused_picture& right) {
                  return comes_before_in_listing(left.other_name, right.other_name);
              });
    sort_in_listing_order(list.unused);
    list.match_count = bitmaps.match_count;
    if (bitmaps.names.size() > kept_names) {
        bitmaps.names.resize(kept_names);
    }
    list.names = std::move(bitmaps.names);
    return list;
}
