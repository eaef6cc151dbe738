// Games holding what the Valerie NPC mod reads: the areas it flags, the scripts it extends, the
// dialogues its banters and interjections extend, and the script and kit tables it appends to.
#pragma once

#include <string>
#include <vector>

#include "support/game_files.h"

namespace mirel::testing {

class TempDir;

struct ValerieGame {
    bool enhanced = false;             // an engine.lua beside chitin.key
    std::vector<std::string> areas;    // the game's markers among them
    std::vector<std::string> scripts;  // BCS
    std::vector<std::string> banters;  // one-state dialogues
    std::vector<std::string> talkers;  // dialogues of 16 states
    std::string interdia;              // INTERDIA.2DA
};
// Baldur's Gate: Enhanced Edition without Siege of Dragonspear.
ValerieGame bgee_valerie_game();
// Baldur's Gate Trilogy: the first game's areas under their new names in Throne of Bhaal.
ValerieGame bgt_valerie_game();

// Writes the game (chitin.key, its archive, override/, dialog.tlk) into dir.
void write_valerie_game(const TempDir& dir, const ValerieGame& game);

// A dialogue of `count` states, each ending the talk.
std::string dialogue_of_states(int count);

}  // namespace mirel::testing
