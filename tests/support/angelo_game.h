// A Throne of Bhaal game holding what every component of the Angelo NPC reads.
#pragma once

namespace mirel::testing {

class TempDir;

void write_angelo_game(const TempDir& dir);

}  // namespace mirel::testing
