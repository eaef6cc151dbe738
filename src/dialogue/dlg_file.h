// The in-memory dialogue and its DLG file form.
//
// A DLG file ("DLG V1.0"). All integers are 32-bit little-endian and read as signed values;
// offsets are absolute. Files we write have their sections in this order: header, state table,
// transition table, state-trigger table, transition-trigger table, action table, text pool.
//
//   Header, 52 bytes
//     0  8  signature "DLG V1.0"
//     8  4  number of states
//    12  4  offset of the state table (written as 52)
//    16  4  number of transitions
//    20  4  offset of the transition table
//    24  4  offset of the state-trigger table       <- from here on: offset first,
//    28  4  number of state triggers                   then count
//    32  4  offset of the transition-trigger table
//    36  4  number of transition triggers
//    40  4  offset of the action table
//    44  4  number of actions
//    48  4  dialogue flags
//
//   State, 16 bytes
//     0  4  strref of the say text
//     4  4  index of the first transition (a state's transitions are consecutive)
//     8  4  number of transitions
//    12  4  index into the state-trigger table, -1 for none
//
//   Transition, 32 bytes
//     0  4  flags (below)
//     4  4  strref of the reply text, 0 for none
//     8  4  strref of the journal text, 0 for none
//    12  4  index into the transition-trigger table, 0 for none
//    16  4  index into the action table, 0 for none
//    20  8  next dialogue, NUL-padded (cut to 8); all NUL for an exit
//    28  4  next state, 0 for an exit
//
//   Transition flags: 1 reply, 2 trigger, 4 action, 8 exit, 16 journal (these five are always
//   recomputed when writing), 64 unsolved journal, 256 solved journal. Every other bit is kept
//   in `extra_flags` as it was.
//
//   Text entry (state-trigger, transition-trigger and action tables), 8 bytes
//     0  4  offset of the text
//     4  4  length of the text (no terminator; texts are not shared between entries)
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "language/string_source.h"
#include "base/channel.h"

namespace mirel::dialogue {

// ---- The dialogue ---------------------------------------------------------------------------

enum class JournalKind { Journal, SolvedJournal, UnsolvedJournal };

struct DlgJournal {
    JournalKind kind = JournalKind::Journal;
    StringSource text;
    bool operator==(const DlgJournal&) const = default;
};

// Where a transition leads. Only Exit and StateRef can be saved; LabelRef and CopyTrans are
// the D front end's forms until the compiler resolves them.
struct Exit {
    bool operator==(const Exit&) const = default;
};
struct StateRef {
    std::string dialogue;  // upper case
    int32_t state = 0;
    bool operator==(const StateRef&) const = default;
};
struct LabelRef {
    std::string dialogue;
    std::string label;
    // EXTERN IF_FILE_EXISTS: the transition is dropped when the dialogue does not exist.
    bool if_file_exists = false;
    bool operator==(const LabelRef&) const = default;
};
// A COPY_TRANS placeholder: stands for copies of the named state's transitions. A late one
// (COPY_TRANS_LATE) copies them as they stand after every other action of the batch.
struct CopyTrans {
    std::string dialogue;
    std::string label;
    bool late = false;
    bool operator==(const CopyTrans&) const = default;
};
using DlgTarget = std::variant<Exit, StateRef, LabelRef, CopyTrans>;

struct DlgTransition {
    int32_t extra_flags = 0;  // flag bits not derived from the fields below
    std::optional<StringSource> reply;
    std::optional<DlgJournal> journal;
    std::optional<std::string> trigger;
    std::optional<std::string> action;
    DlgTarget next;
    bool operator==(const DlgTransition&) const = default;
};

struct DlgState {
    StringSource say;
    std::vector<DlgTransition> transitions;
    std::string trigger;  // "" when the state has none
    // Orders the state triggers in the file. A loaded state with a trigger gets the index of its
    // state-trigger entry.
    std::optional<int32_t> weight;
    std::string label;  // the state's name in D source; a loaded state's number in decimal
    bool operator==(const DlgState&) const = default;
};

struct DlgFile {
    std::string name;  // resource name without extension, upper case
    std::vector<DlgState> states;
    int32_t flags = 0;
    bool operator==(const DlgFile&) const = default;
};

// A state without trigger or weight.
DlgState make_state(StringSource say, std::string label, std::vector<DlgTransition> transitions);
// A state whose only transition goes to LabelRef(dialogue, target_label).
DlgState make_state(StringSource say, std::string label, std::string dialogue,
                    std::string target_label);
// A transition with nothing but its target.
DlgTransition make_transition(DlgTarget next);
// A field-by-field copy, for the transitions that COPY_TRANS and the chains duplicate.
DlgTransition copy_transition(const DlgTransition& transition);

// ---- Where transitions come from ------------------------------------------------------------

struct FromKey {
    std::string dialogue;  // target dialogue, upper case
    int32_t state = 0;
    auto operator<=>(const FromKey&) const = default;
};
struct FromSource {
    std::string dialogue;
    int32_t state = 0;
    int32_t transition = 0;
    bool operator==(const FromSource&) const = default;
};
// Target state -> every loaded transition leading there; equal keys keep the order of adding.
using FromIndex = std::multimap<FromKey, FromSource>;

struct DlgFormatState {
    bool from_comments = true;  // cleared by --nofrom; while set, loading fills from_index
    FromIndex from_index;       // never cleared during a run
    void reset();
};
DlgFormatState& dlg_format_state();

// The sources of transitions into (dialogue, state), most recently loaded first.
std::vector<FromSource> from_sources(const std::string& dialogue, int32_t state);

// ---- Reading and writing --------------------------------------------------------------------

// The dialogue in bytes, named `name` (upper-cased). Never fails: a file that is too small, has
// the wrong signature or a state that cannot be read gives a dialogue without states.
DlgFile unmarshal_dlg(std::string_view name, std::string_view bytes);

// ")" followed by any run of CR, LF, TAB and space becomes ")" CR LF.
std::string normalize_script_text(std::string_view text);

// What the header announces, counted from the dialogue before writing.
struct DlgCounts {
    int32_t states = 0;
    int32_t transitions = 0;
    int32_t state_triggers = 0;
    int32_t transition_triggers = 0;
    int32_t actions = 0;
    bool operator==(const DlgCounts&) const = default;
};
DlgCounts count_dlg(const DlgFile& dialogue);

// The strref of a source; literals and translation references must be resolved before saving.
int32_t tlk_ify(const StringSource& source);

// The file bytes of the dialogue, laid out for `counted` (from count_dlg). Renumbers the state
// labels "0", "1", ... Fails on unresolved strings or targets, or when the tables built differ
// from `counted`.
std::string marshal_dlg_bytes(DlgFile& dialogue, const DlgCounts& counted);

// Builds the bytes, then writes them to `out` and closes it. Nothing is written when building
// fails.
void marshal_dlg(DlgFile& dialogue, Channel& out);
// The same, but the output is opened only once the bytes are built, so that a failing save leaves
// an existing file (and the backup record that opening makes) untouched.
void marshal_dlg(DlgFile& dialogue, const std::function<Channel()>& open_output);

}  // namespace mirel::dialogue
