/*
 * Runs the kit extraction on the loaded game and fails when there is none.
 */
#include "cli/kit_steps.h"

#include "base/failure.h"
#include "tools/kits.h"

namespace mirel {

void extract_game_kits(DriverState& s) {
    if (!s.game) throw Failure("no game context");
    tools::extract_kits(*s.game, s.options.extract_kits, s.output_directory, s.text_output);
}

}  // namespace mirel
