// The comparison commands: two versions of a file, dialogue, script, talk table or translation
// compared, and the difference printed as installer text (WRITE_BYTE, REPLACE, APPLY_BCS_PATCH,
// STRING_SET) or as a list of missing translation numbers. Listings go to the given output and
// are flushed before each function returns.
#pragma once

#include <optional>
#include <string>

#include "base/channel.h"

namespace mirel::resources {
struct GameContext;
}

namespace mirel::tools {

// The bytes of a command-line argument through the game's resource loader: split at its last
// dot into name and extension, so both resource names and file paths are accepted. A missing
// resource is reported by the loader and fails.
std::string load_argument(resources::GameContext& game, const std::string& argument);

// WRITE_BYTE lines that turn file `from` into file `to`. Files of different lengths are only
// reported ("[%s] is %d bytes while [%s] is %d bytes").
void compare_bytes(const std::string& from, const std::string& to, Channel& out);

// A REPLACE block holding every state of dialogue `to` that differs from dialogue `from`. Fails
// when the dialogues have different numbers of states.
void compare_dialogues(resources::GameContext& game, const std::string& from, const std::string& to,
                       Channel& out);

// Writes the patch from script `from` to script `to` into `to` + ".patch" and prints the TP2 that
// applies it. A patch that cannot be made is reported on standard output and does not fail.
void create_script_patch(resources::GameContext& game, const std::string& from,
                         const std::string& to, Channel& out);

// Applies patch file `patch` to script `original` and saves the result as `original` + ".new"
// (not when the patch changes nothing). A patch that cannot be applied is reported on standard
// output and does not fail.
void apply_script_patch(resources::GameContext& game, const std::string& original,
                        const std::string& patch);

// STRING_SET lines and TRA entries for every strref of [min, max] (default: all entries both
// tables have) whose text differs between the talk tables `from` and `to`. A range that reaches
// beyond either table fails before anything is written.
void compare_talk_tables(const std::string& from, const std::string& to, std::optional<int> min,
                         std::optional<int> max, Channel& out);

// The translation numbers of `from` that `to` lacks. With a folder `from`, every regular file in
// it is compared with the file of the same name in folder `to`; a pair that cannot be compared is
// skipped with a message on standard output. A `from` that cannot be found fails.
void compare_translations(const std::string& from, const std::string& to, Channel& out);

}  // namespace mirel::tools
