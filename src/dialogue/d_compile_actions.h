// Inside the D compiler: the dialogue table's operations shared by the phases, and the effect
// of each action on the dialogues.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogue/d_ast.h"
#include "dialogue/d_compile.h"

namespace mirel::dialogue::d_compile {

// The batch's entry for a dialogue that the loading phase has made sure of.
BatchDialogue& batch_dialogue(const std::string& name);
// The table entry for a dialogue, with its labels indexed.
BatchDialogue make_batch_dialogue(DlgFile dialogue);

void append_state(BatchDialogue& entry, DlgState state);
void replace_state(BatchDialogue& entry, int32_t number, DlgState state);

// EXTEND_TOP (top) and EXTEND_BOTTOM: the transitions added to each labelled state at position.
void extend_transitions(const std::string& dialogue, const std::vector<std::string>& labels,
                        int32_t position, const std::vector<DlgTransition>& transitions, bool top);

// Carries out one action (after COPY_TRANS has been expanded).
void carry_out(DAction& action);

}  // namespace mirel::dialogue::d_compile
