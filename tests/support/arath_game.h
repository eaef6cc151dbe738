// A Throne of Bhaal game holding what every component of the Arath NPC reads.
#pragma once

namespace mirel::testing {

class TempDir;

void write_arath_game(const TempDir& dir);

}  // namespace mirel::testing
