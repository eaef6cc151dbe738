// The IDS tables of a loaded game.
#pragma once

#include "resources/game_context.h"
#include "scripts/ids_table.h"

namespace mirel::scripts {

// Binds the IDS lookups to the game: tables are cached per game directory and fetched with the
// resource loader (search directories first, descrambled).
IdsSource ids_source_of(resources::GameContext& game);

}  // namespace mirel::scripts
