/*
 * Prints a compiled dialogue back as D source and, when a TRA channel is given, moves its strings
 * there and leaves @n references behind. emit_d writes the file header and hands each state to an
 * Emitter, which writes the state's weight, trigger and text and then its transitions. Every
 * string goes through show_strref, which takes its options and the TRA numbering from one state
 * object that outlives a call, so numbering runs on from call to call. emit_changed_states reuses
 * the single-state form of emit_d to build a REPLACE action from two versions of a dialogue.
 */
#include "dialogue/dlg_decompile.h"

#include <limits>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/failure.h"
#include "base/output.h"
#include "base/text.h"
#include "base/stats.h"

namespace mirel::dialogue {

namespace {

// Holds the output options (comments, text, transref) and the TRA numbers given so far. Nothing
// here resets it between calls, so a text numbered by an earlier call is only referenced later,
// and its entry is not written again.
DecompileState decompile_state;

using resources::TlkEntry;

// Errors of the printer go to standard output only, next to the partial D file they explain.
void report_on_stdout(const char* what, size_t number, const char* message) {
    Channel out = Channel::standard_output();
    out.printf("ERROR: problem emitting %s %zu: %s\n", what, number, message);
    out.flush();
}

// ")" followed by any run of CR, LF, TAB and space becomes ")" and one LF, so that conditions
// stored one per CR LF line print one per line.
std::string script_lines(std::string_view text) {
    // For example, "A()\r\n\r\nB()" becomes "A()\nB()".
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        out += text[i];
        // The index moves past the character whether or not it is a ")", so every pass makes
        // progress.
        if (text[i++] != ')') continue;
        size_t end = i;
        while (end < text.size() &&
               (text[end] == '\r' || text[end] == '\n' || text[end] == '\t' || text[end] == ' '))
            ++end;
        // An empty run adds nothing, so "))" stays together and a ")" at the very end gains no
        // line break.
        if (end > i) out += '\n';
        i = end;
    }
    return out;
}

// For each state, the later states whose trigger comes before its own in the file (a lower
// weight). A tree of minimum weights over the states finds them in order without looking at the
// states that do not qualify.
class LowerWeightsAfter {
  public:
    // The tree lies in one array, with the children of node k at 2k+1 and 2k+2; four slots per
    // state are enough for any state count. The early return matters, because build would never
    // reach a one-state range when started on an empty one.
    explicit LowerWeightsAfter(const std::vector<DlgState>& states) : size_(states.size()) {
        if (size_ == 0) return;
        minimum_.assign(4 * size_, std::numeric_limits<int64_t>::max());
        build(states, 0, 0, size_);
    }

    // The states j > i (ascending) with a trigger and a weight below w.
    std::vector<size_t> after(size_t i, int64_t w) const {
        // With triggered states of weights 2, 0 and 1, after(0, 2) skips the leaf of state 0,
        // since its range ends at 1, and finds states 1 and 2. The size check is needed because an
        // empty tree has no root to read.
        std::vector<size_t> found;
        if (size_ > 0) collect(0, 0, size_, i + 1, w, found);
        return found;
    }

  private:
    // Fills the node for the half-open range [lo, hi), which must not be empty. Children are built
    // first, as the parent's minimum is taken from theirs.
    void build(const std::vector<DlgState>& states, size_t node, size_t lo, size_t hi) {
        if (hi - lo == 1) {
            const DlgState& s = states[lo];
            // A state without a trigger or a weight keeps the maximum value, which is never below
            // a requested weight, so collect passes it over.
            if (!s.trigger.empty() && s.weight) minimum_[node] = *s.weight;
            return;
        }
        size_t mid = lo + (hi - lo) / 2;
        build(states, 2 * node + 1, lo, mid);
        build(states, 2 * node + 2, mid, hi);
        minimum_[node] = std::min(minimum_[2 * node + 1], minimum_[2 * node + 2]);
    }

    void collect(size_t node, size_t lo, size_t hi, size_t from, int64_t w,
                 std::vector<size_t>& found) const {
        // Drops a whole subtree when it ends before the first wanted state or when its smallest
        // weight is not below w. A leaf that gets past this line therefore qualifies without a
        // further test.
        if (hi <= from || minimum_[node] >= w) return;
        if (hi - lo == 1) {
            found.push_back(lo);
            return;
        }
        size_t mid = lo + (hi - lo) / 2;
        // Going left before right is what makes the result ascending.
        collect(2 * node + 1, lo, mid, from, w, found);
        collect(2 * node + 2, mid, hi, from, w, found);
    }

    size_t size_;
    std::vector<int64_t> minimum_;
};

// Weights need printing unless the states' weights never decrease in state order.
bool weights_in_order(const DlgFile& dialogue) {
    // Starting from 0 means that a negative first weight also counts as out of order. Weights 0,
    // 1, 1 pass, while 2, 0, 1 fail at the second state.
    int32_t last = 0;
    for (const DlgState& s : dialogue.states) {
        if (!s.weight) continue;
        if (*s.weight < last) return false;
        last = *s.weight;
    }
    return true;
}

// Writes single states of one dialogue. It keeps references to the dialogue, the string tables,
// the channels and the reprint callback, so all of them must outlive it. A null tra_ means that
// strings are written inline in the D text.
class Emitter {
  public:
    Emitter(const DlgFile& dialogue, const resources::TlkTable& male,
            const std::optional<resources::TlkTable>& female, Channel& d_out, Channel* tra_out,
            const ReprintActions& reprint)
        : dialogue_(dialogue),
          male_(male),
          female_(female),
          d_(d_out),
          tra_(tra_out),
          reprint_(reprint),
          ordered_(weights_in_order(dialogue)) {
        // The tree serves only the note about lower weights, so it is built just when weights are
        // printed and comments are on.
        if (!ordered_ && decompile_state.comments) lower_after_.emplace(dialogue.states);
    }

    bool weights_ordered() const { return ordered_; }

    // Writes state i, which must be a valid index. Output goes out piece by piece, so a failure
    // leaves the part already written in place. A failing transition is reported twice, first by
    // its own number and then by its state's, before the exception reaches the caller.
    void emit_state(size_t i) {
        const DlgState& state = dialogue_.states[i];
        try {
            std::string head = "\nIF ";
            if (!ordered_ && !state.trigger.empty() && state.weight) {
                head += format("WEIGHT #%d ", *state.weight);
                if (lower_after_) {
                    std::vector<size_t> later = lower_after_->after(i, *state.weight);
                    if (!later.empty()) {
                        head += "/* Triggers after states #:";
                        for (size_t j : later) head += " " + std::to_string(j);
                        head += " even though they appear after this state */\n";
                    }
                }
            }
            head += "~" + script_lines(state.trigger) + "~ THEN BEGIN " + std::to_string(i);
            d_.write(head);
            d_.flush();

            if (decompile_state.comments && dlg_format_state().from_comments) {
                std::string from = " // from:";
                int32_t number = static_cast<int32_t>(i);
                // The lookup uses the upper-cased name. A source in this same dialogue is shown as
                // "3.1", state then transition, and one elsewhere as "NAME:3.1".
                for (const FromSource& source : from_sources(ascii_upper(dialogue_.name), number)) {
                    if (source.dialogue == dialogue_.name)
                        from += format(" %d.%d", source.state, source.transition);
                    else
                        from += " " + source.dialogue +
                                format(":%d.%d", source.state, source.transition);
                }
                d_.write(from);
            }
            // The leading line break also ends the "// from:" comment; without it SAY would become
            // part of that comment.
            d_.write("\n  SAY " + show(state.say) + "\n");
            d_.flush();

            for (size_t j = 0; j < state.transitions.size(); ++j) {
                try {
                    d_.write(transition_line(state.transitions[j]));
                } catch (const Failure& failure) {
                    report_on_stdout("trans", j, failure.what());
                    throw;
                }
            }
            d_.write("END\n");
        } catch (const Failure& failure) {
            report_on_stdout("state", i, failure.what());
            throw;
        }
    }

  private:
    std::string show(const StringSource& source) {
        return std::visit(
            [this](const auto& s) -> std::string {
                using T = std::decay_t<decltype(s)>;
                // Only strings that are already TLK indices can be printed. A literal or any other
                // kind throws, and emit_state reports it.
                if constexpr (std::is_same_v<T, TlkIndex>)
                    return show_strref(s.strref);
                else if constexpr (std::is_same_v<T, Literal>)
                    throw Failure("emit_d:ts: lse");
                else
                    throw Failure("emit_d:ts: ts");
            },
            source);
    }

    std::string show_strref(int32_t n) {
        std::string male = resources::display_entry(male_, n);
        std::string female = resources::display_female_entry(female_, n);
        // The female text is added only when there is one and it differs from the male text.
        bool both = !female.empty() && female != male;
        const DecompileState& s = decompile_state;
        if (!tra_) {
            std::string shown = both ? male + " " + female : male;
            std::string number = "#" + std::to_string(n);
            if (s.comments)
                return s.text ? shown + " /* " + number + " */" : number + " /* " + shown + " */";
            return s.text ? shown : number;
        }
        // Numbers are keyed by the male text, so strings with equal male text share one entry. The
        // 0 is a placeholder that is replaced at once when the text is new.
        auto [it, added] = decompile_state.tra_numbers.try_emplace(male, 0);
        if (added) {
            it->second = ++decompile_state.last_tra_number;
            // The number is padded to three places to line up the entries: 7 gives "@7   = ". With
            // transref the entry's value is "#n" and the text follows as a comment.
            std::string entry = format("@%-3d = ", it->second);
            if (s.transref) entry += format("#%d /* ", n);
            entry += both ? male + " " + female : male;
            if (s.transref) entry += " */";
            entry += "\n";
            tra_->write(entry);
        }
        std::string reference = "@" + std::to_string(it->second);
        if (s.comments) reference += " /* " + male + " #" + std::to_string(n) + " */";
        return reference;
    }

    // Without a TRA channel the action keeps its text apart from line breaks. With one, the
    // reprint callback is required, as it calls back into show_strref for the strings it meets.
    std::string action_part(const std::string& action) {
        if (!tra_) return " DO ~" + script_lines(action) + "~";
        if (!reprint_) throw Failure("emit_d: no printer for the actions of a TRA emission");
        // Strings inside actions become bare @n references; their TRA entries are written now.
        struct Restore {
            bool saved = decompile_state.comments;
            // Restoring in a destructor brings the setting back even when the reprint throws.
            ~Restore() { decompile_state.comments = saved; }
        } restore;
        decompile_state.comments = false;
        return " DO ~" + reprint_(action, [this](int32_t n) { return show_strref(n); }) + "~";
    }

    // A state in this dialogue becomes GOTO and one in another becomes EXTERN. Labels and
    // COPY_TRANS must have been resolved to state numbers before printing, or this throws.
    std::string target_part(const DlgTarget& next) {
        return std::visit(
            [this](const auto& t) -> std::string {
                using T = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<T, Exit>)
                    return " EXIT";
                else if constexpr (std::is_same_v<T, StateRef>)
                    return t.dialogue == dialogue_.name
                               ? " GOTO " + std::to_string(t.state)
                               : " EXTERN ~" + t.dialogue + "~ " + std::to_string(t.state);
                else if constexpr (std::is_same_v<T, LabelRef>)
                    throw Failure("emit_d : symbolic next");
                else
                    throw Failure("emit_d : unresolved COPY_TRANS");
            },
            next);
    }

    // Parts are shown in line order, so their TRA entries are numbered in that order too.
    std::string transition_line(const DlgTransition& t) {
        // A transition without a trigger is still written with an empty one, as "IF ~~ THEN".
        std::string line = "  IF ~" + (t.trigger ? script_lines(*t.trigger) : "") + "~ THEN";
        if (t.reply) line += " REPLY " + show(*t.reply);
        if (t.action) line += action_part(*t.action);
        if (t.journal) {
            switch (t.journal->kind) {
                case JournalKind::Journal:
                    line += " JOURNAL ";
                    break;
                case JournalKind::SolvedJournal:
                    line += " SOLVED_JOURNAL ";
                    break;
                case JournalKind::UnsolvedJournal:
                    line += " UNSOLVED_JOURNAL ";
                    break;
            }
            line += show(t.journal->text);
        }
        if (t.extra_flags != 0) line += format(" FLAGS %d", t.extra_flags);
        line += target_part(t.next);
        return line + "\n";
    }

    const DlgFile& dialogue_;
    const resources::TlkTable& male_;
    const std::optional<resources::TlkTable>& female_;
    Channel& d_;
    Channel* tra_;
    const ReprintActions& reprint_;
    bool ordered_;
    std::optional<LowerWeightsAfter> lower_after_;
};

}  // namespace

DecompileState& dlg_decompile_state() {
    return decompile_state;
}

// Writes the whole dialogue, or one state when only_state is set. The whole form closes both
// channels at the end, so the caller cannot write to them afterwards.
void emit_d(const DlgFile& dialogue, const std::string& output_name,
            const resources::TlkTable& male, const std::optional<resources::TlkTable>& female,
            Channel& d_out, Channel* tra_out, std::optional<int32_t> only_state,
            const ReprintActions& reprint_actions) {
    stats::time("emit D", [&] {
        Emitter emitter(dialogue, male, female, d_out, tra_out, reprint_actions);
        // The single-state form writes no BEGIN header and returns before the channels are closed,
        // which lets a caller put several states into one surrounding action.
        if (only_state) {
            if (*only_state < 0 || static_cast<size_t>(*only_state) >= dialogue.states.size())
                throw Failure(
                    format("emit_d: %s has no state %d", dialogue.name.c_str(), *only_state));
            emitter.emit_state(static_cast<size_t>(*only_state));
            return;
        }
        bool comments = decompile_state.comments;
        if (tra_out && comments) tra_out->write("// " + dialogue.name + " translation file\n");
        if (dialogue.flags == 0)
            d_out.write("BEGIN ~" + dialogue.name + "~\n");
        else if (comments)
            d_out.write("BEGIN ~" + dialogue.name + "~ " + std::to_string(dialogue.flags) +
                        " // non-zero flags may indicate non-pausing dialogue\n");
        else
            d_out.write("BEGIN ~" + dialogue.name + "~ " + std::to_string(dialogue.flags) + "\n");
        if (!emitter.weights_ordered() && comments)
            d_out.write(
                "//////////////////////////////////////////////////\n"
                "// WARNING: this file contains non-trivial WEIGHTs\n"
                "//////////////////////////////////////////////////\n");
        for (size_t i = 0; i < dialogue.states.size(); ++i) emitter.emit_state(i);
        // Reached only when every state was printed; a failure leaves earlier, without this
        // message and without the close calls below.
        log_or_print("[%s] created from [%s.DLG]\n", output_name.c_str(), dialogue.name.c_str());
        d_out.close();
        if (tra_out) tra_out->close();
    });
}

// States are compared by position, so both versions need the same number of them; this is checked
// before anything is written. Strings are printed inline, since no TRA channel is passed, and the
// out channel stays open for the caller.
void emit_changed_states(Channel& out, const DlgFile& old_dialogue, const DlgFile& new_dialogue,
                         const resources::TlkTable& male,
                         const std::optional<resources::TlkTable>& female,
                         const ReprintActions& reprint_actions) {
    if (old_dialogue.states.size() != new_dialogue.states.size())
        throw Failure("different number of states");
    out.write("REPLACE ~" + old_dialogue.name + "~\n\n");
    // Weights are judged over the whole new dialogue, so a changed state can carry a WEIGHT
    // because of states that are not printed.
    for (size_t i = 0; i < new_dialogue.states.size(); ++i)
        if (old_dialogue.states[i] != new_dialogue.states[i])
            emit_d(new_dialogue, new_dialogue.name, male, female, out, nullptr,
                   static_cast<int32_t>(i), reprint_actions);
    out.write("\nEND\n");
}

}  // namespace mirel::dialogue
