// What the script compiler and the script printer need from a game: its IDS tables, the
// resolution of texts to strrefs, quiet resource fetches for comments and the display of
// talk-table entries. script_game_of binds all four to a loaded game; tests supply their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "language/string_source.h"
#include "scripts/ids_table.h"

namespace mirel::resources {
struct GameContext;
}

namespace mirel::scripts {

struct ScriptGame {
    IdsSource ids;  // its has_subrace_ids selects the extended specifier list
    // The strref of a source, resolved through the current game; none when there is no current
    // game or the result is not a talk-table index. Failures of the resolution pass through.
    std::function<std::optional<int32_t>(const dialogue::StringSource&)> resolve;
    // The bytes of resource name.ext, without any not-found report; none when it cannot be had.
    std::function<std::optional<std::string>(const std::string& name, const std::string& ext)>
        find_resource;
    // The display form of entry n of the main talk table, without line breaks.
    std::function<std::string(int32_t)> strref_text;
};

ScriptGame script_game_of(resources::GameContext& game);

// A text that is a decimal number (an optional minus and digits), wrapped to 32 bits.
std::optional<int32_t> decimal_value(std::string_view text);

// The literals met while parsing, for TRAify: each literal once, in the order first met.
class LiteralCollection {
  public:
    void add(const dialogue::LocalString& literal);
    const std::vector<dialogue::LocalString>& literals() const { return list; }

  private:
    std::vector<dialogue::LocalString> list;
    std::unordered_set<dialogue::LocalString, dialogue::LocalStringHash> seen;
};

// Settings of the script compiler and printer for the run.
struct BafState {
    bool comments = true;  // cleared by --nocom
    // Lets a tilde string that cannot become a strref compile to 0 (TRAify parses without a
    // game).
    bool allow_unresolved_strings = false;
    LiteralCollection* literals = nullptr;  // present while TRAify parses
    void reset() { *this = BafState{}; }
};
BafState& baf_state();

}  // namespace mirel::scripts
