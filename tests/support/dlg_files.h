// DLG bytes for tests, laid out by hand from the format table (not with the program's writer),
// so that a reader and a writer that are wrong in the same way cannot agree with each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirel::testing {

// Transition flag bits as the file stores them.
enum : uint32_t {
    kDlgReply = 1,
    kDlgTrigger = 2,
    kDlgAction = 4,
    kDlgExit = 8,
    kDlgJournal = 16,
    kDlgUnsolved = 64,
    kDlgSolved = 256,
};

struct DlgTransitionBytes {
    uint32_t flags = 0;  // written as given
    int32_t reply = 0;
    int32_t journal = 0;
    int32_t trigger = 0;        // index into transition_triggers
    int32_t action = 0;         // index into actions
    std::string next_dialogue;  // NUL-padded, cut to 8
    int32_t next_state = 0;
};

struct DlgStateBytes {
    int32_t say = 0;
    int32_t trigger = -1;  // index into state_triggers
    std::vector<DlgTransitionBytes> transitions;
};

struct DlgBytes {
    std::vector<DlgStateBytes> states;
    std::vector<std::string> state_triggers;
    std::vector<std::string> transition_triggers;
    std::vector<std::string> actions;
    uint32_t flags = 0;
};

// Header, states, transitions (each state's consecutively, in state order), the three text
// tables, then the text pool: the state triggers in table order, then for each transition in file
// order the first use of its trigger text and of its action text, then any text not used yet.
std::string build_dlg(const DlgBytes& description);

// Header field offsets, for tests that damage a built file.
inline constexpr size_t kDlgStateCount = 8;
inline constexpr size_t kDlgStateTable = 12;
inline constexpr size_t kDlgTransitionTable = 20;
inline constexpr size_t kDlgStateTriggerTable = 24;
inline constexpr size_t kDlgTransitionTriggerTable = 32;
inline constexpr size_t kDlgActionTable = 40;

// Little-endian access to a built or saved file.
uint32_t get32(const std::string& bytes, size_t offset);
void set32(std::string& bytes, size_t offset, uint32_t value);

}  // namespace mirel::testing
