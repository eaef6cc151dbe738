// Lists the effects stored in EFF, ITM and SPL resources by name, for authors who want to know
// what an item or spell does without opening it in another tool.
#pragma once

#include <string>
#include <vector>

#include "base/channel.h"
#include "resources/game_context.h"

namespace mirel::tools {

// For each name (as typed, with its extension), fetches the resource through the game's loader and
// writes "[name] has effects:" and one line per effect to output. A resource that cannot be found,
// a damaged EFF file or an opcode without a name ends the listing with a failure.
void list_effects(resources::GameContext& game, const std::vector<std::string>& names,
                  Channel& output);

}  // namespace mirel::tools
