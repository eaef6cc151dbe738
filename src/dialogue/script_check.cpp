#include "dialogue/script_check.h"

#include "base/channel.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/parse_context.h"
#include "resources/game_context.h"
#include "resources/tlk.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_print.h"

namespace mirel::dialogue {

namespace {

enum class ScriptText { Triggers, Actions };

resources::GameContext* script_check_game = nullptr;

std::string printed_form(ScriptText kind, const std::string& text) {
    resources::GameContext* game = resources::game_settings().loaded;
    if (!game) game = script_check_game;
    // Checked before the nested context exists, so that a run without a game gets the one log
    // line per text and no positioned report on the screen.
    if (!game) throw Failure("no game loaded");
    const ParseContext& outer = current_context();
    const char* what = kind == ScriptText::Triggers ? "trigger list" : "action list";
    std::string name = format("%s near line %d, column %d of %s", what, outer.line, outer.column,
                              outer.file_name.c_str());
    auto buffer = start_nested(name, text);
    std::string printed;
    try {
        const scripts::ScriptGame script_game = scripts::script_game_of(*game);
        scripts::ScriptOutput output(printed);
        switch (kind) {
            case ScriptText::Triggers: {
                std::vector<scripts::BcsTrigger> triggers =
                    scripts::parse_baf_triggers(script_game, buffer);
                scripts::print_baf(script_game, output, scripts::print_item::Triggers{triggers},
                                   false);
                break;
            }
            case ScriptText::Actions: {
                std::vector<scripts::BcsAction> actions =
                    scripts::parse_baf_actions(script_game, buffer);
                scripts::print_baf(script_game, output, scripts::print_item::Actions{actions},
                                   false);
                break;
            }
        }
    } catch (...) {
        pop_context();
        throw;
    }
    pop_context();
    return printed;
}

}  // namespace

resources::GameContext* set_script_check_game(resources::GameContext* game) {
    resources::GameContext* before = script_check_game;
    script_check_game = game;
    return before;
}

std::string verify_trigger_text(const std::string& text) {
    // The text is kept as written, so the strings it queued while being read are not used.
    const size_t queued = resources::mark_strings_to_add();
    try {
        return printed_form(ScriptText::Triggers, text);
    } catch (const Failure& failure) {
        resources::drop_strings_to_add_since(queued);
        log_only("WARNING: cannot verify trigger ~%s~: %s\n", text.c_str(), failure.what());
        return text;
    }
}

std::string verify_action_text(const std::string& text) {
    // The text is kept as written, so the strings it queued while being read are not used.
    const size_t queued = resources::mark_strings_to_add();
    try {
        return printed_form(ScriptText::Actions, text);
    } catch (const Failure& failure) {
        resources::drop_strings_to_add_since(queued);
        log_only("WARNING: cannot verify action ~%s~: %s\n", text.c_str(), failure.what());
        return text;
    }
}

}  // namespace mirel::dialogue
