// Functions and macros that mods define and call, inclusion of action and patch files, scope
// snapshots, and the inline files a run keeps in memory. Shared by the action and the patch
// runners: a patch function runs on the caller's buffer; an action body reached from a patch
// (INNER_ACTION, a dimorphic function) runs through the action runner the install run sets.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/language/tp2_ast.h"
#include "installer/language/tp2_inline_files.h"
#include "installer/language/tp2_variables.h"
#include "resources/game_context.h"

namespace mirel::installer {

using ActionListRunner = void (*)(const std::vector<Tp2Action>& actions);
// Set by the install run before any action runs.
void set_action_list_runner(ActionListRunner runner);
// Fails when no install run is under way.
void run_action_list(const std::vector<Tp2Action>& actions);

struct FunctionState {
    // Names are case-sensitive; a definition replaces an earlier one of its map and name.
    std::map<std::string, std::shared_ptr<const Tp2Action::DefineFunction>> action_functions;
    std::map<std::string, std::shared_ptr<const Tp2Action::DefineFunction>> patch_functions;
    std::map<std::string, std::shared_ptr<const Tp2Action::DefineMacro>> action_macros;
    std::map<std::string, std::shared_ptr<const Tp2Action::DefineMacro>> patch_macros;
    int depth = 0;  // calls and inclusions running
    // One entry per running function or macro body, innermost last; a macro's holds the
    // variables its LOCAL_SET and LOCAL_SPRINT changed, with their values before (none: unset).
    struct Body {
        bool macro = false;
        std::vector<std::pair<std::string, std::optional<std::string>>> locals;
    };
    std::vector<Body> bodies;
    // Included trees by file name, with the text each was parsed from.
    std::map<std::string, std::pair<std::string, std::shared_ptr<const std::vector<Tp2Action>>>>
        action_files;
    std::map<std::string, std::pair<std::string, std::shared_ptr<const std::vector<Tp2Patch>>>>
        patch_files;
    void reset();
};
FunctionState& function_state();

// How deep calls, macro calls and inclusions may nest.
inline constexpr int kMaxCallDepth = 1000;

void define_function(const Tp2Action::DefineFunction& definition);
void define_macro(const Tp2Action::DefineMacro& definition);

// LAF and LAM when buffer is null; LPF and LPM on *buffer otherwise.
void run_call(resources::GameContext& game, const Tp2Call& call, std::string* buffer);
// LOCAL_SET and LOCAL_SPRINT.
void run_local(const Tp2Local& local);
// INCLUDE when buffer is null; PATCH_INCLUDE on *buffer otherwise.
void run_include(resources::GameContext& game, const Tp2Include& include, std::string* buffer);

// The variables and arrays as they are now, put back when it goes.
class ScopeSnapshot {
  public:
    ScopeSnapshot();
    ~ScopeSnapshot();
    ScopeSnapshot(const ScopeSnapshot&) = delete;
    ScopeSnapshot& operator=(const ScopeSnapshot&) = delete;

  private:
    VariableScope scope_;
};

// The content of a file: inline first, then the disk (load_file); nothing when neither has it.
std::optional<std::string> read_file_or_inline(const std::string& name);

}  // namespace mirel::installer
