// The D grammar, one token of look-ahead. Each trigger and action text is checked as soon as it
// is read, while it is still the current token, so that the reports of the check point at it.

#include "dialogue/d_parser.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "base/channel.h"
#include "base/numbers.h"
#include "base/text.h"
#include "dialogue/script_check.h"
#include "language/parser.h"
#include "language/translation.h"
#include "resources/game_context.h"

namespace mirel::dialogue {

namespace {

// Shared by all parses. parse_d clears just the side actions, so the counters run on from one file
// to the next and the numbers they hand out do not repeat.
DParseState parse_state;

// APPENDI blocks may hold APPENDI blocks; far deeper than any dialogue needs, and shallow
// enough that the stack cannot run out.
constexpr int max_appendi_depth = 1000;

using K = TokenKind;

// Spellings that are keywords of D sources only. The shared lexer reads them as words; the
// parser takes a bare word of one of these spellings as the keyword.
constexpr std::array<std::string_view, 16> d_only_keywords{"APPEND_EARLY",
                                                           "ALTER_TRANS",
                                                           "ADD_TRANS_ACTION",
                                                           "REPLACE_TRANS_ACTION",
                                                           "REPLACE_TRANS_TRIGGER",
                                                           "COPY_TRANS_LATE",
                                                           "INTERJECT_COPY_TRANS2",
                                                           "INTERJECT_COPY_TRANS3",
                                                           "INTERJECT_COPY_TRANS4",
                                                           "I_C_T2",
                                                           "I_C_T3",
                                                           "I_C_T4",
                                                           "BRANCH",
                                                           "REPLACE_TRIGGER_TEXT_REGEXP",
                                                           "REPLACE_ACTION_TEXT_REGEXP",
                                                           "REPLACE_ACTION_TEXT_PROCESS_REGEXP"};

// Requires a bare token, so a delimited string with the same spelling stays an ordinary word and
// can still serve as a name or label.
bool is_d_keyword(const Token& token) {
    return token.kind == K::String && token.bare &&
           std::find(d_only_keywords.begin(), d_only_keywords.end(), token.text) !=
               d_only_keywords.end();
}

// The guard mode of an INTERJECT_COPY_TRANS spelling, 0 for any other word.
int copy_trans_mode(const std::string& text) {
    // Modes 2 and 4 move the copied actions onto the guard transition, modes 3 and 4 put that
    // transition on top. Plain INTERJECT_COPY_TRANS is mode 1 and has its own token kind, so 0 is
    // free to mean "not one of these".
    if (text == "INTERJECT_COPY_TRANS2" || text == "I_C_T2") return 2;
    if (text == "INTERJECT_COPY_TRANS3" || text == "I_C_T3") return 3;
    if (text == "INTERJECT_COPY_TRANS4" || text == "I_C_T4") return 4;
    return 0;
}

// A recursive descent parser: a method starts with its first token still unread and stops before
// the first token that is not its own. Besides the tokens it works on the shared parse state,
// where nested blocks leave their side actions and where the current unit tells GOTO which
// dialogue it is in.
class DParser {
  public:
    explicit DParser(const std::shared_ptr<LexerBuffer>& buffer) : tokens(buffer) {
        tokens.reserved_word = is_d_keyword;
    }

    std::vector<DAction> file() {
        // A token that begins no action is a syntax error in action(), so the loop either advances
        // or fails.
        std::vector<DAction> actions;
        while (!tokens.at(K::Eof)) actions.push_back(action());
        return actions;
    }

  private:
    TokenStream tokens;
    // A reference, not a copy: the side actions and counters must outlive the parser, because
    // parse_d collects them afterwards.
    DParseState& state = parse_state;
    // Kept in the parser rather than in the shared state, so a parse that fails inside an APPENDI
    // leaves no count behind.
    int appendi_depth = 0;

    // ---- Words ------------------------------------------------------------------------------

    std::string word() { return tokens.expect(K::String).text; }
    // A dialogue name that is upper-cased when read.
    std::string name() { return ascii_upper(word()); }
    std::vector<std::string> labels() {
        // May come back empty. The plain-word test matters because D-only keywords arrive as
        // words: in "EXTEND_BOTTOM NAME 1 2 COPY_TRANS_LATE" the list must end after 2.
        std::vector<std::string> list;
        while (at_plain_word()) list.push_back(tokens.take().text);
        return list;
    }
    // A word that is not one of the D-only keywords.
    bool at_plain_word() { return tokens.at(K::String) && !is_d_keyword(tokens.peek()); }
    bool at_keyword(std::string_view spelling) {
        return is_d_keyword(tokens.peek()) && tokens.peek().text == spelling;
    }
    bool accept_keyword(std::string_view spelling) {
        if (!at_keyword(spelling)) return false;
        tokens.take();
        return true;
    }
    // SAFE and IF_FILE_EXISTS are words of that text where they may stand, never keywords.
    bool accept_word(std::string_view text) {
        if (!tokens.at(K::String) || tokens.peek().text != text) return false;
        tokens.take();
        return true;
    }
    // IF_FILE_EXISTS before a name, unless that word is the name itself (followed by no name).
    bool accept_if_file_exists() {
        if (!tokens.at(K::String) || tokens.peek().text != "IF_FILE_EXISTS") return false;
        // Needs the second token of look-ahead. In "APPEND IF_FILE_EXISTS FOO" the word is the
        // option; in "APPEND IF_FILE_EXISTS IF" a keyword follows, so it is left to be read as the
        // name.
        if (tokens.peek_second().kind != K::String) return false;
        tokens.take();
        return true;
    }
    // FLAGS and BEGIN flags: 0x, 0o and 0b are allowed, and the value is kept in 32 bits.
    int32_t integer_word() {
        // The cast keeps the low 32 bits, so flags of 0xFFFFFFFF are stored as -1.
        return static_cast<int32_t>(checked_int(tokens.expect(K::String).text));
    }
    std::string unit() {
        // Needed wherever a dialogue is implied instead of named: GOTO, texts joined by "=" and
        // the second speaker of a CHAIN2.
        if (!state.current_unit) parse_error("No current unit (use BEGIN)");
        return *state.current_unit;
    }
    // An empty trigger has nothing to check and is kept as it is; any other is checked.
    std::string trigger_text() {
        // The text returned by the check is the one to keep, not the text that was read.
        std::string text = word();
        return text.empty() ? text : verify_trigger_text(text);
    }
    // Unlike a trigger, an empty action goes through the check as well.
    std::string action_text() { return verify_action_text(word()); }

    // ---- Top-level actions ------------------------------------------------------------------

    DAction action() {
        // Only looks at the token; the method chosen takes the keyword itself.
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
        // These keywords share the kind of ordinary words, so they are told apart by their text
        // once the real token kinds have been ruled out.
        if (is_d_keyword(tokens.peek())) {
            const std::string text = tokens.peek().text;
            if (text == "APPEND_EARLY") return states_action(K::Append, true);
            // Mode 0 is false, so any other keyword falls through to the tests below.
            if (int mode = copy_trans_mode(text)) return interject(K::InterjectCopyTrans, mode);
            if (text == "ALTER_TRANS") return alter_trans();
            if (text == "ADD_TRANS_ACTION") return add_trans_action();
            if (text == "REPLACE_TRANS_ACTION") return replace_trans_text(false);
            if (text == "REPLACE_TRANS_TRIGGER") return replace_trans_text(true);
            if (text == "REPLACE_TRIGGER_TEXT_REGEXP") return replace_text_regexp(true, false);
            if (text == "REPLACE_ACTION_TEXT_REGEXP") return replace_text_regexp(false, false);
            if (text == "REPLACE_ACTION_TEXT_PROCESS_REGEXP")
                return replace_text_regexp(false, true);
        }
        tokens.syntax_error();
    }

    // BEGIN has no END: its states run up to the next top-level action.
    DAction begin() {
        tokens.take();
        Begin begin;
        begin.dialogue.name = name();
        // Set before the states are read, since their GOTOs refer to it. It stays set on return,
        // as there is no END to close the unit.
        state.current_unit = begin.dialogue.name;
        // The flags are optional. States start with keyword tokens, so a plain word at this point
        // can be nothing else.
        if (at_plain_word()) begin.dialogue.flags = integer_word();
        begin.dialogue.states = state_list();
        return begin;
    }

    DAction states_action(K kind, bool early = false) {
        tokens.take();
        // APPEND_EARLY also comes in with the kind Append and so has the option too. REPLACE does
        // not, and would read the word as the dialogue's name.
        const bool if_file_exists = kind == K::Append && accept_if_file_exists();
        std::string dialogue = name();
        state.current_unit = dialogue;
        std::vector<DlgState> states = state_list();
        tokens.expect(K::End);
        // The unit ends with the block, so a later action has to set its own before GOTO can be
        // used.
        state.current_unit.reset();
        if (early) return AppendStatesEarly{std::move(dialogue), std::move(states), if_file_exists};
        if (kind == K::Append)
            return AppendStates{std::move(dialogue), std::move(states), if_file_exists};
        return ReplaceStates{std::move(dialogue), std::move(states)};
    }

    DAction extend(K kind) {
        tokens.take();
        std::string dialogue = name();
        state.current_unit = dialogue;
        std::vector<std::string> targets = labels();
        // Zero stands for "no position given" and is treated that way when the action is carried
        // out. The "#n" is a token of its own kind, so it also ends the label list.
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
        // One label must come before the trigger and more may follow it: "NAME 1 ~T()~ 2 3" gives
        // the targets 1, 2 and 3.
        std::vector<std::string> targets{word()};
        std::string trigger = trigger_text();
        for (std::string& label : labels()) targets.push_back(std::move(label));
        std::optional<std::vector<int32_t>> numbers;
        // Left unset without DO, which means all transitions; that differs from a DO with no
        // numbers after it.
        if (kind == K::AddTransTrigger && tokens.accept(K::Do)) numbers = transition_numbers();
        std::vector<DWhen> conditions = when();
        // These actions end with no current unit.
        state.current_unit.reset();
        if (kind == K::ReplaceStateTrigger)
            return ReplaceStateTrigger{std::move(dialogue), std::move(targets), std::move(trigger),
                                       std::move(conditions)};
        if (kind == K::AddStateTrigger)
            return AddStateTrigger{std::move(dialogue), std::move(targets), std::move(trigger),
                                   std::move(conditions)};
        return AddTransTrigger{std::move(dialogue), std::move(targets), std::move(trigger),
                               std::move(numbers), std::move(conditions)};
    }

    // Any number of "IF regexp" and "UNLESS regexp".
    std::vector<DWhen> when() {
        std::vector<DWhen> conditions;
        while (tokens.at(K::If) || tokens.at(K::Unless)) {
            // Taken from the token before the expression is read, as afterwards the keyword is
            // gone.
            const bool unless = tokens.take().kind == K::Unless;
            conditions.push_back({unless, word()});
        }
        return conditions;
    }

    DAction set_weight() {
        tokens.take();
        SetWeight set;
        set.dialogue = word();
        set.label = word();
        // Weights are written "#n", so a bare number is refused here.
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
        // Only the PROCESS spelling runs the replacement through the action check; for the other
        // spellings it is kept exactly as read.
        if (kind == K::ReplaceActionTextProcess) replacement = verify_action_text(replacement);
        return ReplaceActionText{std::move(dialogue), std::move(regexp), std::move(replacement)};
    }

    // ---- Actions on selected transitions -----------------------------------------------------

    std::vector<int32_t> transition_numbers() {
        std::vector<int32_t> numbers;
        while (at_plain_word()) numbers.push_back(integer_word());
        return numbers;
    }

    // BEGIN state... END BEGIN n... END
    TransSelection selection() {
        TransSelection selected;
        tokens.expect(K::Begin);
        selected.labels = labels();
        tokens.expect(K::End);
        tokens.expect(K::Begin);
        // "BEGIN END" leaves this empty, which selects all transitions of the states when the
        // action is carried out.
        selected.transitions = transition_numbers();
        tokens.expect(K::End);
        return selected;
    }

    // "@n", "#n" or literal text.
    StringSource string_value(const std::string& text) {
        auto number = [&]() -> std::optional<int32_t> {
            // A lone "@" or "#" has no number to read. Like a rest that is not a number or does
            // not fit in 32 bits, it makes the value literal text, so "@abc" is kept as words.
            if (text.size() < 2) return std::nullopt;
            std::optional<int64_t> n = parse_integer(text.substr(1));
            if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
            return static_cast<int32_t>(*n);
        };
        if (text.starts_with('@'))
            if (std::optional<int32_t> n = number()) {
                StringSource source = TraRef{*n};
                // With a game loaded the reference is resolved now, while this file's translations
                // apply; otherwise it is kept as a reference.
                if (resources::GameContext* game = resources::game_settings().loaded)
                    source = resolve_string(*game, source);
                return source;
            }
        if (text.starts_with('#'))
            if (std::optional<int32_t> n = number()) return TlkIndex{*n};
        return Literal{single_local_string(text)};
    }

    // "EXIT", "GOTO label", "+ label" or "EXTERN name label", the first two in dialogue.
    DlgTarget epilogue(const std::string& dialogue, const std::string& text) {
        // The epilogue comes as one string token, so it has to be split at blanks here. "EXTERN
        // foo 12" gives three words and leads to state 12 of FOO.
        std::vector<std::string> words;
        size_t pos = 0;
        while (pos < text.size()) {
            while (pos < text.size() && is_blank(text[pos])) ++pos;
            size_t end = pos;
            while (end < text.size() && !is_blank(text[end])) ++end;
            if (end > pos) words.push_back(text.substr(pos, end - pos));
            pos = end;
        }
        // The word count is tested with the keyword, so "GOTO" without a label or "EXIT" with an
        // extra word ends in the error below.
        if (words.size() == 1 && words[0] == "EXIT") return Exit{};
        if (words.size() == 2 && (words[0] == "GOTO" || words[0] == "+"))
            return LabelRef{dialogue, words[1]};
        if (words.size() == 3 && words[0] == "EXTERN")
            return LabelRef{ascii_upper(words[1]), words[2]};
        parse_error("invalid ALTER_TRANS EPILOGUE [" + text + "]");
    }

    static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    DAction alter_trans() {
        tokens.take();
        AlterTrans alter;
        alter.dialogue = name();
        alter.selection = selection();
        tokens.expect(K::Begin);
        while (!tokens.at(K::End)) {
            const Token& key_token = tokens.peek();
            // Reaching the end of the source means END is missing, which is reported as a syntax
            // error and not as an unknown key.
            if (key_token.kind == K::Eof) tokens.syntax_error();
            // Keys that are keywords elsewhere arrive as keyword tokens, so their name is used in
            // place of a text. After upper-casing, a bare REPLY and a delimited ~reply~ are the
            // same key.
            std::string key = key_token.kind == K::String ? key_token.text
                                                          : std::string(token_name(key_token.kind));
            key = ascii_upper(key);
            AlterChange change;
            if (key == "TRIGGER")
                change.key = AlterKey::Trigger;
            else if (key == "ACTION")
                change.key = AlterKey::Action;
            else if (key == "REPLY")
                change.key = AlterKey::Reply;
            else if (key == "JOURNAL")
                change.key = AlterKey::Journal;
            else if (key == "SOLVED_JOURNAL")
                change.key = AlterKey::SolvedJournal;
            else if (key == "UNSOLVED_JOURNAL")
                change.key = AlterKey::UnsolvedJournal;
            else if (key == "EPILOGUE")
                change.key = AlterKey::Epilogue;
            else if (key == "FLAGS")
                change.key = AlterKey::Flags;
            else
                parse_error("unknown ALTER_TRANS key [" + key_token.text + "]");
            // Taken only once the key is recognised, so that the error above points at it and
            // key_token still refers to a current token.
            tokens.take();
            switch (change.key) {
                case AlterKey::Trigger:
                    // An empty text leaves the change without one; that is how the source asks for
                    // the trigger to be removed.
                    if (std::string t = trigger_text(); !t.empty()) change.text = std::move(t);
                    break;
                case AlterKey::Action:
                    // Tested for emptiness first, because an empty action here means removal and
                    // must not go to the check.
                    if (std::string a = word(); !a.empty()) change.text = verify_action_text(a);
                    break;
                case AlterKey::Epilogue:
                    // GOTO in an epilogue means the dialogue being altered, so no current unit is
                    // needed.
                    change.target = epilogue(alter.dialogue, word());
                    break;
                case AlterKey::Flags:
                    change.flags = integer_word();
                    break;
                default:
                    if (std::string v = word(); !v.empty()) change.string = string_value(v);
                    break;
            }
            // Kept in source order, repeated keys included, since the changes are later applied in
            // turn.
            alter.changes.push_back(std::move(change));
        }
        tokens.take();
        return alter;
    }

    DAction add_trans_action() {
        tokens.take();
        AddTransAction add;
        add.dialogue = name();
        add.selection = selection();
        add.action = action_text();
        add.when = when();
        return add;
    }

    DAction replace_trans_text(bool triggers) {
        tokens.take();
        ReplaceTransText replace;
        replace.dialogue = name();
        replace.selection = selection();
        // The expression and its replacement are pieces of script and are stored without a script
        // check.
        replace.regexp = word();
        replace.replacement = word();
        replace.triggers = triggers;
        replace.when = when();
        return replace;
    }

    DAction replace_text_regexp(bool triggers, bool process) {
        tokens.take();
        ReplaceTextRegexp replace;
        // An expression matched against dialogue names, not a name, so its letter case is kept.
        replace.name_regexp = word();
        replace.regexp = word();
        replace.replacement = word();
        if (process) replace.replacement = verify_action_text(replace.replacement);
        replace.triggers = triggers;
        return replace;
    }

    // ---- Chains -----------------------------------------------------------------------------

    DAction chain() {
        tokens.take();
        ChainSpec chain_spec;
        if (tokens.accept(K::If)) {
            // A weight can be given only together with the chain's trigger, as in "IF WEIGHT #5
            // ~T()~ THEN".
            if (tokens.accept(K::Weight)) chain_spec.weight = tokens.expect(K::StringRef).number;
            chain_spec.trigger = trigger_text();
            tokens.accept(K::Then);
        }
        chain_spec.if_file_exists = accept_if_file_exists();
        chain_spec.dialogue = name();
        chain_spec.label = word();
        // The ending may hold transitions with GOTO, which then refer to the dialogue that opens
        // the chain.
        state.current_unit = chain_spec.dialogue;
        // The first body has no "==" before it: its speaker is the chain's own dialogue.
        // speaker_parts reads the bodies after it.
        chain_body(chain_spec.dialogue, chain_spec.elements, {}, false);
        speaker_parts(chain_spec.elements, {});
        chain_spec.ending = chain_end(false);
        return Chain{std::move(chain_spec)};
    }

    DAction interject(K kind, int mode = 1) {
        tokens.take();
        ChainSpec chain_spec;
        if (kind == K::InterjectCopyTrans) {
            chain_spec.guard_mode = mode;
            chain_spec.copy_trans = true;
            // SAFE must come before IF_FILE_EXISTS; it silences the warning about copied actions
            // when the chain is carried out.
            chain_spec.safe = accept_word("SAFE");
            chain_spec.if_file_exists = accept_if_file_exists();
        }
        chain_spec.dialogue = name();
        chain_spec.label = word();
        // Its presence is what marks the chain as an interjection: a guard transition is then
        // added to the labelled state instead of the label going to the first line.
        chain_spec.global_variable = word();
        state.current_unit = chain_spec.dialogue;
        // Starts directly with "==" parts, because the interrupted state has already said its
        // text.
        speaker_parts(chain_spec.elements, {});
        if (kind == K::InterjectCopyTrans) {
            tokens.expect(K::End);
            // The chain ends by continuing as the interrupted state would have: its own
            // transitions are copied. This stands in for them until COPY_TRANS is expanded.
            chain_spec.ending.push_back(
                make_transition(CopyTrans{chain_spec.dialogue, chain_spec.label}));
        } else {
            chain_spec.ending = chain_end(true);
        }
        return Chain{std::move(chain_spec)};
    }

    // Any number of "== [IF_FILE_EXISTS] speaker body" and "BRANCH trigger BEGIN part... END",
    // every element of a branch taking the branch's trigger (outer ones first) before its own.
    void speaker_parts(std::vector<ChainElement>& elements,
                       const std::optional<std::string>& branch) {
        for (;;) {
            if (tokens.accept(K::EqualsEquals)) {
                const bool optional = accept_if_file_exists();
                std::string speaker = name();
                chain_body(speaker, elements, branch, optional);
            } else if (accept_keyword("BRANCH")) {
                std::string own = trigger_text();
                tokens.expect(K::Begin);
                // Inside a branch on "A()", a nested branch on "B()" passes "A()\nB()" down, so
                // its elements need both to hold.
                speaker_parts(elements, branch ? *branch + "\n" + own : own);
                tokens.expect(K::End);
            } else {
                // Any other token ends the parts. The caller then checks for END or an ending, so
                // an unexpected word is reported there.
                return;
            }
        }
    }

    // Texts joined by "="; a trigger holds for the element that names it and every later one of
    // the body, joined by line feeds to the triggers before it.
    void chain_body(const std::string& speaker, std::vector<ChainElement>& elements,
                    const std::optional<std::string>& branch, bool if_file_exists) {
        // Starts empty for each body, so a trigger does not reach past "==". For "IF ~A()~ x = y =
        // IF ~B()~ z" the triggers are "A()", "A()" and "A()\nB()".
        std::optional<std::string> combined;
        do {
            ChainElement element;
            element.speaker = speaker;
            element.if_file_exists = if_file_exists;
            if (tokens.accept(K::If)) {
                std::string own = trigger_text();
                tokens.accept(K::Then);
                combined = combined ? *combined + "\n" + own : own;
            }
            element.trigger = combined;
            // The branch's trigger comes first, and an element without one of its own gets the
            // branch's alone.
            if (branch) element.trigger = combined ? *branch + "\n" + *combined : *branch;
            element.text = parse_string_source(tokens);
            if (tokens.accept(K::Do)) element.action = action_text();
            // The counter lives in the shared state, so elements of different chains and files get
            // different numbers.
            element.number = state.chain_elements++;
            elements.push_back(std::move(element));
        } while (tokens.accept(K::Equals));
    }

    // INTERJECT keeps the name of "END name label" as written.
    std::vector<DlgTransition> chain_end(bool interject) {
        std::vector<DlgTransition> ending;
        if (tokens.accept(K::End)) {
            // After END a plain word is the name of the dialogue to go to. Transitions begin with
            // IF, "+" or a copy keyword, none of them a plain word, so the two forms cannot be
            // confused; the list may also be empty.
            if (!at_plain_word()) return transition_list();
            std::string dialogue = interject ? word() : name();
            std::string label = word();
            ending.push_back(make_transition(LabelRef{std::move(dialogue), std::move(label)}));
        } else if (accept_keyword("COPY_TRANS_LATE")) {
            std::string dialogue = name();
            std::string label = word();
            ending.push_back(
                make_transition(CopyTrans{std::move(dialogue), std::move(label), true}));
        } else if (tokens.accept(K::Extern)) {
            std::string dialogue = name();
            std::string label = word();
            ending.push_back(make_transition(LabelRef{std::move(dialogue), std::move(label)}));
        } else if (tokens.accept(K::CopyTrans)) {
            // Read and dropped; in this form the word does not set the chain's safe flag.
            accept_safe();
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
                // APPENDI and CHAIN2 may stand among the states but add nothing to this list, so
                // they do not shift the positions of the states around them.
                appendi();
            } else if (tokens.at(K::Chain2)) {
                chain2();
            } else {
                // Leaves the closing token to the caller: APPEND, REPLACE and APPENDI require END,
                // BEGIN does not.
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
        // THEN and BEGIN may both be left out, so the label can follow the trigger directly.
        tokens.accept(K::Begin);
        std::string label = word();
        tokens.expect(K::Say);
        std::vector<StringSource> texts{parse_string_source(tokens)};
        while (tokens.accept(K::Equals)) texts.push_back(parse_string_source(tokens));

        std::vector<std::string> state_labels{std::move(label)};
        std::string dialogue;
        // Joined texts need a dialogue name to link their states; a single text does without one.
        if (texts.size() > 1) dialogue = unit();
        while (state_labels.size() < texts.size()) state_labels.push_back(fresh_chain_label());

        std::vector<DlgTransition> transitions = transition_list();
        tokens.expect(K::End);

        // An index rather than a reference, as the list may move its states when it grows.
        const size_t first = states.size();
        // "SAY a = b = c" under label L makes three states: L leads to the first generated label,
        // that one to the second, and the second gets the transitions that were read.
        for (size_t i = 0; i + 1 < texts.size(); ++i)
            states.push_back(
                make_state(std::move(texts[i]), state_labels[i], dialogue, state_labels[i + 1]));
        states.push_back(
            make_state(std::move(texts.back()), state_labels.back(), std::move(transitions)));
        // Trigger and weight belong to the first state; the others are reached through the links
        // and not chosen by a trigger.
        states[first].trigger = std::move(trigger);
        states[first].weight = weight;
    }

    // Its states go to a side action; meanwhile GOTO refers to the APPENDI's dialogue.
    void appendi() {
        tokens.take();
        // Counted before state_list is entered, since that is where the recursion happens.
        if (++appendi_depth > max_appendi_depth) parse_error("APPENDI nested too deeply");
        std::string dialogue = name();
        std::optional<std::string> previous = std::exchange(state.current_unit, dialogue);
        std::vector<DlgState> states = state_list();
        tokens.expect(K::End);
        // Restores the enclosing unit, so that a GOTO in the states after this block means the
        // outer dialogue again.
        state.current_unit = std::move(previous);
        --appendi_depth;
        // Queued after its nested blocks, which finish first. parse_d reverses the queue, so the
        // outer block's states are appended before the inner ones.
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
        // The second speaker is the unit the CHAIN2 stands in, so it cannot be used outside one.
        const std::string other = unit();
        bool first_speaker = true;
        for (bool more = true; more;) {
            Chain2Line line;
            // For "a = b == c" the CHAIN2's dialogue says a and b and the current unit says c; a
            // further "==" would switch back.
            line.speaker = first_speaker ? written : other;
            line.text = parse_string_source(tokens);
            chain.lines.push_back(std::move(line));
            if (tokens.accept(K::EqualsEquals))
                first_speaker = !first_speaker;
            else
                more = tokens.accept(K::Equals);
        }
        // The exit is mandatory: a dialogue and a label that the last line leads to.
        tokens.expect(K::End);
        chain.exit_dialogue = name();
        chain.exit_label = word();
        state.side_actions.push_back(std::move(chain));
    }

    // ---- Transitions ------------------------------------------------------------------------

    std::vector<DlgTransition> transition_list() {
        std::vector<DlgTransition> list;
        while (tokens.at(K::If) || tokens.at(K::Plus) || tokens.at(K::CopyTrans) ||
               at_keyword("COPY_TRANS_LATE"))
            list.push_back(transition());
        return list;
    }

    // COPY_TRANS SAFE name label: SAFE has no effect there, unless it is the name itself.
    void accept_safe() {
        if (tokens.at(K::String) && tokens.peek().text == "SAFE" &&
            tokens.peek_second().kind == K::String)
            tokens.take();
    }

    DlgTransition transition() {
        if (tokens.at(K::CopyTrans) || at_keyword("COPY_TRANS_LATE")) {
            // COPY_TRANS_LATE is lexed as a word, so any kind other than CopyTrans must be it.
            const bool late = tokens.take().kind != K::CopyTrans;
            accept_safe();
            std::string dialogue = word();  // kept as written
            std::string label = word();
            return make_transition(CopyTrans{std::move(dialogue), std::move(label), late});
        }
        DlgTransition transition;
        // Two forms share the rest of the method: "IF ~T()~ THEN" and "+ ~T()~ + reply", where the
        // trigger may be left out.
        const bool reply_form = tokens.take().kind == K::Plus;
        if (reply_form) {
            if (tokens.at(K::String)) set_trigger(transition, word());
            tokens.expect(K::Plus);
            transition.reply = parse_string_source(tokens);
        } else {
            set_trigger(transition, word());
            tokens.accept(K::Then);
        }
        // A second journal is reported in the IF form only; in the reply form it replaces the
        // first without a message.
        features(transition, !reply_form);
        transition.next = target();
        return transition;
    }

    void set_trigger(DlgTransition& transition, const std::string& text) {
        // An empty text leaves the trigger unset instead of empty. Code that adds triggers relies
        // on this to decide whether to join the new one to an old one.
        if (!text.empty()) transition.trigger = verify_trigger_text(text);
    }

    // A later feature of a kind replaces the earlier one; in the IF form a second journal is
    // reported, and parsing goes on with it.
    void features(DlgTransition& transition, bool one_journal) {
        // Features may come in any order. The first token that is not one ends the loop and must
        // then be a target.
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
            // Fetched before the label is read, so a missing unit is reported without reading any
            // further.
            std::string dialogue = unit();
            return LabelRef{std::move(dialogue), word()};
        }
        if (tokens.accept(K::Extern)) {
            const bool if_file_exists = accept_if_file_exists();
            std::string dialogue = name();
            std::string label = word();
            return LabelRef{std::move(dialogue), std::move(label), if_file_exists};
        }
        if (tokens.accept(K::Exit)) return Exit{};
        // A transition has to lead somewhere, even if only to EXIT, so a missing target is an
        // error and gets no default.
        tokens.syntax_error();
    }
};

}  // namespace

DParseState& d_parse_state() {
    return parse_state;
}

std::string fresh_chain_label() {
    // Counts from 1, giving "!chain_1" first. Joined texts draw from it while parsing and chains
    // while being carried out; the common counter keeps their labels apart.
    return format("!chain_%d", ++parse_state.fresh_labels);
}

std::vector<DAction> parse_d(const std::shared_ptr<LexerBuffer>& buffer) {
    // The side actions belong to this file alone, whether it parses or not.
    struct ClearSideActions {
        // Declared before parsing starts, so it also runs when the parser throws; the next file
        // then does not inherit half-read side actions.
        ~ClearSideActions() { parse_state.side_actions.clear(); }
    } clear;
    std::vector<DAction> actions = DParser(buffer).file();
    // Side actions follow all of the file's plain actions, the last one queued coming first. With
    // a plain action X and an APPENDI O holding an APPENDI I, the queue is I, O and the result X,
    // O, I.
    for (auto it = parse_state.side_actions.rbegin(); it != parse_state.side_actions.rend(); ++it)
        actions.push_back(std::move(*it));
    return actions;
}

std::vector<DAction> parse_d_file(const std::string& file) {
    return parse_file(file, "parsing .d files", [](const auto& buffer) { return parse_d(buffer); });
}

}  // namespace mirel::dialogue
