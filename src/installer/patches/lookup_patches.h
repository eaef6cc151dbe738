// Reading the talk tables and the IDS tables into variables: GET_STRREF and READ_STRREF, and
// LOOKUP_IDS_SYMBOL_OF_INT, as patches (game_format_patches.h) and as the actions written with
// ACTION_ or OUTER_ before them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

// The text, sound or female text of entry n, the strings queued to be added in this run counting
// as entries; nothing when n is not an entry.
std::optional<std::string> strref_part(resources::GameContext& game, int32_t n, StrrefPart part);

void run_function_action(resources::GameContext& game, const Tp2GetStrref& a);
void run_function_action(resources::GameContext& game, const Tp2LookupIdsSymbol& a);

}  // namespace mirel::installer
