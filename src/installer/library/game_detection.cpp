// GAME_IS, GAME_INCLUDES and ENGINE_IS for the built-in functions, over the one game table the
// language's predicates read as well.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/output.h"
#include "installer/library/builtin.h"
#include "resources/game_context.h"
#include "resources/game_detection.h"

namespace mirel::installer::library {

namespace {

// The characters that separate keys; keys_of() uses this both to skip gaps and to find where a key
// ends.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Every key of the text (blank-separated), known ones canonical; unknown ones are logged and
// dropped.
std::vector<std::string> keys_of(std::string_view text) {
    std::vector<std::string> keys;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_blank(text[pos])) ++pos;
        size_t end = pos;
        while (end < text.size() && !is_blank(text[end])) ++end;
        // Reached when just blanks remained after the last key; without it an empty key would be
        // looked up.
        if (end == pos) break;
        const std::string written(text.substr(pos, end - pos));
        pos = end;
        // Turning keys into their canonical form here is what lets any_in() compare by plain
        // equality. An unknown key does not spoil the others in the text.
        if (std::optional<std::string> key = resources::canonical_game_key(written))
            keys.push_back(std::move(*key));
        else
            log_only("unknown game key [%s]\n", written.c_str());
    }
    return keys;
}

// One shared key is enough, so several keys in a condition act as alternatives.
bool any_in(const std::vector<std::string>& keys, const std::vector<std::string_view>& set) {
    for (const std::string& k : keys)
        if (std::find(set.begin(), set.end(), k) != set.end()) return true;
    return false;
}

}  // namespace

// An empty string stands for a game that was not recognised.
std::string recognised_game(resources::GameContext& game) {
    std::optional<resources::DetectedGame> detected = resources::detect_game(game);
    return detected ? std::string(detected->key) : std::string();
}

bool game_is(resources::GameContext& game, std::string_view keys) {
    const std::vector<std::string> wanted = keys_of(keys);
    // With no known key left the answer is already false, so the detection is not run.
    if (wanted.empty()) return false;
    std::optional<resources::DetectedGame> detected = resources::detect_game(game);
    // The detected game's own key is the whole set here, so a game it merely includes does not
    // count.
    return detected && any_in(wanted, {detected->key});
}

bool game_includes(resources::GameContext& game, std::string_view keys) {
    const std::vector<std::string> wanted = keys_of(keys);
    if (wanted.empty()) return false;
    std::optional<resources::DetectedGame> detected = resources::detect_game(game);
    // The same test as game_is() against the wider includes list of the detected game.
    return detected && any_in(wanted, detected->includes);
}

bool engine_is(resources::GameContext& game, std::string_view keys) {
    const std::vector<std::string> wanted = keys_of(keys);
    if (wanted.empty()) return false;
    std::optional<resources::DetectedGame> detected = resources::detect_game(game);
    // Compares against the engines list of the detected game; an unrecognised game gives false
    // whatever keys were asked for.
    return detected && any_in(wanted, detected->engines);
}

}  // namespace mirel::installer::library
