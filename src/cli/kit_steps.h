// The step of the run order that extracts the game's kits as ADD_KIT actions.
#pragma once

#include "cli/run_options.h"

namespace mirel {

void extract_game_kits(DriverState& s);  // step 6, --extract-kits

}  // namespace mirel
