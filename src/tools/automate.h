// Automation: turns folders of ARE, CRE, ITM, SPL and STO files that an author edited with other
// tools into the TP2 text that installs them, one COPY per file and one SAY per talk-table
// reference in it, so that the installer can move the referenced strings into the player's table.
#pragma once

#include <string>
#include <vector>

#include "base/channel.h"
#include "resources/game_context.h"

namespace mirel::tools {

// Writes the TP2 text for the files of each folder, in order, to output. Only strrefs above
// min_strref (and above 0, and inside the game's main talk table) get a SAY line. A folder named
// that is a regular file is skipped; one that cannot be read fails. A file that cannot be read is
// reported and skipped.
void automate(resources::GameContext& game, const std::vector<std::string>& folders, int min_strref,
              Channel& output);

}  // namespace mirel::tools
