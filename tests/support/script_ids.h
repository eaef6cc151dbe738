// The IDS tables a game's scripts are compiled against, cut down to the triggers, actions and
// symbols the corpus mods use, each with the number and parameter list it has in the games.
#pragma once

#include <vector>

#include "support/game_files.h"

namespace mirel::testing {

// TRIGGER, ACTION and the symbol tables their parameters name, as archive resources.
std::vector<GameResource> script_ids();

}  // namespace mirel::testing
