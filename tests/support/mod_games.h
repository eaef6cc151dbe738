// Running a real mod of the shared corpus as a player would: the mod's folder copied beside a
// fixture game, the program linked in as setup-<mod>, and the game's files compared before and
// after.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_mirel.h"

namespace mirel::testing {

class TempDir;

// The folder of a corpus mod (e.g. "Gibberlings3__Angelo"), or nothing when the corpus is not
// beside the project.
std::optional<std::string> corpus_mod(const std::string& mod);

// Copies the mod's files (read-only in the corpus) into dir as writable files.
void copy_mod(const std::string& from, const TempDir& dir);

// Every file under dir by its relative path, except those under the given folders.
std::map<std::string, std::string> game_files(const TempDir& dir,
                                              const std::vector<std::string>& skip);

// Runs the program as ./setup-<name> in dir, with args and the answers on standard input.
MirelResult run_setup(const TempDir& dir, const std::string& name, std::vector<std::string> args,
                      std::string input = "");

// The paths that differ between two listings (added, removed or changed).
std::vector<std::string> differing_files(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after);

// A script with no blocks.
inline const std::string kEmptyScript = "SC\nSC\n";

// A dialogue of one state whose one reply ends it.
std::string one_state_dialogue();

// Installs the mod once per set of answers (each choosing one component or subcomponent, on
// standard input as a player types them), then uninstalls it: the game comes back byte for byte
// each time, and the talk table only grows. uninstall_input answers the uninstalling run;
// check_installed looks at the game while the mod is installed.
void install_each_and_uninstall(const TempDir& dir, const std::string& setup,
                                const std::vector<std::string>& answers,
                                const std::vector<std::string>& mod_folders,
                                const std::string& uninstall_input = "",
                                const std::function<void()>& check_installed = [] {});

}  // namespace mirel::testing
