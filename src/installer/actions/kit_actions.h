// ADD_KIT and ADD_MUSIC: new kits and songs, made of appends to the game's tables and a copy of
// the mod's file, each run as its own action with its own messages.
#pragma once

#include "installer/actions/text_actions.h"
#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

// Adds the kit to every kit table (CLASWEAP, WEAPPROF, ABCLASRQ, ABDCDSRQ, ABDCSCRQ, ALIGNMNT,
// KITLIST, LUABBR, 25STWEAP, ABCLSMOD, DUALCLAS and the kit's own tables), copies its ability
// table to override and sets the variable named after the kit to its number. A kit whose name
// override/kitlist.2da already holds is skipped with an error line, without failing.
void run_add_kit(resources::GameContext& game, const KitSpec& kit, const TextActionContext& ctx);

// Adds a row to SONGLIST.2DA, copies the song to the music folder and sets the variable named
// after the song to its number.
void run_add_music(resources::GameContext& game, const Tp2Action::AddMusic& music,
                   const TextActionContext& ctx);

}  // namespace mirel::installer
