// One install run of a parsed TP2 file: the language menu, the decision for every component
// (--yes, --uninstall, the high-level questions or a question per component), installing a
// component inside its numbered backup directory, rolling a failed one back, putting back the
// components that had to come off temporarily, and writing the installation log.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "installer/language/tp2_ast.h"
#include "installer/run/uninstall.h"
#include "resources/game_context.h"

namespace mirel::installer {

// Set by the command line for the whole program run.
struct InstallRunState {
    bool yes = false;        // --yes: install every component without asking
    bool uninstall = false;  // --uninstall: remove every installed component without asking
    void reset() { *this = InstallRunState{}; }
};
InstallRunState& install_run_state();

// What the actions of one TP2 run work with.
struct InstallContext {
    explicit InstallContext(resources::GameContext& game_context) : game(game_context) {}

    resources::GameContext& game;
    ParseTp2 parse_tp2;  // parse_tp2_kept unless set
    // The next answer line from the console (read_input_line unless set); nothing at its end.
    std::function<std::optional<std::string>()> read_line;
    // Forgets the dialogue compiler's pending work (the D compiler's own reset unless set).
    std::function<void()> reset_dialogue_compiler;

    bool interactive = true;  // false while components are put back at the end of a run
    std::optional<Tp2Language> chosen_language;
    int language_index = 0;
};

// Runs the whole install run of tp2 (read from tp2_file_name) and writes the log. Errors of
// components are reported and rolled back and never leave it; a failed TRA file of the chosen
// language does, before any component was touched.
void install_tp2(InstallContext& context, const std::string& tp2_file_name, const Tp2File& tp2);

// The context's TP2 parser, parse_tp2_kept when none is set.
ParseTp2 parser_of(const InstallContext& context);

// Runs one action of a component or ALWAYS block. Fails (and so fails the component) on the
// action's error, and for an action the build cannot run yet.
void run_action(InstallContext& context, const Tp2File& tp2, const Tp2Action& action);
// Runs a list of actions in turn.
void run_actions(InstallContext& context, const Tp2File& tp2, const std::vector<Tp2Action>& actions);

// The number of the component `component` (a number, or a label looked up in the mod's TP2 file,
// found through the log) names in tp2_file; nothing when no component has that label.
std::optional<int> resolve_component(const ParseTp2& parse, const std::string& tp2_file,
                                     const std::string& component);

}  // namespace mirel::installer
