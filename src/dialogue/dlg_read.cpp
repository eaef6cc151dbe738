// Reading DLG files. Every table is reached through the states; each entry and text is checked
// against the buffer before it is read.
#include <algorithm>

#include "dialogue/dlg_file.h"
#include "dialogue/dlg_layout.h"
#include "base/bytes.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/text.h"
#include "base/stats.h"

namespace mirel::dialogue {

namespace {

using namespace dlg_layout;

struct DlgReader {
    const ByteReader& in;
    const std::string& name;  // upper case
    int32_t state_triggers;
    int32_t transition_triggers;
    int32_t actions;
    // States may share transition entries, but a file that makes its states list more
    // transitions together than this is damaged: reading on would only multiply the same bytes
    // into memory.
    int64_t transitions_left;
    // Likewise for text entries shared by many transitions: each use is a copy of the text.
    int64_t text_bytes_left;

    // The position of entry `index` of the table at `table`, failing when the entry lies outside
    // the file.
    uint64_t entry(int64_t table, int64_t index, int64_t size, const char* what) const {
        int64_t at = table + index * size;
        if (at < 0)
            throw Failure(format("[%s.DLG]: %s at offset %lld lies outside the file", name.c_str(),
                                 what, static_cast<long long>(at)));
        in.require(static_cast<uint64_t>(at), static_cast<uint64_t>(size), what);
        return static_cast<uint64_t>(at);
    }

    // Entry `index` of a text table; a negative index means no text, and an entry or text outside
    // the file gives "" after a warning.
    std::string text(int32_t table, int32_t index) {
        if (index < 0) return "";
        int64_t at = int64_t(table) + int64_t(index) * kTextEntrySize;
        if (at >= 0 && in.has(static_cast<uint64_t>(at), kTextEntrySize)) {
            int32_t offset = in.i32(static_cast<uint64_t>(at));
            int32_t length = in.i32(static_cast<uint64_t>(at) + 4);
            if (offset >= 0 && length >= 0 && in.has(uint64_t(offset), uint64_t(length))) {
                text_bytes_left -= length;
                if (text_bytes_left < 0)
                    throw Failure(
                        format("[%s.DLG]: the trigger and action texts are used more "
                               "often than the file can hold",
                               name.c_str()));
                return std::string(in.slice(uint64_t(offset), uint64_t(length)));
            }
        }
        log_or_print("WARNING: %s has an invalid trigger/action (%d), defaulting to \"\"\n",
                     name.c_str(), index);
        return "";
    }

    DlgTransition transition(int32_t transition_table, int64_t index, int32_t state,
                             int32_t number) {
        uint64_t at = entry(transition_table, index, kTransitionSize, "transition entry");
        int32_t flags = in.i32(at);
        DlgTransition t;

        JournalKind kind = JournalKind::Journal;
        // With both kind bits set only the unsolved one is taken out; 256 stays an extra flag.
        if (flags & kUnsolvedJournal) {
            kind = JournalKind::UnsolvedJournal;
            flags &= ~kUnsolvedJournal;
        } else if (flags & kSolvedJournal) {
            kind = JournalKind::SolvedJournal;
            flags &= ~kSolvedJournal;
        }

        if (flags & kIsExit) {
            t.next = Exit{};
        } else {
            StateRef target{ascii_upper(in.text(at + 20, 8)), in.i32(at + 28)};
            if (dlg_format_state().from_comments)
                dlg_format_state().from_index.emplace(FromKey{target.dialogue, target.state},
                                                      FromSource{name, state, number});
            t.next = std::move(target);
        }
        if (flags & kHasAction) t.action = text(actions, in.i32(at + 16));
        if (flags & kHasTrigger) t.trigger = text(transition_triggers, in.i32(at + 12));
        if (flags & kHasJournal) t.journal = DlgJournal{kind, TlkIndex{in.i32(at + 8)}};
        if (flags & kHasReply) t.reply = TlkIndex{in.i32(at + 4)};
        t.extra_flags = flags & ~kDerivedBits;
        return t;
    }

    DlgState state(int32_t state_table, int32_t transition_table, int32_t number) {
        uint64_t at = entry(state_table, number, kStateSize, "state entry");
        DlgState s;
        s.say = TlkIndex{in.i32(at)};
        int32_t trigger_index = in.i32(at + 12);
        if (trigger_index >= 0) {
            s.trigger = text(state_triggers, trigger_index);
            if (!s.trigger.empty()) s.weight = trigger_index;
        }
        s.label = std::to_string(number);
        int32_t first = in.i32(at + 4);
        int32_t count = in.i32(at + 8);
        if (count > 0) {
            transitions_left -= count;
            if (transitions_left < 0)
                throw Failure(
                    format("[%s.DLG]: the states list more transitions than the "
                           "file can hold",
                           name.c_str()));
        }
        s.transitions.reserve(static_cast<size_t>(
            std::clamp<int64_t>(count, 0, int64_t(in.size()) / kTransitionSize)));
        for (int32_t j = 0; j < count; ++j)
            s.transitions.push_back(transition(transition_table, int64_t(first) + j, number, j));
        return s;
    }
};

DlgFile read_dlg(const std::string& name, std::string_view bytes) {
    DlgFile dialogue{name, {}, 0};
    if (bytes.size() < kHeaderSize) {
        Channel out = Channel::standard_output();
        out.printf("WARNING: %s is not a valid DLG file (too small)", name.c_str());
        out.flush();
        return dialogue;
    }
    ByteReader in(bytes, name + ".DLG");
    try {
        if (bytes.substr(0, 8) != kSignature) throw Failure("not a valid DLG file (wrong sig)");
        // The counts of the transition and text tables are not needed: the states lead there.
        int32_t state_count = in.i32(8);
        int32_t state_table = in.i32(12);
        int32_t transition_table = in.i32(20);
        const int64_t transition_room = int64_t(bytes.size()) / (kTransitionSize / 2);
        const int64_t text_room = 16 * int64_t(bytes.size()) + (int64_t(1) << 20);
        DlgReader reader{in, name, in.i32(24), in.i32(32), in.i32(40), transition_room, text_room};
        std::vector<DlgState> states;
        // A count larger than the file could hold fails at the first missing entry anyway.
        states.reserve(static_cast<size_t>(
            std::clamp<int64_t>(state_count, 0, int64_t(bytes.size()) / kStateSize)));
        for (int32_t i = 0; i < state_count; ++i) {
            try {
                states.push_back(reader.state(state_table, transition_table, i));
            } catch (const Failure& failure) {
                log_and_print("ERROR: problem loading state %d: %s\n", i, failure.what());
                throw;
            }
        }
        dialogue.states = std::move(states);
        dialogue.flags = in.i32(48);
    } catch (const Failure&) {
        dialogue.states.clear();
        dialogue.flags = 0;
    }
    return dialogue;
}

}  // namespace

DlgFile unmarshal_dlg(std::string_view name, std::string_view bytes) {
    std::string upper = ascii_upper(name);
    DlgFile dialogue = stats::time("unmarshal DLG", [&] { return read_dlg(upper, bytes); });
    log_or_print("[%s.DLG] loaded\n", upper.c_str());
    return dialogue;
}

}  // namespace mirel::dialogue
