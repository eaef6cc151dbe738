/*
 * Applies parsed actions to the dialogues of the batch, one action at a time. carry_out picks a
 * helper by the action's type; the helper fetches the table entry with batch_dialogue, turns
 * labels into state numbers with resolve_label, and edits states or transitions in place. Whole
 * states go in through append_state and replace_state, while changes to a text, trigger, weight or
 * transition are written straight into the state. Numbers outside a dialogue are warned about and
 * skipped, so that the remaining targets are still handled. The entries must exist in the table
 * beforehand, and copied transitions must already have been expanded, because nothing here loads a
 * dialogue or looks up a COPY_TRANS.
 */
#include "dialogue/d_compile_actions.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/channel.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/overloaded.h"
#include "base/regex.h"
#include "dialogue/d_parser.h"

namespace mirel::dialogue::d_compile {

namespace {

// Signed like the state numbers it is compared with, so the range checks need no casts.
int32_t state_count(const BatchDialogue& entry) {
    return static_cast<int32_t>(entry.dialogue.states.size());
}

// The state of label, or none (after a warning naming the action) when the number lies outside
// the dialogue: such actions must not invent states.
DlgState* labelled_state(BatchDialogue& entry, const std::string& dialogue,
                         const std::string& label, const char* action) {
    // A label that cannot be resolved fails inside resolve_label; the range check is for numbers.
    // In a dialogue of 5 states an unknown label "7" is read as 7, which is not below 5, so the
    // caller gets null.
    int32_t n = resolve_label(dialogue, label);
    if (n < 0 || n >= state_count(entry)) {
        log_or_print("WARNING: %s state #%d out of range 0-%d, SKIPPED\n", action, n,
                     state_count(entry));
        return nullptr;
    }
    // Points into the dialogue's own states, so callers use it at once and add no states while
    // they hold it.
    return &entry.dialogue.states[n];
}

void append_states(AppendStates& a) {
    BatchDialogue& entry = batch_dialogue(a.dialogue);
    // The states are moved out of the action, so it can be carried out just once.
    for (DlgState& s : a.states) append_state(entry, std::move(s));
}

// Whether the dialogue orders its state triggers by anything but their position: the number of
// triggered states whose weight differs from their rank among the triggered states.
int non_trivial_weights(const DlgFile& dialogue) {
    int count = 0;
    int32_t rank = 0;
    for (const DlgState& s : dialogue.states) {
        if (s.trigger.empty()) continue;
        // States without a trigger neither count nor take up a rank, while a triggered state
        // without a weight takes a rank but does not count. Triggered states weighted 0, 2, 1 have
        // ranks 0, 1, 2 and give a count of 2.
        if (s.weight && *s.weight != rank) ++count;
        ++rank;
    }
    return count;
}

void replace_states(ReplaceStates& r) {
    BatchDialogue& entry = batch_dialogue(r.dialogue);
    // Counted once, before the first replacement, so that states replaced earlier in this action
    // do not change how the later ones are judged.
    const int non_trivial = non_trivial_weights(entry.dialogue);
    for (DlgState& s : r.states) {
        // The new state's own label says which state it replaces.
        int32_t n = resolve_label(r.dialogue, s.label);
        if (n < 0 || n >= state_count(entry)) {
            log_or_print("WARNING: REPLACE %d out of range 0-%d\n", n, state_count(entry));
            continue;
        }
        // Copied rather than referenced, because replace_state below overwrites the state it comes
        // from.
        const std::optional<int32_t> old = entry.dialogue.states[n].weight;
        if (non_trivial > 0 && old) {
            if (!s.weight)
                log_or_print(
                    "WARNING: REPLACE specifies no WEIGHT for state %d and DLG uses non-trivial "
                    "weights.  Using weight from DLG (%d). [%d]\n",
                    n, *old, non_trivial);
            else if (*s.weight != *old)
                log_or_print(
                    "WARNING: REPLACE ignoring specified WEIGHT for state %d (%d).  Using weight "
                    "from DLG (%d).  Use SET_WEIGHT if you want to change state weights. [%d]\n",
                    n, *s.weight, *old, non_trivial);
        } else if (non_trivial == 0 && s.weight && old) {
            log_or_print(
                "WARNING: REPLACE ignoring specified WEIGHT for state %d (%d).  DLG has trivial "
                "weights, using weight from DLG (%d).  Use SET_WEIGHT if you want to change state "
                "weights.\n",
                n, *s.weight, *old);
        }
        // The branches above only choose a warning. In each case the replaced state's weight
        // carries over, even when it has none: with an old weight of 5 and a specified 3 the state
        // keeps 5.
        s.weight = old;
        replace_state(entry, n, std::move(s));
    }
}

void replace_say(ReplaceSay& r) {
    BatchDialogue& entry = batch_dialogue(r.dialogue);
    // Only the spoken text changes; the state's trigger, weight and transitions stay. Null means
    // the warning has been given and there is nothing to do.
    if (DlgState* s = labelled_state(entry, r.dialogue, r.label, "REPLACE_SAY")) s->say = r.text;
}

void set_weight(const SetWeight& w) {
    BatchDialogue& entry = batch_dialogue(w.dialogue);
    if (DlgState* s = labelled_state(entry, w.dialogue, w.label, "SET_WEIGHT"))
        s->weight = w.weight;
}

template <typename Change>
void change_states(const std::string& dialogue, const std::vector<std::string>& labels,
                   const char* action, Change change) {
    BatchDialogue& entry = batch_dialogue(dialogue);
    // Labels are handled one by one, so a label listed twice gets the change twice, which matters
    // for changes that add text.
    for (const std::string& label : labels)
        if (DlgState* s = labelled_state(entry, dialogue, label, action)) change(*s);
}

// The IF and UNLESS conditions of one action, compiled once; a missing text is an empty one.
class When {
  public:
    explicit When(const std::vector<DWhen>& when) {
        for (const DWhen& w : when) tests_.push_back({w.unless, Regex::compile(w.regexp, false)});
    }
    bool allows(const std::string& text) const {
        // An IF fails when its expression is not found, an UNLESS when it is. All conditions must
        // pass, and with none the text is allowed. IF "Global" UNLESS "Dead" allows a text holding
        // Global but not Dead.
        for (const Test& t : tests_)
            if (t.regex.search(text).has_value() == t.unless) return false;
        return true;
    }
    bool allows(const std::optional<std::string>& text) const {
        // A transition without the text therefore passes an UNLESS unless its expression matches
        // the empty string, and fails an IF unless it does.
        return allows(text ? *text : std::string());
    }

  private:
    struct Test {
        bool unless;
        Regex regex;
    };
    std::vector<Test> tests_;
};

// The regular expression's matches in every trigger (or action) text of the dialogue replaced.
void replace_text(const std::string& dialogue, const std::string& pattern,
                  const std::string& replacement, bool triggers) {
    Regex regex = Regex::compile(pattern, false);
    auto rewrite = [&](std::string& text) { text = regex.replace_all(text, replacement); };
    for (DlgState& s : batch_dialogue(dialogue).dialogue.states) {
        // States have a trigger but no action of their own, so a pass over actions touches
        // transitions alone.
        if (triggers) rewrite(s.trigger);
        for (DlgTransition& t : s.transitions) {
            std::optional<std::string>& text = triggers ? t.trigger : t.action;
            // A missing text stays missing; otherwise a pattern that matches the empty string
            // would give the transition a trigger or action.
            if (text) rewrite(*text);
        }
    }
}

// Calls change on every selected transition of the dialogue.
template <typename Change>
void change_transitions(const std::string& dialogue, const TransSelection& selection,
                        const char* action, Change change) {
    BatchDialogue& entry = batch_dialogue(dialogue);
    for (const std::string& label : selection.labels) {
        DlgState* s = labelled_state(entry, dialogue, label, action);
        if (!s) continue;
        // An empty list of numbers selects all transitions of the state, as "BEGIN 3 END BEGIN
        // END" does for state 3.
        if (selection.transitions.empty()) {
            for (DlgTransition& t : s->transitions) change(t);
            continue;
        }
        for (int32_t n : selection.transitions) {
            // Transition numbers count from 0, so with two transitions 0 and 1 are accepted and 2
            // is skipped. The rest of the list is still worked through.
            if (n < 0 || n >= static_cast<int32_t>(s->transitions.size())) {
                log_or_print("WARNING: %s: [%s] state %s has no transition %d, SKIPPED\n", action,
                             dialogue.c_str(), label.c_str(), n);
                continue;
            }
            change(s->transitions[n]);
        }
    }
}

void alter_trans(const AlterTrans& alter) {
    change_transitions(alter.dialogue, alter.selection, "ALTER_TRANS", [&](DlgTransition& t) {
        // Applied in the order written, so the last change wins when a key is repeated.
        for (const AlterChange& c : alter.changes) {
            switch (c.key) {
                case AlterKey::Trigger:
                    t.trigger = c.text;
                    break;
                case AlterKey::Action:
                    t.action = c.text;
                    break;
                case AlterKey::Reply:
                    // An unset string, which the parser leaves for an empty value, removes the
                    // reply.
                    t.reply = c.string;
                    break;
                case AlterKey::Journal:
                case AlterKey::SolvedJournal:
                case AlterKey::UnsolvedJournal:
                    // The three journal keys share the transition's single journal, so an empty
                    // value under one of them removes a journal of whatever kind.
                    if (!c.string) {
                        t.journal.reset();
                        break;
                    }
                    t.journal = DlgJournal{c.key == AlterKey::Journal ? JournalKind::Journal
                                           : c.key == AlterKey::SolvedJournal
                                               ? JournalKind::SolvedJournal
                                               : JournalKind::UnsolvedJournal,
                                           *c.string};
                    break;
                case AlterKey::Epilogue:
                    t.next = c.target;
                    break;
                case AlterKey::Flags:
                    t.extra_flags = c.flags;
                    break;
            }
        }
    });
}

void replace_trans_text(const ReplaceTransText& r) {
    Regex regex = Regex::compile(r.regexp, false);
    const When when(r.when);
    const char* action = r.triggers ? "REPLACE_TRANS_TRIGGER" : "REPLACE_TRANS_ACTION";
    change_transitions(r.dialogue, r.selection, action, [&](DlgTransition& t) {
        std::optional<std::string>& text = r.triggers ? t.trigger : t.action;
        // The conditions are tested on the same text that is to be rewritten, and a transition
        // without that text does not gain one.
        if (text && when.allows(*text)) text = regex.replace_all(*text, r.replacement);
    });
}

void add_trans_trigger(const AddTransTrigger& a) {
    const When when(a.when);
    change_states(a.dialogue, a.labels, "ADD_TRANS_TRIGGER", [&](DlgState& s) {
        auto add = [&](DlgTransition& t) {
            if (!when.allows(t.trigger)) return;
            // The new trigger goes on a line before the old one: adding "A()" to "B()" gives
            // "A()", CR LF, "B()".
            t.trigger = t.trigger ? a.trigger + "\r\n" + *t.trigger : a.trigger;
        };
        // No list at all means all transitions. A list that is present but empty changes none,
        // unlike the empty selection in change_transitions.
        if (!a.transitions) {
            for (DlgTransition& t : s.transitions) add(t);
            return;
        }
        for (int32_t n : *a.transitions) {
            if (n < 0 || n >= static_cast<int32_t>(s.transitions.size())) {
                log_or_print(
                    "WARNING: ADD_TRANS_TRIGGER: [%s] state %s has no transition %d, "
                    "SKIPPED\n",
                    a.dialogue.c_str(), s.label.c_str(), n);
                continue;
            }
            add(s.transitions[n]);
        }
    });
}

void chain2(Chain2& c) {
    // All labels are settled before the first state is built, because each state but the last
    // leads to the label of the next. The first line answers to the label given in the source.
    std::vector<std::string> labels;
    for (size_t i = 0; i < c.lines.size(); ++i)
        labels.push_back(i == 0 ? c.label : fresh_chain_label());
    for (size_t i = 0; i < c.lines.size(); ++i) {
        const bool last = i + 1 == c.lines.size();
        DlgState state =
            last ? make_state(std::move(c.lines[i].text), labels[i], c.exit_dialogue, c.exit_label)
                 : make_state(std::move(c.lines[i].text), labels[i], c.lines[i + 1].speaker,
                              labels[i + 1]);
        // Looked up for each line, since the lines may switch between two dialogues.
        append_state(batch_dialogue(c.lines[i].speaker), std::move(state));
    }
}

// An ending transition as a chain line continues with it: the line's action runs after the
// ending's own.
DlgTransition ending_copy(const DlgTransition& ending, const std::optional<std::string>& action) {
    // Several lines of a chain can continue with the same ending, each with a different action, so
    // the original must stay unchanged.
    DlgTransition copy = copy_transition(ending);
    if (copy.action && action)
        *copy.action += "\n" + *action;
    else if (action)
        copy.action = action;
    return copy;
}

void chain(ChainSpec& chain_spec) {
    std::vector<ChainElement>& elements = chain_spec.elements;
    // The code below uses labels[0], front() and back(), which need at least one line; an
    // INTERJECT without any "==" part has none.
    if (elements.empty())
        throw Failure("the chain into " + chain_spec.dialogue + " " + chain_spec.label +
                      " has no lines");
    // INTERJECT_COPY_TRANS2 and 4: the interrupted speaker keeps the copied actions, which
    // run on the guard; the chain's last state gets the transitions without them.
    std::optional<std::string> moved_actions;
    if (chain_spec.copy_trans) {
        const bool move = chain_spec.guard_mode == 2 || chain_spec.guard_mode == 4;
        bool any = false;
        for (DlgTransition& copy : chain_spec.ending) {
            if (!copy.action) continue;
            any = true;
            if (!move) continue;
            // Each action gets a line feed in front, so the whole can be added directly behind the
            // SetGlobal below. "A()" and "B()" become "\nA()\nB()".
            moved_actions = moved_actions.value_or("") + "\n" + *copy.action;
            copy.action.reset();
        }
        if (any && !move && !chain_spec.safe)
            log_only(
                "WARNING: I_C_T of [%s] state %s copies transitions with actions; they will be "
                "done by [%s]\n",
                chain_spec.dialogue.c_str(), chain_spec.label.c_str(),
                elements.back().speaker.c_str());
    }

    std::vector<std::string> labels;
    for (size_t i = 0; i < elements.size(); ++i) labels.push_back(fresh_chain_label());
    // With a guard variable the chain's label names the interrupted state, which already owns it,
    // so the first line keeps its generated label. Otherwise the first line is the state others
    // refer to by that label.
    if (!chain_spec.global_variable) labels[0] = chain_spec.label;

    for (size_t i = 0; i < elements.size(); ++i) {
        const ChainElement& e = elements[i];
        // The following lines up to the first one without trigger; the ending too when every
        // following line has one.
        size_t last = i + 1;
        while (last < elements.size() && elements[last].trigger) ++last;
        // The search ran off the end, so last is stepped back to a real line. For the final line
        // this leaves the loop below nothing to do, and only the ending is added.
        const bool to_ending = last == elements.size();
        if (to_ending) --last;

        std::vector<DlgTransition> transitions;
        if (to_ending)
            for (const DlgTransition& ending : chain_spec.ending)
                transitions.push_back(ending_copy(ending, e.action));
        for (size_t c = last + 1; c-- > i + 1;) {
            DlgTransition t = make_transition(LabelRef{elements[c].speaker, labels[c]});
            t.trigger = elements[c].trigger;
            // Repeated on each way out of the state, so the line's action runs whichever
            // transition is taken.
            t.action = e.action;
            transitions.push_back(std::move(t));
        }
        DlgState state = make_state(e.text, labels[i], std::move(transitions));
        if (i == 0 && chain_spec.trigger) {
            state.trigger = *chain_spec.trigger;
            state.weight = chain_spec.weight;
        }
        append_state(batch_dialogue(e.speaker), std::move(state));
    }

    if (chain_spec.global_variable) {
        const std::string& v = *chain_spec.global_variable;
        // No earlier chain state leads to the first line, so its trigger would be lost if it were
        // not joined to the guard here.
        const ChainElement& first = elements.front();
        DlgTransition t = make_transition(LabelRef{first.speaker, labels[0]});
        t.trigger = format("Global(\"%s\",\"GLOBAL\",0)%s", v.c_str(),
                           first.trigger ? (" " + *first.trigger).c_str() : "");
        // Setting the variable to 1 makes the trigger above false from then on, so the
        // interjection is entered once.
        t.action = format("SetGlobal(\"%s\",\"GLOBAL\",1)", v.c_str());
        if (moved_actions) *t.action += *moved_actions;
        // Modes 3 and 4 put the guard before the state's own transitions, the others after them.
        // Position 0 stands for the very start or end.
        const bool top = chain_spec.guard_mode == 3 || chain_spec.guard_mode == 4;
        extend_transitions(chain_spec.dialogue, {chain_spec.label}, 0, {t}, top);
    }
}

}  // namespace

void extend_transitions(const std::string& dialogue, const std::vector<std::string>& labels,
                        int32_t position, const std::vector<DlgTransition>& transitions, bool top) {
    const char* action = top ? "EXTEND_TOP" : "EXTEND_BOTTOM";
    BatchDialogue& entry = batch_dialogue(dialogue);
    for (const std::string& label : labels) {
        int32_t n = resolve_label(dialogue, label);
        if (n < 0 || n >= state_count(entry)) {
            log_or_print("WARNING: %s state #%d out of range 0-%d, SKIPPED\n", action, n,
                         state_count(entry));
            continue;
        }
        std::vector<DlgTransition>& list = entry.dialogue.states[n].transitions;
        const auto k = static_cast<int32_t>(list.size());
        int32_t at = top ? 0 : k;
        if (position != 0) {
            // Counted from the front for EXTEND_TOP and from the back for EXTEND_BOTTOM. With 5
            // transitions, position 2 inserts at index 2 or at 5 - 2 = 3. Position 5 is too far
            // and becomes 4, giving index 4 or 1.
            int32_t p = position;
            if (p < 0) throw Failure(std::string(action) + " #position must be non-negative");
            if (p >= k) {
                log_or_print("WARNING: %s #position %d out of range 0-%d\n", action, p, k);
                p = k - 1;
            }
            // A state without transitions leaves only one place to put them.
            at = std::clamp(top ? p : k - p, 0, k);
        }
        // The list goes in as one block in its own order, and is copied because further labels may
        // need it again.
        list.insert(list.begin() + at, transitions.begin(), transitions.end());
    }
}

// Takes the action by mutable reference, as some helpers move states and texts out of it. The
// visitor has one lambda for each type, so a new action type does not compile until it is handled
// here.
void carry_out(DAction& action) {
    std::visit(
        Overloaded{
            [](Begin&) {},
            [](AppendStates& a) { append_states(a); },
            [](ExtendTopTrans& e) {
                extend_transitions(e.dialogue, e.labels, e.position, e.transitions, true);
            },
            [](ExtendBottomTrans& e) {
                extend_transitions(e.dialogue, e.labels, e.position, e.transitions, false);
            },
            [](ReplaceStates& r) { replace_states(r); },
            [](ReplaceSay& r) { replace_say(r); },
            [](SetWeight& w) { set_weight(w); },
            [](ReplaceStateTrigger& r) {
                const When when(r.when);
                change_states(r.dialogue, r.labels, "REPLACE_STATE_TRIGGER", [&](DlgState& s) {
                    if (when.allows(s.trigger)) s.trigger = r.trigger;
                });
            },
            [](AddStateTrigger& a) {
                const When when(a.when);
                change_states(a.dialogue, a.labels, "ADD_STATE_TRIGGER", [&](DlgState& s) {
                    if (when.allows(s.trigger)) s.trigger = a.trigger + "\r\n" + s.trigger;
                });
            },
            [](AddTransTrigger& a) { add_trans_trigger(a); },
            [](AppendStatesEarly&) {},  // carried out before COPY_TRANS
            [](AlterTrans& a) { alter_trans(a); },
            [](AddTransAction& a) {
                const When when(a.when);
                change_transitions(a.dialogue, a.selection, "ADD_TRANS_ACTION",
                                   [&](DlgTransition& t) {
                                       if (!when.allows(t.action)) return;
                                       // Added actions go after the existing one, whereas added
                                       // triggers go in front.
                                       t.action = t.action ? *t.action + "\n" + a.action : a.action;
                                   });
            },
            [](ReplaceTransText& r) { replace_trans_text(r); },
            [](ReplaceTextRegexp&) {},  // made into the plain actions while loading
            [](ReplaceTriggerText& r) { replace_text(r.dialogue, r.regexp, r.replacement, true); },
            [](ReplaceActionText& r) { replace_text(r.dialogue, r.regexp, r.replacement, false); },
            [](Chain2& c) { chain2(c); },
            [](Chain& c) { chain(c.chain_spec); },
        },
        action);
}

}  // namespace mirel::dialogue::d_compile
