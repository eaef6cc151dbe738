// Which game a game directory holds, recognised from marker resources and files, and the keys
// that GAME_IS, GAME_INCLUDES and ENGINE_IS test against it. The table is data: one row per game,
// tried from the top.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/game_context.h"

namespace mirel::resources {

struct DetectedGame {
    std::string_view key;                     // "bg2ee", "tutu_totsc", ...
    std::vector<std::string_view> includes;   // the GAME_INCLUDES keys
    std::vector<std::string_view> engines;    // the ENGINE_IS keys
};

// Whether the resource "NAME.EXT" is found, override first, then the archives (no messages).
bool resource_exists(GameContext& game, const std::string& resource);

// The game of the current directory, or nothing when no row's markers are present. Checked
// afresh at each call: installs can add the markers.
std::optional<DetectedGame> detect_game(GameContext& game);

// A key as the predicates accept it, aliases ("bg2", "iwd_in_bg2", "iwd1") mapped to their game,
// lower-cased; nothing for an unknown key.
std::optional<std::string> canonical_game_key(std::string_view key);

}  // namespace mirel::resources
