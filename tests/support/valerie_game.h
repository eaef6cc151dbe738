// A Baldur's Gate: Enhanced Edition holding what the Valerie NPC mod reads: the areas it flags,
// the Nashkel script it extends, the dialogues its banters and interjections extend, and the
// script and kit tables it appends to.
#pragma once

#include "support/game_files.h"

namespace mirel::testing {

class TempDir;

// Writes the game (chitin.key, its archive, override/, engine.lua and dialog.tlk) into dir.
void write_valerie_game(const TempDir& dir);

// A dialogue of `count` states, each ending the talk.
std::string dialogue_of_states(int count);

}  // namespace mirel::testing
