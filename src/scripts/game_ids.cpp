/*
 * Builds the IDS source of a game; its fetch callback holds a reference to the game, which must
 * outlive it.
 */
#include "scripts/game_ids.h"

namespace mirel::scripts {

IdsSource ids_source_of(resources::GameContext& game) {
    IdsSource source;
    source.game_dir = game.game_dir;
    source.has_subrace_ids = game.has_subrace_ids;
    source.fetch = [&game](const std::string& upper_name) {
        return resources::load_resource(game, true, upper_name, "IDS").bytes;
    };
    return source;
}

}  // namespace mirel::scripts
