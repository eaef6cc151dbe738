// A Throne of Bhaal game holding what every component of the Angelo NPC reads, or with
// `enhanced` the same game marked as the second game's enhanced edition.
#pragma once

namespace mirel::testing {

class TempDir;

void write_angelo_game(const TempDir& dir, bool enhanced = false);

}  // namespace mirel::testing
