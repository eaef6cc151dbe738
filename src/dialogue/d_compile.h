// The D compiler: the actions of every D file read since the last compilation are carried out
// as one batch on the dialogues they name (created by BEGIN or loaded from the game), their
// strings become strrefs and their labels state numbers, and each dialogue is saved as a DLG file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "dialogue/d_ast.h"
#include "dialogue/dlg_file.h"

namespace mirel::resources {
struct GameContext;
}

namespace mirel::dialogue {

// A dialogue of the batch, with the numbers of its states by label. The index follows every
// change of the states, so that labels are found without walking the dialogue.
struct BatchDialogue {
    DlgFile dialogue;
    std::unordered_map<std::string, std::vector<int32_t>> states_by_label;  // ascending numbers
};

struct DCompileState {
    // The pending work: the actions of each file queued, in reading order.
    std::vector<std::vector<DAction>> files;
    // Every dialogue created or touched by the batch, by upper-cased name (so the same dialogue
    // named in two letter cases is one dialogue and one file).
    std::map<std::string, BatchDialogue> dialogues;
    // The game D sources are read against while the driver or the installer hands it over.
    resources::GameContext* game = nullptr;
    void reset();
};
DCompileState& d_compile_state();

// Empties the pending actions and the dialogue table (the handed game stays).
void reset_d_batch();

// The game D sources are read against: while one is handed over, @n references are resolved as
// they are read, forced strings can be set and script texts are checked against it.
void hand_game_to_d_compiler(resources::GameContext& game);
void withdraw_game_from_d_compiler();

// Puts the actions of one more file in front of the pending ones.
void queue_d_actions(std::vector<DAction> actions);
// Parses a D file ("parsing .d files") and queues its actions; a parse failure resets the batch
// and is passed on.
void add_d_file(const std::string& file);

// Carries out the pending actions and writes every dialogue of the batch to
// output_dir/NAME.DLG ("process .D files"); nothing when no actions are pending. The batch is
// reset afterwards, whether it succeeded or not; on failure no dialogue is written.
void compile_d_batch(resources::GameContext& game, const std::string& output_dir);

// The phases of a compilation on the given actions (in the order they are carried out), leaving
// the finished dialogues in d_compile_state().dialogues.
void process_d_actions(resources::GameContext& game, std::vector<DAction>& actions);

// The state number that label names in the dialogue: by the batch's label index when the batch
// holds the dialogue, else (and for unknown numeric labels, with a warning) the label read as a
// number. Fails with "cannot resolve label" after its ERROR line.
int32_t resolve_label(const std::string& dialogue, const std::string& label);

}  // namespace mirel::dialogue
