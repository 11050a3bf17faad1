/*
 * Turns the program's arguments into answers to its two questions. No arguments give no answers,
 * and two are taken in order. Any other count is taken by its first argument alone, which is
 * looked at as a dropped item. That item's kind decides which answer it gives, and the other
 * answer is found beside it in the work folder. A kind the program does not take ends the run with
 * status 2.
 */
#include "given_answers.h"

#include "dialogue.h"
#include "text_format.h"

namespace {

given_answers answers_of_item(const std::string& path, const dropped_item& item,
                              const argument_rules& rules) {
    const platform::name_encoding encoding = platform::file_system_encoding();
    switch (item.kind) {
    case dropped_kind::archive:
        return {path, bitmap_folder_beside(item, *item.game)};
    case dropped_kind::game_folder:
        return {archive_in_game_folder(path, *item.game, encoding),
                bitmap_folder_beside(item, *item.game)};
    case dropped_kind::bitmap_folder: {
        if (!rules.takes_archive) {
            return {std::nullopt, path};
        }
        // A bitmap folder of another name carries no game, so rules.game_of_unnamed_folder chooses
        // whose archive lies beside it.
        const game_places& game = item.game ? *item.game : rules.game_of_unnamed_folder(item);
        return {archive_beside(item, game), path};
    }
    case dropped_kind::missing:
        // Taken as typed: the first question's answer, whose step then says
        // what is missing.
        if (rules.takes_archive) {
            return {path, std::nullopt};
        }
        return {std::nullopt, path};
    case dropped_kind::other:
        break;
    }
    // Reached only for dropped_kind::other; fail ends the run with status 2, its message naming
    // the path, so nothing is returned here.
    fail(2, format_text(rules.refusal_format, path.c_str()));
}

} // namespace

given_answers answers_from_arguments(const std::vector<std::string>& arguments,
                                     const argument_rules& rules, const item_queries& queries) {
    if (arguments.empty()) {
        return {};
    }
    // Two arguments answer both questions as given, without asking the file system anything.
    if (arguments.size() == 2) {
        return {arguments[0], arguments[1]};
    }
    const std::string& path = arguments.front();
    const dropped_item item = look_at_dropped_item(path, rules.games, rules.takes_archive, queries,
                                                   platform::file_system_encoding());
    return answers_of_item(path, item, rules);
}
