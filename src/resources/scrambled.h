// Scrambled IDS and 2DA files: two 0xFF bytes, then the content combined by exclusive-or with a
// fixed 64-byte key.
#pragma once

#include <string>
#include <string_view>

namespace mirel::resources {

bool is_scrambled(std::string_view bytes);
// The plain content of scrambled bytes (2 bytes shorter).
std::string descramble(std::string_view bytes);

}  // namespace mirel::resources
