// The actions on the game's index, archives, IDS tables, talk table and console:
// STRING_SET_EVALUATE, AT_NOW, DISABLE_FROM_KEY, DECOMPRESS_BIFF, ADD_SPELL and ADD_PROJECTILE. Every file they change is
// written through open_for_writing, so the running component's backup restores it.
#pragma once

#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

void run_function_action(resources::GameContext& game, const Tp2Action::StringSetEvaluate& a);
void run_function_action(resources::GameContext& game, const Tp2Action::AtNow& a);
void run_function_action(resources::GameContext& game, const Tp2Action::DisableFromKey& a);
void run_function_action(resources::GameContext& game, const Tp2Action::DecompressBiff& a);
void run_function_action(resources::GameContext& game, const Tp2Action::AddSpell& a);
void run_function_action(resources::GameContext& game, const Tp2Action::AddProjectile& a);

}  // namespace mirel::installer
