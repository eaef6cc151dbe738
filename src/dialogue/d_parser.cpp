// The D grammar, one token of look-ahead. Each trigger and action text is checked as soon as it
// is read, while it is still the current token, so that the reports of the check point at it.

#include "dialogue/d_parser.h"

#include <utility>

#include "language/parser.h"
#include "dialogue/script_check.h"
#include "base/channel.h"
#include "base/text.h"

namespace mirel::dialogue {

namespace {

DParseState parse_state;

// APPENDI blocks may hold APPENDI blocks; far deeper than any dialogue needs, and shallow
// enough that the stack cannot run out.
constexpr int max_appendi_depth = 1000;

using K = TokenKind;

class DParser {
  public:
    explicit DParser(const std::shared_ptr<LexerBuffer>& buffer) : tokens(buffer) {}

    std::vector<DAction> file() {
        std::vector<DAction> actions;
        while (!tokens.at(K::Eof)) actions.push_back(action());
        return actions;
    }

  private:
    TokenStream tokens;
    DParseState& state = parse_state;
    int appendi_depth = 0;

    // ---- Words ------------------------------------------------------------------------------

    std::string word() { return tokens.expect(K::String).text; }
    // A dialogue name that is upper-cased when read.
    std::string name() { return ascii_upper(word()); }
    std::vector<std::string> labels() {
        std::vector<std::string> list;
        while (tokens.at(K::String)) list.push_back(tokens.take().text);
        return list;
    }
    // FLAGS and BEGIN flags: 0x, 0o and 0b are allowed, and the value is kept in 32 bits.
    int32_t integer_word() {
        return static_cast<int32_t>(checked_int(tokens.expect(K::String).text));
    }
    std::string unit() {
        if (!state.current_unit) parse_error("No current unit (use BEGIN)");
        return *state.current_unit;
    }
    // An empty trigger has nothing to check and is kept as it is; any other is checked.
    std::string trigger_text() {
        std::string text = word();
        return text.empty() ? text : verify_trigger_text(text);
    }
    std::string action_text() { return verify_action_text(word()); }

    // ---- Top-level actions ------------------------------------------------------------------

    DAction action() {
        const K kind = tokens.peek().kind;
        if (kind == K::Begin) return begin();
        if (kind == K::Append || kind == K::Replace) return states_action(kind);
        if (kind == K::ExtendTop || kind == K::ExtendBottom) return extend(kind);
        if (kind == K::ReplaceSay) return replace_say();
        if (kind == K::ReplaceStateTrigger || kind == K::AddStateTrigger ||
            kind == K::AddTransTrigger)
            return trigger_action(kind);
        if (kind == K::SetWeight) return set_weight();
        if (kind == K::Chain3) return chain();
        if (kind == K::Interject || kind == K::InterjectCopyTrans) return interject(kind);
        if (kind == K::ReplaceTriggerText || kind == K::ReplaceActionText ||
            kind == K::ReplaceActionTextProcess)
            return replace_text(kind);
        tokens.syntax_error();
    }

    // BEGIN has no END: its states run up to the next top-level action.
    DAction begin() {
        tokens.take();
        Begin begin;
        begin.dialogue.name = name();
        state.current_unit = begin.dialogue.name;
        if (tokens.at(K::String)) begin.dialogue.flags = integer_word();
        begin.dialogue.states = state_list();
        return begin;
    }

    DAction states_action(K kind) {
        tokens.take();
        std::string dialogue = name();
        state.current_unit = dialogue;
        std::vector<DlgState> states = state_list();
        tokens.expect(K::End);
        state.current_unit.reset();
        if (kind == K::Append) return AppendStates{std::move(dialogue), std::move(states)};
        return ReplaceStates{std::move(dialogue), std::move(states)};
    }

    DAction extend(K kind) {
        tokens.take();
        std::string dialogue = name();
        state.current_unit = dialogue;
        std::vector<std::string> targets = labels();
        int32_t position = tokens.at(K::StringRef) ? tokens.take().number : 0;
        std::vector<DlgTransition> transitions = transition_list();
        tokens.expect(K::End);
        state.current_unit.reset();
        if (kind == K::ExtendTop)
            return ExtendTopTrans{std::move(dialogue), std::move(targets), position,
                                  std::move(transitions)};
        return ExtendBottomTrans{std::move(dialogue), std::move(targets), position,
                                 std::move(transitions)};
    }

    DAction replace_say() {
        tokens.take();
        ReplaceSay replace;
        replace.dialogue = word();
        replace.label = word();
        replace.text = parse_string_source(tokens);
        return replace;
    }

    DAction trigger_action(K kind) {
        tokens.take();
        std::string dialogue = name();
        std::vector<std::string> targets{word()};
        std::string trigger = trigger_text();
        for (std::string& label : labels()) targets.push_back(std::move(label));
        // These actions end with no current unit.
        state.current_unit.reset();
        if (kind == K::ReplaceStateTrigger)
            return ReplaceStateTrigger{std::move(dialogue), std::move(targets), std::move(trigger)};
        if (kind == K::AddStateTrigger)
            return AddStateTrigger{std::move(dialogue), std::move(targets), std::move(trigger)};
        return AddTransTrigger{std::move(dialogue), std::move(targets), std::move(trigger)};
    }

    DAction set_weight() {
        tokens.take();
        SetWeight set;
        set.dialogue = word();
        set.label = word();
        set.weight = tokens.expect(K::StringRef).number;
        return set;
    }

    DAction replace_text(K kind) {
        tokens.take();
        std::string dialogue = name();
        std::string regexp = word();
        std::string replacement = word();
        if (kind == K::ReplaceTriggerText)
            return ReplaceTriggerText{std::move(dialogue), std::move(regexp),
                                      std::move(replacement)};
        if (kind == K::ReplaceActionTextProcess) replacement = verify_action_text(replacement);
        return ReplaceActionText{std::move(dialogue), std::move(regexp), std::move(replacement)};
    }

    // ---- Chains -----------------------------------------------------------------------------

    DAction chain() {
        tokens.take();
        ChainSpec chain_spec;
        if (tokens.accept(K::If)) {
            if (tokens.accept(K::Weight)) chain_spec.weight = tokens.expect(K::StringRef).number;
            chain_spec.trigger = trigger_text();
            tokens.accept(K::Then);
        }
        chain_spec.dialogue = name();
        chain_spec.label = word();
        state.current_unit = chain_spec.dialogue;
        chain_body(chain_spec.dialogue, chain_spec.elements);
        speaker_parts(chain_spec.elements);
        chain_spec.ending = chain_end();
        return Chain{std::move(chain_spec)};
    }

    DAction interject(K kind) {
        tokens.take();
        ChainSpec chain_spec;
        chain_spec.dialogue = name();
        chain_spec.label = word();
        chain_spec.global_variable = word();
        state.current_unit = chain_spec.dialogue;
        speaker_parts(chain_spec.elements);
        tokens.expect(K::End);
        if (kind == K::InterjectCopyTrans) {
            chain_spec.ending.push_back(
                make_transition(CopyTrans{chain_spec.dialogue, chain_spec.label}));
        } else {
            std::string exit_dialogue = word();  // kept as written
            std::string exit_label = word();
            chain_spec.ending.push_back(
                make_transition(LabelRef{std::move(exit_dialogue), std::move(exit_label)}));
        }
        return Chain{std::move(chain_spec)};
    }

    // Any number of "== speaker body".
    void speaker_parts(std::vector<ChainElement>& elements) {
        while (tokens.accept(K::EqualsEquals)) {
            std::string speaker = name();
            chain_body(speaker, elements);
        }
    }

    // Texts joined by "="; a trigger holds for the element that names it and every later one of
    // the body, joined by line feeds to the triggers before it.
    void chain_body(const std::string& speaker, std::vector<ChainElement>& elements) {
        std::optional<std::string> combined;
        do {
            ChainElement element;
            element.speaker = speaker;
            if (tokens.accept(K::If)) {
                std::string own = trigger_text();
                tokens.accept(K::Then);
                combined = combined ? *combined + "\n" + own : own;
            }
            element.trigger = combined;
            element.text = parse_string_source(tokens);
            if (tokens.accept(K::Do)) element.action = action_text();
            element.number = state.chain_elements++;
            elements.push_back(std::move(element));
        } while (tokens.accept(K::Equals));
    }

    std::vector<DlgTransition> chain_end() {
        std::vector<DlgTransition> ending;
        if (tokens.accept(K::End)) {
            if (!tokens.at(K::String)) return transition_list();
            std::string dialogue = name();
            std::string label = word();
            ending.push_back(make_transition(LabelRef{std::move(dialogue), std::move(label)}));
        } else if (tokens.accept(K::Extern)) {
            std::string dialogue = name();
            std::string label = word();
            ending.push_back(make_transition(LabelRef{std::move(dialogue), std::move(label)}));
        } else if (tokens.accept(K::CopyTrans)) {
            std::string dialogue = name();
            std::string label = word();
            ending.push_back(make_transition(CopyTrans{std::move(dialogue), std::move(label)}));
        } else if (tokens.accept(K::Exit)) {
            ending.push_back(make_transition(Exit{}));
        } else {
            tokens.syntax_error();
        }
        return ending;
    }

    // ---- States -----------------------------------------------------------------------------

    std::vector<DlgState> state_list() {
        std::vector<DlgState> states;
        for (;;) {
            if (tokens.at(K::If)) {
                read_state(states);
            } else if (tokens.at(K::Appendi)) {
                appendi();
            } else if (tokens.at(K::Chain2)) {
                chain2();
            } else {
                return states;
            }
        }
    }

    // One state, or one per text when several are joined by "=", each leading to the next.
    void read_state(std::vector<DlgState>& states) {
        tokens.take();
        std::optional<int32_t> weight;
        if (tokens.accept(K::Weight)) weight = tokens.expect(K::StringRef).number;
        std::string trigger = trigger_text();
        tokens.accept(K::Then);
        tokens.accept(K::Begin);
        std::string label = word();
        tokens.expect(K::Say);
        std::vector<StringSource> texts{parse_string_source(tokens)};
        while (tokens.accept(K::Equals)) texts.push_back(parse_string_source(tokens));

        std::vector<std::string> state_labels{std::move(label)};
        std::string dialogue;
        if (texts.size() > 1) dialogue = unit();
        while (state_labels.size() < texts.size()) state_labels.push_back(fresh_chain_label());

        std::vector<DlgTransition> transitions = transition_list();
        tokens.expect(K::End);

        const size_t first = states.size();
        for (size_t i = 0; i + 1 < texts.size(); ++i)
            states.push_back(
                make_state(std::move(texts[i]), state_labels[i], dialogue, state_labels[i + 1]));
        states.push_back(
            make_state(std::move(texts.back()), state_labels.back(), std::move(transitions)));
        states[first].trigger = std::move(trigger);
        states[first].weight = weight;
    }

    // Its states go to a side action; meanwhile GOTO refers to the APPENDI's dialogue.
    void appendi() {
        tokens.take();
        if (++appendi_depth > max_appendi_depth) parse_error("APPENDI nested too deeply");
        std::string dialogue = name();
        std::optional<std::string> previous = std::exchange(state.current_unit, dialogue);
        std::vector<DlgState> states = state_list();
        tokens.expect(K::End);
        state.current_unit = std::move(previous);
        --appendi_depth;
        state.side_actions.push_back(AppendStates{std::move(dialogue), std::move(states)});
    }

    // "=" keeps the speaker for the next text, "==" switches between the CHAIN2's dialogue (as
    // written) and the current unit.
    void chain2() {
        tokens.take();
        Chain2 chain;
        std::string written = word();
        chain.dialogue = ascii_upper(written);
        chain.label = word();
        const std::string other = unit();
        bool first_speaker = true;
        for (bool more = true; more;) {
            Chain2Line line;
            line.speaker = first_speaker ? written : other;
            line.text = parse_string_source(tokens);
            chain.lines.push_back(std::move(line));
            if (tokens.accept(K::EqualsEquals))
                first_speaker = !first_speaker;
            else
                more = tokens.accept(K::Equals);
        }
        tokens.expect(K::End);
        chain.exit_dialogue = name();
        chain.exit_label = word();
        state.side_actions.push_back(std::move(chain));
    }

    // ---- Transitions ------------------------------------------------------------------------

    std::vector<DlgTransition> transition_list() {
        std::vector<DlgTransition> list;
        while (tokens.at(K::If) || tokens.at(K::Plus) || tokens.at(K::CopyTrans))
            list.push_back(transition());
        return list;
    }

    DlgTransition transition() {
        if (tokens.accept(K::CopyTrans)) {
            std::string dialogue = word();  // kept as written
            std::string label = word();
            return make_transition(CopyTrans{std::move(dialogue), std::move(label)});
        }
        DlgTransition transition;
        const bool reply_form = tokens.take().kind == K::Plus;
        if (reply_form) {
            if (tokens.at(K::String)) set_trigger(transition, word());
            tokens.expect(K::Plus);
            transition.reply = parse_string_source(tokens);
        } else {
            set_trigger(transition, word());
            tokens.accept(K::Then);
        }
        features(transition, !reply_form);
        transition.next = target();
        return transition;
    }

    void set_trigger(DlgTransition& transition, const std::string& text) {
        if (!text.empty()) transition.trigger = verify_trigger_text(text);
    }

    // A later feature of a kind replaces the earlier one; in the IF form a second journal is
    // reported, and parsing goes on with it.
    void features(DlgTransition& transition, bool one_journal) {
        for (;;) {
            const K kind = tokens.peek().kind;
            if (kind == K::Reply) {
                tokens.take();
                transition.reply = parse_string_source(tokens);
            } else if (kind == K::Do) {
                tokens.take();
                transition.action = action_text();
            } else if (kind == K::Journal || kind == K::SolvedJournal ||
                       kind == K::UnsolvedJournal) {
                tokens.take();
                if (one_journal && transition.journal)
                    print_error_report(
                        "PARSE", "You may only have one JOURNAL per transition.  Recovering.");
                JournalKind journal = kind == K::Journal         ? JournalKind::Journal
                                      : kind == K::SolvedJournal ? JournalKind::SolvedJournal
                                                                 : JournalKind::UnsolvedJournal;
                transition.journal = DlgJournal{journal, parse_string_source(tokens)};
            } else if (kind == K::Flags) {
                tokens.take();
                transition.extra_flags = integer_word();
            } else {
                return;
            }
        }
    }

    DlgTarget target() {
        if (tokens.accept(K::Goto) || tokens.accept(K::Plus)) {
            std::string dialogue = unit();
            return LabelRef{std::move(dialogue), word()};
        }
        if (tokens.accept(K::Extern)) {
            std::string dialogue = name();
            return LabelRef{std::move(dialogue), word()};
        }
        if (tokens.accept(K::Exit)) return Exit{};
        tokens.syntax_error();
    }
};

}  // namespace

DParseState& d_parse_state() {
    return parse_state;
}

std::string fresh_chain_label() {
    return format("!chain_%d", ++parse_state.fresh_labels);
}

std::vector<DAction> parse_d(const std::shared_ptr<LexerBuffer>& buffer) {
    // The side actions belong to this file alone, whether it parses or not.
    struct ClearSideActions {
        ~ClearSideActions() { parse_state.side_actions.clear(); }
    } clear;
    std::vector<DAction> actions = DParser(buffer).file();
    for (auto it = parse_state.side_actions.rbegin(); it != parse_state.side_actions.rend(); ++it)
        actions.push_back(std::move(*it));
    return actions;
}

std::vector<DAction> parse_d_file(const std::string& file) {
    return parse_file(file, "parsing .d files", [](const auto& buffer) { return parse_d(buffer); });
}

}  // namespace mirel::dialogue
