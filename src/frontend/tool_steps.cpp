/*
 * Both steps copy their option list into a vector of strings and hand it to a tool with the game
 * and the text output; without a game, game_of throws Failure before the tool runs.
 */
#include "frontend/tool_steps.h"

#include "frontend/failure.h"
#include "tools/automate.h"
#include "tools/list_effects.h"

namespace mirel {

namespace {

resources::GameContext& game_of(DriverState& s) {
    if (!s.game) throw Failure("no game context");
    return *s.game;
}

}  // namespace

void automate_folders(DriverState& s) {
    std::vector<std::string> folders(s.options.automate.begin(), s.options.automate.end());
    tools::automate(game_of(s), folders, s.options.automate_min, s.text_output);
}

void list_resource_effects(DriverState& s) {
    std::vector<std::string> names(s.options.list_eff.begin(), s.options.list_eff.end());
    tools::list_effects(game_of(s), names, s.text_output);
}

}  // namespace mirel
