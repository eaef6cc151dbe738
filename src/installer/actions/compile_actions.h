// The actions that compile sources into the game: EXTEND_TOP / EXTEND_BOTTOM, which add the
// blocks of a script source to compiled scripts, and COMPILE, which compiles D and BAF files
// into override.
#pragma once

#include <string>
#include <vector>

#include "installer/actions/text_actions.h"
#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"
#include "scripts/bcs_script.h"

namespace mirel::installer {

// EXTEND_TOP (top) and EXTEND_BOTTOM, fields as in the syntax tree.
struct ExtendSpec {
    bool top = false;
    bool use_regexp = false;
    const std::string& target;
    const std::string& source;
    const std::vector<Tp2Patch>& patches;
    const std::vector<std::string>& using_files;
};

void run_extend(resources::GameContext& game, const ExtendSpec& extend,
                const TextActionContext& ctx);
void run_compile(resources::GameContext& game, const Tp2Action::Compile& compile,
                 const TextActionContext& ctx);

// A script text as a compiled script: BAF source is compiled against the game, any other
// extension of name is read as compiled-script text.
scripts::BcsScript load_script(resources::GameContext& game, const std::string& name,
                               std::string text);

}  // namespace mirel::installer
