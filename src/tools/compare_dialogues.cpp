/*
 * Loads two dialogues through the game's resource loader, decodes both and has the states that
 * differ printed. load_argument also serves the script patch commands.
 */
#include "dialogue/dlg_decompile.h"
#include "dialogue/dlg_file.h"
#include "base/files.h"
#include "resources/game_context.h"
#include "tools/compare.h"

namespace mirel::tools {

std::string load_argument(resources::GameContext& game, const std::string& argument) {
    auto [name, ext] = split_ext(argument);
    return resources::load_resource(game, true, name, ext).bytes;
}

void compare_dialogues(resources::GameContext& game, const std::string& from, const std::string& to,
                       Channel& out) {
    auto dialogue_of = [&game](const std::string& argument) {
        std::string bytes = load_argument(game, argument);
        // The dialogue is named after the last path component without its extension, so
        // mod/foo.dlg becomes foo.
        return dialogue::unmarshal_dlg(last_component(split_ext(argument).first), bytes);
    };
    dialogue::DlgFile old_dialogue = dialogue_of(from);
    dialogue::DlgFile new_dialogue = dialogue_of(to);
    try {
        dialogue::emit_changed_states(out, old_dialogue, new_dialogue, game.tlk.main_entries,
                                      game.tlk.female_entries, dialogue::reprint_actions_of(game));
    } catch (...) {
        // Sends out what was printed before the failure, then passes the exception on unchanged.
        out.flush();
        throw;
    }
    out.flush();
}

}  // namespace mirel::tools
