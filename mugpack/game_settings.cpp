#include "game_settings.h"

namespace {

char folded(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Only the letters A to Z are folded. In CP932 and UTF-8 alike an ending of
// plain ASCII such as ".s7" cannot be the tail of a longer character: a dot
// and a digit are never a trail byte.
bool ends_with_ignoring_case(const std::string& text, const std::string& ending) {
    if (ending.size() > text.size()) {
        return false;
    }
    const std::size_t start = text.size() - ending.size();
    for (std::size_t i = 0; i < ending.size(); ++i) {
        if (folded(text[start + i]) != folded(ending[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

const game_settings& game_of_archive(std::span<const game_settings> games,
                                     const std::string& archive_path) {
    for (const game_settings& game : games) {
        if (ends_with_ignoring_case(archive_path, game.archive_ending)) {
            return game;
        }
    }
    return games.back();
}
