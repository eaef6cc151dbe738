// Trigger and action texts embedded in dialogue sources, re-read with the script compiler and
// printed back in the script printer's form, so that what reaches a DLG file is normalised and
// holds strrefs instead of texts.
#pragma once

#include <string>

namespace mirel::resources {
struct GameContext;
}

namespace mirel::dialogue {

// The game whose IDS files the checks read while no game is current (nothing when there is
// none): TRAify parses without a current game, so that no text is resolved, yet the strings
// inside trigger and action texts must still be read. The setting before is returned.
resources::GameContext* set_script_check_game(resources::GameContext* game);

// The trigger text as the script printer writes it, read under a nested parse context (its
// reports are warnings pointing into the current source). Never fails: when the text cannot be
// read or printed, or no game is loaded, "WARNING: cannot verify trigger ~...~: ..." goes to the
// log and the text comes back as written.
std::string verify_trigger_text(const std::string& text);
// The same for an action text.
std::string verify_action_text(const std::string& text);

}  // namespace mirel::dialogue
