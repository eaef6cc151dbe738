/*
 * Copies the names gathered by the command line options into vectors and hands them, with the
 * loaded game and the text output, to the matching resource tool.
 */
#include "cli/tool_steps.h"

#include "base/failure.h"
#include "tools/automate.h"
#include "tools/list_effects.h"

namespace mirel {

void automate_folders(DriverState& s) {
    std::vector<std::string> folders(s.options.automate.begin(), s.options.automate.end());
    tools::automate(s.loaded_game(), folders, s.options.automate_min, s.text_output);
}

void list_resource_effects(DriverState& s) {
    std::vector<std::string> names(s.options.list_eff.begin(), s.options.list_eff.end());
    tools::list_effects(s.loaded_game(), names, s.text_output);
}

}  // namespace mirel
