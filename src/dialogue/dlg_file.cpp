/*
 * Keeps the one format state that loading fills with transition sources and from_sources searches,
 * and builds states and transitions for callers that assemble dialogues in memory.
 */
#include "dialogue/dlg_file.h"

namespace mirel::dialogue {

namespace {
DlgFormatState format_state;
}

void DlgFormatState::reset() {
    from_comments = true;
    from_index.clear();
}

DlgFormatState& dlg_format_state() {
    return format_state;
}

std::vector<FromSource> from_sources(const std::string& dialogue, int32_t state) {
    auto [first, last] = format_state.from_index.equal_range(FromKey{dialogue, state});
    std::vector<FromSource> sources;
    // Equal keys sit in order of adding, so walking back from the end yields the newest first:
    // sources added as A, B, C come out as C, B, A. An unknown state has an empty range and gives
    // an empty list.
    for (auto it = last; it != first;) sources.push_back((--it)->second);
    return sources;
}

DlgState make_state(StringSource say, std::string label, std::vector<DlgTransition> transitions) {
    DlgState state;
    state.say = std::move(say);
    state.transitions = std::move(transitions);
    state.label = std::move(label);
    return state;
}

DlgState make_state(StringSource say, std::string label, std::string dialogue,
                    std::string target_label) {
    std::vector<DlgTransition> transitions;
    transitions.push_back(make_transition(LabelRef{std::move(dialogue), std::move(target_label)}));
    return make_state(std::move(say), std::move(label), std::move(transitions));
}

DlgTransition make_transition(DlgTarget next) {
    DlgTransition transition;
    transition.next = std::move(next);
    return transition;
}

DlgTransition copy_transition(const DlgTransition& transition) {
    return transition;
}

}  // namespace mirel::dialogue
