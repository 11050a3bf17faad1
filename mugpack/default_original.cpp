#include "default_original.h"

#include "face_bitmap_listing.h"
#include "platform.h"

default_original_queries platform_default_original_queries() {
    return default_original_queries{platform::is_existing_file, platform::list_plain_files,
                                    platform::file_modification_time};
}

std::optional<std::int64_t> latest_face_picture_time(const std::string& folder,
                                                     const default_original_queries& queries) {
    std::optional<std::int64_t> latest;
    for (const std::string& name : queries.list_plain_files(folder)) {
        if (!is_face_picture_name(name)) {
            continue;
        }
        const std::optional<std::int64_t> time = queries.modification_time(folder + "\\" + name);
        if (time && (!latest || *time > *latest)) {
            latest = time;
        }
    }
    return latest;
}

std::optional<std::int64_t> latest_repaint_time(const original_default& game,
                                                const default_original_queries& queries) {
    const std::optional<std::int64_t> cut = queries.modification_time(game.index_page_path);
    if (!cut) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> latest =
        latest_face_picture_time(game.bitmap_folder, queries);
    return latest && *latest > *cut ? latest : std::nullopt;
}

namespace {

// The candidate with the latest time that time_of gives; the first on a tie;
// nothing when it gives none.
const original_default*
latest_of(const std::vector<const original_default*>& candidates,
          const std::function<std::optional<std::int64_t>(const original_default&)>& time_of) {
    const original_default* chosen = nullptr;
    std::optional<std::int64_t> chosen_time;
    for (const original_default* candidate : candidates) {
        const std::optional<std::int64_t> time = time_of(*candidate);
        // Only a strictly later time takes the lead: a tie keeps the earlier.
        if (time && (!chosen_time || *time > *chosen_time)) {
            chosen = candidate;
            chosen_time = time;
        }
    }
    return chosen;
}

} // namespace

const char* choose_default_original(std::span<const original_default> defaults,
                                    const default_original_queries& queries) {
    std::vector<const original_default*> existing;
    for (const original_default& candidate : defaults) {
        if (queries.is_existing_file(candidate.archive_path)) {
            existing.push_back(&candidate);
        }
    }
    if (existing.empty()) {
        return defaults.front().archive_path;
    }
    if (existing.size() == 1) {
        return existing.front()->archive_path;
    }
    if (const original_default* repainted = latest_of(existing, [&](const original_default& game) {
            return latest_repaint_time(game, queries);
        })) {
        return repainted->archive_path;
    }
    if (const original_default* saved_last = latest_of(existing, [&](const original_default& game) {
            return latest_face_picture_time(game.bitmap_folder, queries);
        })) {
        return saved_last->archive_path;
    }
    return existing.front()->archive_path;
}
