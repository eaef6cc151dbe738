// What the second game's NPC mods read from the game beside their own files: the script tables
// their scripts and dialogues compile against, and the game's dialogues they extend.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/game_files.h"

namespace mirel::testing {

// TRIGGER, ACTION, OBJECT and the symbol tables their parameters name, with every trigger,
// action and object the corpus NPC mods use, each with the parameter list it has in the games;
// the spell actions and triggers that name their spell by resource are left for the mods to add,
// as games without the community's fixes lack them.
std::vector<GameResource> bg2_script_ids();

// A dialogue of `states` states (at least one), each with `replies` replies that end the talk.
std::string dialogue_of(int states, int replies = 1);

// The game's dialogues by name, each with as many states as the mod refers to and eight replies
// in each, as far as the positions the mods insert replies at reach.
std::vector<GameResource> dialogues(const std::map<std::string, int>& states);

// Empty scripts by name.
std::vector<GameResource> empty_scripts(const std::vector<std::string>& names);

}  // namespace mirel::testing
