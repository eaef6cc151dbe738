// What a D file says: its top-level actions, each still to be carried out on the dialogues it
// names. States and transitions are the dialogue's own records, with string sources that are
// usually unresolved and LabelRef or CopyTrans targets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dialogue/dlg_file.h"
#include "language/string_source.h"

namespace mirel::dialogue {

// BEGIN: a new dialogue.
struct Begin {
    DlgFile dialogue;
    bool operator==(const Begin&) const = default;
};
// APPEND and APPENDI: states added after the dialogue's last one.
struct AppendStates {
    std::string dialogue;
    std::vector<DlgState> states;
    bool if_file_exists = false;  // dropped when the dialogue does not exist
    bool operator==(const AppendStates&) const = default;
};
// APPEND_EARLY: appended before COPY_TRANS is expanded, so that the batch can refer to them.
struct AppendStatesEarly {
    std::string dialogue;
    std::vector<DlgState> states;
    bool if_file_exists = false;
    bool operator==(const AppendStatesEarly&) const = default;
};
// EXTEND_BOTTOM and EXTEND_TOP: transitions added to the labelled states at `position`.
struct ExtendBottomTrans {
    std::string dialogue;
    std::vector<std::string> labels;
    int32_t position = 0;
    std::vector<DlgTransition> transitions;
    bool operator==(const ExtendBottomTrans&) const = default;
};
struct ExtendTopTrans {
    std::string dialogue;
    std::vector<std::string> labels;
    int32_t position = 0;
    std::vector<DlgTransition> transitions;
    bool operator==(const ExtendTopTrans&) const = default;
};
// REPLACE: each state takes the place of the state of its label.
struct ReplaceStates {
    std::string dialogue;
    std::vector<DlgState> states;
    bool operator==(const ReplaceStates&) const = default;
};
struct ReplaceSay {
    std::string dialogue;
    std::string label;
    StringSource text;
    bool operator==(const ReplaceSay&) const = default;
};
// IF or UNLESS after an action that changes states or transitions: only those whose text the
// action changes holds a match of the regular expression (IF), or holds none (UNLESS).
struct DWhen {
    bool unless = false;
    std::string regexp;
    bool operator==(const DWhen&) const = default;
};
struct AddTransTrigger {
    std::string dialogue;
    std::vector<std::string> labels;
    std::string trigger;
    std::optional<std::vector<int32_t>> transitions;  // DO n...: only these
    std::vector<DWhen> when;
    bool operator==(const AddTransTrigger&) const = default;
};
struct ReplaceStateTrigger {
    std::string dialogue;
    std::vector<std::string> labels;
    std::string trigger;
    std::vector<DWhen> when;
    bool operator==(const ReplaceStateTrigger&) const = default;
};
struct AddStateTrigger {
    std::string dialogue;
    std::vector<std::string> labels;
    std::string trigger;
    std::vector<DWhen> when;
    bool operator==(const AddStateTrigger&) const = default;
};
struct SetWeight {
    std::string dialogue;
    std::string label;
    int32_t weight = 0;
    bool operator==(const SetWeight&) const = default;
};
// One line of a CHAIN2 and the dialogue that says it.
struct Chain2Line {
    std::string speaker;
    StringSource text;
    bool operator==(const Chain2Line&) const = default;
};
// CHAIN2: lines alternating between two dialogues, then on to the exit state.
struct Chain2 {
    std::string dialogue;
    std::string label;
    std::vector<Chain2Line> lines;
    std::string exit_dialogue;
    std::string exit_label;
    bool operator==(const Chain2&) const = default;
};
// REPLACE_ACTION_TEXT and REPLACE_TRIGGER_TEXT: every match of `regexp` in the dialogue's
// action (trigger) texts is replaced.
struct ReplaceActionText {
    std::string dialogue;
    std::string regexp;
    std::string replacement;
    bool operator==(const ReplaceActionText&) const = default;
};
struct ReplaceTriggerText {
    std::string dialogue;
    std::string regexp;
    std::string replacement;
    bool operator==(const ReplaceTriggerText&) const = default;
};

// The transitions that ALTER_TRANS and its relatives change: those numbered (from 0) in each
// listed state, or every one of them when no number is listed.
struct TransSelection {
    std::vector<std::string> labels;
    std::vector<int32_t> transitions;
    bool operator==(const TransSelection&) const = default;
};
// One "key value" of ALTER_TRANS, the value already read as the key wants it.
enum class AlterKey {
    Trigger,
    Action,
    Reply,
    Journal,
    SolvedJournal,
    UnsolvedJournal,
    Epilogue,
    Flags
};
struct AlterChange {
    AlterKey key = AlterKey::Trigger;
    std::optional<std::string> text;     // TRIGGER, ACTION: none removes it
    std::optional<StringSource> string;  // REPLY, journals: none removes it
    DlgTarget target;                    // EPILOGUE
    int32_t flags = 0;                   // FLAGS
    bool operator==(const AlterChange&) const = default;
};
struct AlterTrans {
    std::string dialogue;
    TransSelection selection;
    std::vector<AlterChange> changes;
    bool operator==(const AlterTrans&) const = default;
};
struct AddTransAction {
    std::string dialogue;
    TransSelection selection;
    std::string action;
    std::vector<DWhen> when;
    bool operator==(const AddTransAction&) const = default;
};
// REPLACE_TRANS_ACTION and REPLACE_TRANS_TRIGGER.
struct ReplaceTransText {
    std::string dialogue;
    TransSelection selection;
    std::string regexp;
    std::string replacement;
    bool triggers = false;
    std::vector<DWhen> when;
    bool operator==(const ReplaceTransText&) const = default;
};
// REPLACE_TRIGGER_TEXT_REGEXP, REPLACE_ACTION_TEXT_REGEXP and
// REPLACE_ACTION_TEXT_PROCESS_REGEXP: the replacement over every dialogue whose name matches.
struct ReplaceTextRegexp {
    std::string name_regexp;
    std::string regexp;
    std::string replacement;
    bool triggers = false;
    bool operator==(const ReplaceTextRegexp&) const = default;
};

// One line of a CHAIN, INTERJECT or INTERJECT_COPY_TRANS.
struct ChainElement {
    std::string speaker;          // upper case
    bool if_file_exists = false;  // dropped when the speaker's dialogue does not exist
    // Combined with the triggers of the elements before it in the same chain body.
    std::optional<std::string> trigger;
    std::optional<std::string> action;
    StringSource text;
    int number = 0;  // from a counter over all elements of the run
    bool operator==(const ChainElement&) const = default;
};
struct ChainSpec {
    std::optional<std::string> trigger;
    std::optional<int32_t> weight;
    std::string dialogue;
    // CHAIN: the new state's label; INTERJECT forms: the state that is interrupted.
    std::string label;
    std::vector<ChainElement> elements;
    std::vector<DlgTransition> ending;
    std::optional<std::string> global_variable;  // INTERJECT and INTERJECT_COPY_TRANS only
    // INTERJECT_COPY_TRANSn: 2 and 4 move the copied actions onto the guard, 3 and 4 put the
    // guard at the top of the state; 1 for every other chain.
    int guard_mode = 1;
    bool copy_trans = false;      // the ending copies the interrupted state's transitions
    bool safe = false;            // no warning about copied actions
    bool if_file_exists = false;  // the whole chain dropped when its dialogue does not exist
    bool operator==(const ChainSpec&) const = default;
};
struct Chain {
    ChainSpec chain_spec;
    bool operator==(const Chain&) const = default;
};

using DAction =
    std::variant<Begin, AppendStates, ExtendBottomTrans, ExtendTopTrans, ReplaceStates, ReplaceSay,
                 AddTransTrigger, ReplaceStateTrigger, AddStateTrigger, SetWeight, Chain2,
                 ReplaceActionText, ReplaceTriggerText, Chain, AppendStatesEarly, AlterTrans,
                 AddTransAction, ReplaceTransText, ReplaceTextRegexp>;

}  // namespace mirel::dialogue
