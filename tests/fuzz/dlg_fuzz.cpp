// Dialogues: unmarshal_dlg never fails; what it reads is no larger than a fixed multiple of the
// file (counting states and transitions at their size in the file), marshal_dlg writes it, and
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

size_t file_bytes_held(const dialogue::DlgFile& dlg) {
    size_t held = 0;
    for (const dialogue::DlgState& s : dlg.states) {
        held += 16 + s.trigger.size();
        for (const dialogue::DlgTransition& t : s.transitions)
            held += 32 + (t.trigger ? t.trigger->size() : 0) + (t.action ? t.action->size() : 0);
    }
    return held;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::begin_input();
    dialogue::DlgFile dlg;
    if (!fuzz::accepted(
            [&] { dlg = dialogue::unmarshal_dlg("fuzz", fuzz::input_bytes(data, size)); }))
        return 0;
    fuzz::require(file_bytes_held(dlg) <= fuzz::kMaxReuse * size, "the dialogue outgrows the file");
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
