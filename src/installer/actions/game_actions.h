// The actions on the game's index, archives, IDS tables, talk table and console:
// STRING_SET_EVALUATE, AT_NOW, and the ones below as they are added. Every file they change is
// written through open_for_writing, so the running component's backup restores it.
#pragma once

#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

void run_function_action(resources::GameContext& game, const Tp2Action::StringSetEvaluate& a);
void run_function_action(resources::GameContext& game, const Tp2Action::AtNow& a);

}  // namespace mirel::installer
