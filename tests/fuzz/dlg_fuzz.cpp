// Dialogues: unmarshal_dlg never fails; what it reads stays within the reader's bounds for shared
// transitions and texts, marshal_dlg writes it, and
// saved bytes settle: reading and writing them again gives the same bytes. A dialogue may take two
// saves to settle, because a journal-kind flag bit on a transition without a journal is kept as an
// extra bit on the first read and taken as the (unsaved) kind on the second.
#include "dialogue/dlg_file.h"
#include "fuzz/fuzz_support.h"

using namespace mirel;

namespace {

// The saved bytes of a dialogue, or nothing when the writer turns it down.
bool saved_bytes(dialogue::DlgFile& dlg, std::string& out) {
    return fuzz::accepted([&] {
        out = fuzz::channel_bytes([&](Channel& channel) { dialogue::marshal_dlg(dlg, channel); });
    });
}

// The reader lets states share transitions up to twice the transitions the file could hold, and
// transitions share texts up to 16 times the file and 1 MB more.
bool within_file_bounds(const dialogue::DlgFile& dlg, size_t size) {
    size_t transitions = 0, text_bytes = 0;
    for (const dialogue::DlgState& s : dlg.states) {
        text_bytes += s.trigger.size();
        transitions += s.transitions.size();
        for (const dialogue::DlgTransition& t : s.transitions)
            text_bytes += (t.trigger ? t.trigger->size() : 0) + (t.action ? t.action->size() : 0);
    }
    return transitions <= size / 16 && text_bytes <= 16 * size + (size_t(1) << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::begin_input();
    dialogue::DlgFile dlg;
    if (!fuzz::accepted(
            [&] { dlg = dialogue::unmarshal_dlg("fuzz", fuzz::input_bytes(data, size)); }))
        return 0;
    fuzz::require(within_file_bounds(dlg, size), "the dialogue outgrows the file");
    std::string previous;
    fuzz::require(saved_bytes(dlg, previous), "a loaded dialogue cannot be saved");
    for (int save = 2; save <= 3; ++save) {
        dialogue::DlgFile reloaded = dialogue::unmarshal_dlg("fuzz", previous);
        fuzz::require(reloaded.states.size() == dlg.states.size(),
                      "a saved dialogue reads back with another number of states");
        std::string again;
        fuzz::require(saved_bytes(reloaded, again), "a saved dialogue cannot be saved again");
        if (again == previous) return 0;
        previous = std::move(again);
    }
    fuzz::require(false, "saving a saved dialogue again keeps changing its bytes");
    return 0;
}
