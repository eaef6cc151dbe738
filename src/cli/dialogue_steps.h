// The steps of the run order that hand D sources to the dialogue compiler.
#pragma once

#include "cli/run_options.h"

namespace mirel {

void hand_game_to_dialogue_compiler(DriverState& s);  // step 23
void compile_d_files(DriverState& s);                 // step 28

}  // namespace mirel
