// Writing DLG files. The whole file is built in one buffer sized from the counts before anything
// is written, so that a failing save leaves its output untouched.
#include <algorithm>
#include <numeric>

#include "dialogue/dlg_file.h"
#include "dialogue/dlg_layout.h"
#include "base/bytes.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/overloaded.h"
#include "base/stats.h"

namespace mirel::dialogue {

namespace {

using namespace dlg_layout;

// The blanks that normalizing folds into one line break when they follow a closing parenthesis;
// other characters end the run.
bool is_script_space(char c) {
    return c == '\r' || c == '\n' || c == '\t' || c == ' ';
}

// Calls emit(chunk) for the pieces of the normalized text, in order.
template <typename Emit>
void normalize_pieces(std::string_view text, Emit&& emit) {
    // start is the first character not yet emitted. Each run of blanks after a ')' becomes one CR
    // LF, so "A() \n B()" comes out as "A()", CR LF, "B()"; blanks elsewhere are kept.
    size_t start = 0;
    for (size_t close = text.find(')'); close != std::string_view::npos;
         close = text.find(')', close + 1)) {
        size_t end = close + 1;
        while (end < text.size() && is_script_space(text[end])) ++end;
        // No blanks follow, so nothing is cut here and the text goes out with a later piece.
        if (end == close + 1) continue;
        emit(text.substr(start, close + 1 - start));
        emit(std::string_view("\r\n"));
        start = end;
        // The search resumes at end; the characters skipped are blanks and cannot hold a ')'.
        close = end - 1;
    }
    // After trailing blanks start equals text.size(), which substr accepts, and the last piece is
    // empty.
    emit(text.substr(start));
}

// Walks the same pieces that are later appended, so both agree: "A() B()" has 7 characters and
// gives 3 + 2 + 3 = 8.
size_t normalized_size(std::string_view text) {
    size_t size = 0;
    normalize_pieces(text, [&](std::string_view piece) { size += piece.size(); });
    return size;
}

// One of the three text tables, filled entry by entry. An entry beyond the counted size is not
// written (it would overwrite the next table); the count check after building reports it.
struct TextTable {
    size_t base;
    int32_t counted;
    // Counts every entry asked for, also those past counted, so that the check can see the excess.
    int32_t used = 0;
};

// Builds one DLG image: the constructor fixes the table offsets from the counts, then build fills
// the tables in place while texts are appended behind them. An instance serves a single build,
// since its counters are not reset and the buffer is moved out.
class DlgWriter {
  public:
    // The tables lie back to back, so each offset is derived from the one before it and the
    // assignments must stay in this order.
    DlgWriter(DlgFile& dialogue, const DlgCounts& counts) : dlg(dialogue), counted(counts) {
        state_table = kHeaderSize;
        transition_table = state_table + kStateSize * counts.states;
        state_triggers.base = transition_table + kTransitionSize * counts.transitions;
        state_triggers.counted = counts.state_triggers;
        transition_triggers.base = state_triggers.base + kTextEntrySize * counts.state_triggers;
        transition_triggers.counted = counts.transition_triggers;
        actions.base = transition_triggers.base + kTextEntrySize * counts.transition_triggers;
        actions.counted = counts.actions;
        pool_start = actions.base + kTextEntrySize * counts.actions;
    }

    std::string build() {
        out.reserve(pool_start + pool_size());
        // The zeroed tables must be in place before a text is added, because the buffer's size
        // then serves as the text's file offset.
        out.assign(pool_start, '\0');
        // This changes the caller's dialogue: whatever labels the states had are replaced by "0",
        // "1" and so on.
        for (size_t i = 0; i < dlg.states.size(); ++i) dlg.states[i].label = std::to_string(i);
        // Trigger entries are not in state order, so they are assigned before the state records
        // that refer to them.
        std::vector<int32_t> trigger_entry = write_state_triggers();
        for (size_t i = 0; i < dlg.states.size(); ++i) write_state(i, trigger_entry[i]);
        // The offsets were laid out from the counts, so a table filled to a different size means a
        // wrong layout and the build fails here.
        check(transitions_used, counted.transitions, "trans count mismatch");
        check(state_triggers.used, counted.state_triggers, "strig count mismatch");
        check(transition_triggers.used, counted.transition_triggers, "ttrig count mismatch");
        check(actions.used, counted.actions, "action count mismatch");
        write_header();
        return std::move(out);
    }

  private:
    // Only a reservation: text offsets come from the real buffer size, so a wrong sum would cost a
    // reallocation and not change the bytes.
    size_t pool_size() const {
        size_t size = 0;
        for (const DlgState& s : dlg.states) {
            size += normalized_size(s.trigger);
            for (const DlgTransition& t : s.transitions) {
                if (t.trigger) size += normalized_size(*t.trigger);
                if (t.action) size += normalized_size(*t.action);
            }
        }
        return size;
    }

    static void check(int32_t used, int32_t expected, const char* message) {
        if (used != expected) throw Failure(message);
    }

    // Appends the text to the pool and its entry to the table; returns the entry's index.
    int32_t add_text(TextTable& table, std::string_view text) {
        int32_t index = table.used++;
        size_t offset = out.size();
        normalize_pieces(text, [&](std::string_view piece) { out.append(piece); });
        if (index < table.counted) {
            size_t at = table.base + kTextEntrySize * size_t(index);
            put32(out, at, static_cast<uint32_t>(offset));
            // The length stored is that of the normalized text, which can differ from text.size().
            put32(out, at + 4, static_cast<uint32_t>(out.size() - offset));
        }
        return index;
    }

    // State triggers are stored by weight: weighted states first by ascending weight, then the
    // other triggered states by number; equal states keep their order.
    std::vector<int32_t> write_state_triggers() {
        const auto& states = dlg.states;
        std::vector<size_t> order(states.size());
        std::iota(order.begin(), order.end(), size_t(0));
        // With state 0 triggered, state 1 triggered at weight 5, state 2 triggered at weight 2 and
        // state 3 plain, the order is 2, 1, 0, 3 and the entries by state number are 2, 1, 0, -1.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const DlgState& x = states[a];
            const DlgState& y = states[b];
            if (x.weight && y.weight) return *x.weight < *y.weight;
            if (x.weight || y.weight) return x.weight.has_value();
            if (!x.trigger.empty() && !y.trigger.empty()) return a < b;
            return !x.trigger.empty() && y.trigger.empty();
        });
        // A state without a trigger keeps -1, even if it has a weight, and is stored as
        // 0xFFFFFFFF.
        std::vector<int32_t> entry(states.size(), -1);
        for (size_t i : order)
            if (!states[i].trigger.empty()) entry[i] = add_text(state_triggers, states[i].trigger);
        return entry;
    }

    void write_state(size_t number, int32_t trigger_entry) {
        const DlgState& s = dlg.states[number];
        size_t at = state_table + kStateSize * number;
        int32_t strref = tlk_ify(s.say);
        // A record past the counted states would land in the transition table.
        if (number < size_t(counted.states)) {
            put32(out, at, static_cast<uint32_t>(strref));
            // Read before this state's transitions are written, so it is the index of its first
            // one: states with 2 and 3 transitions get 0 and 2.
            put32(out, at + 4, static_cast<uint32_t>(transitions_used));
            put32(out, at + 8, static_cast<uint32_t>(s.transitions.size()));
            put32(out, at + 12, static_cast<uint32_t>(trigger_entry));
        }
        for (const DlgTransition& t : s.transitions) write_transition(t);
    }

    void write_transition(const DlgTransition& t) {
        // The derived bits always follow the fields, whatever extra_flags holds (FLAGS in D source
        // may set them).
        int32_t flags = t.extra_flags & ~kDerivedBits;
        if (t.reply) flags |= kHasReply;
        if (t.trigger) flags |= kHasTrigger;
        if (t.action) flags |= kHasAction;
        if (std::holds_alternative<Exit>(t.next)) flags |= kIsExit;
        if (t.journal) {
            flags |= kHasJournal;
            switch (t.journal->kind) {
                case JournalKind::Journal:
                    break;
                case JournalKind::SolvedJournal:
                    flags |= kSolvedJournal;
                    break;
                case JournalKind::UnsolvedJournal:
                    flags |= kUnsolvedJournal;
                    break;
            }
        }
        // Absent parts are stored as 0, which is also a valid strref or entry index; the flag bits
        // tell the two apart.
        int32_t reply = t.reply ? tlk_ify(*t.reply) : 0;
        int32_t journal = t.journal ? tlk_ify(t.journal->text) : 0;
        int32_t trigger = t.trigger ? add_text(transition_triggers, *t.trigger) : 0;
        int32_t action = t.action ? add_text(actions, *t.action) : 0;
        // Only an exit or a numbered state can be stored, so labels and COPY_TRANS must be
        // resolved before writing. The pointer refers into t.next and is used only within this
        // call.
        const StateRef* target = std::visit(
            Overloaded{
                [](const Exit&) -> const StateRef* { return nullptr; },
                [](const StateRef& ref) -> const StateRef* { return &ref; },
                [](const LabelRef&) -> const StateRef* {
                    throw Failure("emit_dlg symbolic transition");
                },
                [](const CopyTrans&) -> const StateRef* { throw Failure("unresolved COPY_TRANS"); },
            },
            t.next);

        // The counter rises even when the record is skipped, so the check in build reports the
        // surplus.
        int32_t index = transitions_used++;
        if (index >= counted.transitions) return;
        size_t at = transition_table + kTransitionSize * size_t(index);
        put32(out, at, static_cast<uint32_t>(flags));
        put32(out, at + 4, static_cast<uint32_t>(reply));
        put32(out, at + 8, static_cast<uint32_t>(journal));
        put32(out, at + 12, static_cast<uint32_t>(trigger));
        put32(out, at + 16, static_cast<uint32_t>(action));
        // An exit keeps the 12 zero bytes of the fresh buffer.
        if (target) {
            put_name8(out, at + 20, target->dialogue);
            put32(out, at + 28, static_cast<uint32_t>(target->state));
        }
    }

    void write_header() {
        // Replaces 8 bytes with 8, leaving the buffer size and the stored offsets unchanged.
        out.replace(0, 8, kSignature, 8);
        // The array order is the file order. States and transitions give count then offset, the
        // text tables offset then count; the fields start at byte 8 and the flags end up at 48.
        const uint32_t fields[] = {uint32_t(counted.states),
                                   uint32_t(state_table),
                                   uint32_t(counted.transitions),
                                   uint32_t(transition_table),
                                   uint32_t(state_triggers.base),
                                   uint32_t(counted.state_triggers),
                                   uint32_t(transition_triggers.base),
                                   uint32_t(counted.transition_triggers),
                                   uint32_t(actions.base),
                                   uint32_t(counted.actions),
                                   uint32_t(dlg.flags)};
        size_t at = 8;
        for (uint32_t field : fields) {
            put32(out, at, field);
            at += 4;
        }
    }

    DlgFile& dlg;
    DlgCounts counted;
    size_t state_table;
    size_t transition_table;
    TextTable state_triggers{};
    TextTable transition_triggers{};
    TextTable actions{};
    // Size of the header and all tables, and so the offset of the first text.
    size_t pool_start;
    int32_t transitions_used = 0;
    std::string out;
};

// Hands the counts back through counted, so that the log line shows the numbers the layout was
// built from.
std::string build_bytes(DlgFile& dialogue, DlgCounts& counted) {
    return stats::time("marshal DLG", [&] {
        counted = count_dlg(dialogue);
        return marshal_dlg_bytes(dialogue, counted);
    });
}

void write_bytes(const DlgFile& dialogue, const DlgCounts& counted, const std::string& bytes,
                 Channel& out) {
    out.write(bytes);
    out.close();
    // Reached only after write and close return, so a save that throws is not logged as saved.
    log_or_print("[%s.DLG] saved\t%d states, %d trans, %d strig, %d ttrig, %d actions\n",
                 dialogue.name.c_str(), counted.states, counted.transitions, counted.state_triggers,
                 counted.transition_triggers, counted.actions);
}

}  // namespace

std::string normalize_script_text(std::string_view text) {
    std::string out;
    out.reserve(normalized_size(text));
    normalize_pieces(text, [&](std::string_view piece) { out.append(piece); });
    return out;
}

// These tests must match the writer's: an empty state trigger is not counted, while a transition's
// trigger or action counts whenever present, even if empty. Otherwise build throws a mismatch.
DlgCounts count_dlg(const DlgFile& dialogue) {
    DlgCounts counts;
    counts.states = static_cast<int32_t>(dialogue.states.size());
    for (const DlgState& s : dialogue.states) {
        if (!s.trigger.empty()) ++counts.state_triggers;
        counts.transitions += static_cast<int32_t>(s.transitions.size());
        for (const DlgTransition& t : s.transitions) {
            if (t.trigger) ++counts.transition_triggers;
            if (t.action) ++counts.actions;
        }
    }
    return counts;
}

// Only a TlkIndex has a strref to store; literals and @n references must be resolved beforehand,
// or the save fails.
int32_t tlk_ify(const StringSource& source) {
    return std::visit(Overloaded{
                          [](const TlkIndex& index) { return index.strref; },
                          [](const Literal&) -> int32_t { throw Failure("tlk_ify: ls"); },
                          [](const TraRef&) -> int32_t { throw Failure("tlk_ify: ts"); },
                      },
                      source);
}

// The counts must describe this dialogue as count_dlg would. State labels are renumbered here too.
std::string marshal_dlg_bytes(DlgFile& dialogue, const DlgCounts& counted) {
    return DlgWriter(dialogue, counted).build();
}

// The channel is already open, but nothing is written to it until the whole image has been built.
void marshal_dlg(DlgFile& dialogue, Channel& out) {
    DlgCounts counted;
    std::string bytes = build_bytes(dialogue, counted);
    stats::time("saving files", [&] { write_bytes(dialogue, counted, bytes, out); });
}

// open_output is called only once the bytes exist, so a failing build never opens the output.
void marshal_dlg(DlgFile& dialogue, const std::function<Channel()>& open_output) {
    DlgCounts counted;
    std::string bytes = build_bytes(dialogue, counted);
    stats::time("saving files", [&] {
        Channel out = open_output();
        write_bytes(dialogue, counted, bytes, out);
    });
}

}  // namespace mirel::dialogue
