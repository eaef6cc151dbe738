/*
 * Compiles queued D actions into dialogue files. add_d_file parses and queues a file;
 * compile_d_batch takes the queue, has process_d_actions run the phases and then saves the result.
 * The phases share compile_state.dialogues, a table keyed by upper-case name, which BEGIN and the
 * loading phase fill and later phases edit. Their order matters: a dialogue must be in the table
 * before an action changes it, COPY_TRANS is expanded before the actions and COPY_TRANS_LATE after
 * them, and outstanding labels become state numbers at the end.
 */
#include "dialogue/d_compile.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "base/failure.h"
#include "base/files.h"
#include "base/numbers.h"
#include "base/output.h"
#include "base/overloaded.h"
#include "base/regex.h"
#include "base/stats.h"
#include "base/text.h"
#include "dialogue/d_compile_actions.h"
#include "dialogue/d_parser.h"
#include "language/translation.h"
#include "resources/game_context.h"

namespace mirel::dialogue {

namespace {

// Shared by all functions below, so there is one batch at a time. Label lookup and the action code
// reach the dialogues through it instead of through a parameter.
DCompileState compile_state;

// A label that reads as a state number: decimal digits with an optional leading minus, or the
// same with the prefixes 0x, 0o and 0b.
std::optional<int32_t> label_number(std::string_view label) {
    // `digits` serves only to test the shape; the conversion below reads the whole label, sign and
    // prefix included. For "-0x1F" the test sees "1F". A bare "0x" is too short to lose its prefix
    // and fails on the x, so it stays symbolic.
    std::string_view digits = label;
    if (digits.starts_with('-')) digits.remove_prefix(1);
    if (digits.size() > 2 && digits[0] == '0' &&
        (digits[1] == 'x' || digits[1] == 'X' || digits[1] == 'o' || digits[1] == 'O' ||
         digits[1] == 'b' || digits[1] == 'B'))
        digits.remove_prefix(2);
    if (digits.empty()) return std::nullopt;
    // Hexadecimal digits pass whatever the prefix, so a label such as "face" gets through here and
    // it is parse_integer that decides whether it is a number.
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    std::optional<int64_t> value = parse_integer(label);
    // A value outside 32 bits, such as 2147483648, is treated as a symbolic label instead of being
    // cut down to some other state number.
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(*value);
}

// Names are compared in upper case because the table's keys are. Null means that the batch does
// not hold the dialogue, which says nothing about the game's files.
BatchDialogue* find_batch_dialogue(const std::string& name) {
    auto it = compile_state.dialogues.find(ascii_upper(name));
    return it == compile_state.dialogues.end() ? nullptr : &it->second;
}

DlgFile load_dialogue(resources::GameContext& game, const std::string& name) {
    std::string bytes = resources::load_resource(game, true, name, "DLG").bytes;
    return unmarshal_dlg(name, bytes);
}

// ---- Registration and loading ---------------------------------------------------------------

void register_begins(std::vector<DAction>& actions) {
    // Runs on an empty or BEGIN-only table, so a key that is already present means a second BEGIN
    // of that name, in whichever queued file it stands, and ends the batch.
    for (DAction& action : actions) {
        auto* begin = std::get_if<Begin>(&action);
        if (!begin) continue;
        const std::string key = ascii_upper(begin->dialogue.name);
        const char* name = key.c_str();
        if (compile_state.dialogues.contains(key)) {
            log_and_print("BEGIN %s when %s is already loaded/created\n", name, name);
            log_and_print("(you should say BEGIN %s exactly once and before APPEND %s, etc.)\n",
                          name, name);
            throw Failure("invalid D file");
        }
        log_or_print("Adding %s to internal list of available DLGs\n", name);
        // The table takes the states; the action keeps its name, to find them again.
        compile_state.dialogues.emplace(key,
                                        d_compile::make_batch_dialogue(std::move(begin->dialogue)));
        begin->dialogue = DlgFile{key, {}, 0};
    }
}

// The dialogues an action changes, besides BEGIN's own.
std::vector<std::string> dialogues_changed_by(const DAction& action) {
    // The last lambda takes each action with a single `dialogue` field; a new action type without
    // that field fails to compile until it gets its own case. ReplaceTextRegexp yields nothing
    // because its dialogues are known only after expand_name_regexps. Repeated names do no harm,
    // since the loader skips those it has.
    return std::visit(
        Overloaded{
            [](const Begin&) { return std::vector<std::string>{}; },
            [](const Chain& chain) {
                std::vector<std::string> names{chain.chain_spec.dialogue};
                for (const ChainElement& e : chain.chain_spec.elements) names.push_back(e.speaker);
                return names;
            },
            [](const Chain2& chain) {
                std::vector<std::string> names{chain.dialogue};
                for (const Chain2Line& line : chain.lines) names.push_back(line.speaker);
                return names;
            },
            [](const ReplaceTextRegexp&) { return std::vector<std::string>{}; },
            [](const auto& other) { return std::vector<std::string>{other.dialogue}; },
        },
        action);
}

void load_changed_dialogues(resources::GameContext& game, const std::vector<DAction>& actions) {
    for (const DAction& action : actions)
        for (const std::string& name : dialogues_changed_by(action)) {
            std::string key = ascii_upper(name);
            // Keeps a dialogue made by BEGIN from being replaced by the game's file of that name,
            // and lets the second loading pass fetch just the names that the regular expressions
            // added.
            if (compile_state.dialogues.contains(key)) continue;
            compile_state.dialogues.emplace(
                key, d_compile::make_batch_dialogue(load_dialogue(game, name)));
        }
}

// ---- IF_FILE_EXISTS ------------------------------------------------------------------------

// Whether a dialogue of that name is created by the batch or found in the game.
class DialogueExistence {
  public:
    explicit DialogueExistence(resources::GameContext& game) : game_(game) {}
    bool operator()(const std::string& name) {
        const std::string key = ascii_upper(name);
        // Asked first, so a dialogue that the batch itself begins counts as existing without a
        // file. This needs register_begins to have run.
        if (compile_state.dialogues.contains(key)) return true;
        auto it = known_.find(key);
        if (it != known_.end()) return it->second;
        resources::game_settings().quiet_next_lookup = true;
        bool found = false;
        // `found` stays false when the lookup throws, so a dialogue that cannot be looked up
        // counts as missing, just like one whose result carries the not-found source text.
        try {
            auto resource = resources::load_resource_if_found(game_, true, name, "DLG");
            found = resource && resource->source != "(resource not found)";
        } catch (const Failure&) {
        }
        // Missing names are remembered too, so a name used by many lines or transitions is looked
        // up once per DialogueExistence.
        known_.emplace(key, found);
        return found;
    }

  private:
    resources::GameContext& game_;
    std::map<std::string, bool> known_;
};

void drop_missing_targets(std::vector<DlgTransition>& list, DialogueExistence& exists) {
    std::erase_if(list, [&](const DlgTransition& t) {
        // Transitions without the flag stay even if their dialogue is missing; a bad reference
        // among them comes to light when labels are resolved.
        const auto* ref = std::get_if<LabelRef>(&t.next);
        return ref && ref->if_file_exists && !exists(ref->dialogue);
    });
}

void drop_missing_targets(std::vector<DlgState>& states, DialogueExistence& exists) {
    for (DlgState& s : states) drop_missing_targets(s.transitions, exists);
}

// What IF_FILE_EXISTS makes conditional leaves the batch before anything is loaded: whole
// actions, chain lines and transitions whose dialogue does not exist.
void drop_missing(resources::GameContext& game, std::vector<DAction>& actions) {
    // One object for the whole pass, so that the actions share its remembered answers.
    DialogueExistence exists(game);
    std::erase_if(actions, [&](DAction& action) {
        return std::visit(
            Overloaded{
                [&](Begin& begin) {
                    // The action's own state list is empty since registration; its transitions
                    // have to be filtered in the table.
                    if (BatchDialogue* entry = find_batch_dialogue(begin.dialogue.name))
                        drop_missing_targets(entry->dialogue.states, exists);
                    return false;
                },
                [&](AppendStates& a) {
                    if (a.if_file_exists && !exists(a.dialogue)) return true;
                    drop_missing_targets(a.states, exists);
                    return false;
                },
                [&](AppendStatesEarly& a) {
                    if (a.if_file_exists && !exists(a.dialogue)) return true;
                    drop_missing_targets(a.states, exists);
                    return false;
                },
                [&](ReplaceStates& r) {
                    drop_missing_targets(r.states, exists);
                    return false;
                },
                [&](ExtendTopTrans& e) {
                    drop_missing_targets(e.transitions, exists);
                    return false;
                },
                [&](ExtendBottomTrans& e) {
                    drop_missing_targets(e.transitions, exists);
                    return false;
                },
                [&](Chain& c) {
                    ChainSpec& chain = c.chain_spec;
                    if (chain.if_file_exists && !exists(chain.dialogue)) return true;
                    // Tells a chain that lost its lines from one that had none to begin with. Two
                    // lines both dropped make the chain go; a chain with zero lines from the start
                    // is kept.
                    const size_t before = chain.elements.size();
                    std::erase_if(chain.elements, [&](const ChainElement& e) {
                        return e.if_file_exists && !exists(e.speaker);
                    });
                    // Nothing left to say: the chain goes as a whole.
                    if (chain.elements.empty() && before > 0) return true;
                    drop_missing_targets(chain.ending, exists);
                    return false;
                },
                [](auto&) { return false; },
            },
            action);
    });
}

// ---- Text replacement by dialogue name ------------------------------------------------------

// Each *_TEXT_REGEXP action becomes the plain action on every dialogue whose whole name
// matches: the game's DLG resources in index order, then the batch's dialogues.
std::vector<DAction> expand_name_regexps(resources::GameContext& game,
                                         std::vector<DAction>& actions) {
    // The plain actions take the place of the action they come from, so the order relative to the
    // other actions is kept. Elements are moved out of `actions`, which the caller must replace
    // with the result.
    std::vector<DAction> expanded;
    for (DAction& action : actions) {
        auto* replace = std::get_if<ReplaceTextRegexp>(&action);
        if (!replace) {
            expanded.push_back(std::move(action));
            continue;
        }
        const Regex names = Regex::compile(replace->name_regexp, true);
        std::vector<std::string> matched;
        std::set<std::string> seen;
        auto consider = [&](const std::string& name) {
            std::optional<Match> m = names.match_at(name, 0);
            // The match must start at 0 and reach the end: "BAR" matches "BARK" up to 3, not 4,
            // and so does not select it.
            if (!m || m->end() != static_cast<int64_t>(name.size())) return;
            // A dialogue can turn up in both the game's index and the table; without the set it
            // would get the replacement twice.
            if (seen.insert(ascii_upper(name)).second) matched.push_back(ascii_upper(name));
        };
        const uint16_t dlg = resources::type_of_extension("DLG");
        for (const resources::ResourceEntry& entry : game.key.resources)
            if (entry.type == dlg) consider(entry.name);
        for (const auto& [key, entry] : compile_state.dialogues) consider(key);
        const char* kind =
            replace->triggers ? "REPLACE_TRIGGER_TEXT_REGEXP" : "REPLACE_ACTION_TEXT_REGEXP";
        if (matched.empty())
            log_or_print("WARNING: %s: no dialogue matches [%s]\n", kind,
                         replace->name_regexp.c_str());
        for (std::string& name : matched) {
            if (replace->triggers)
                expanded.push_back(
                    ReplaceTriggerText{std::move(name), replace->regexp, replace->replacement});
            else
                expanded.push_back(
                    ReplaceActionText{std::move(name), replace->regexp, replace->replacement});
        }
    }
    return expanded;
}

// ---- APPEND_EARLY ---------------------------------------------------------------------------

// The states APPEND_EARLY put into a dialogue of the table: [first, end).
struct EarlyStates {
    std::string dialogue;
    size_t first = 0;
    size_t end = 0;
};

std::vector<EarlyStates> append_early(std::vector<DAction>& actions) {
    std::vector<EarlyStates> appended;
    for (DAction& action : actions) {
        auto* a = std::get_if<AppendStatesEarly>(&action);
        if (!a) continue;
        BatchDialogue& entry = d_compile::batch_dialogue(a->dialogue);
        // `first` is the state count before appending and `end` the count after it. Three states
        // added to a dialogue of ten give [10, 13), and a second APPEND_EARLY on it starts at 13.
        // The numbers hold until the expansion because nothing is inserted or removed in between.
        EarlyStates range{entry.dialogue.name, entry.dialogue.states.size(), 0};
        for (DlgState& s : a->states) d_compile::append_state(entry, std::move(s));
        // The elements have been moved from; clearing them leaves the table as the one holder of
        // these states.
        a->states.clear();
        range.end = entry.dialogue.states.size();
        appended.push_back(std::move(range));
    }
    return appended;
}

// ---- COPY_TRANS -----------------------------------------------------------------------------

// Dialogues that COPY_TRANS reads from outside the batch: loaded once, never saved.
using OutsideDialogues = std::map<std::string, DlgFile>;

const DlgFile& copy_source(resources::GameContext& game, const std::string& name,
                           OutsideDialogues& outside) {
    // The batch's version wins over the game's file, so copies reflect what the batch has done to
    // the dialogue so far.
    if (BatchDialogue* entry = find_batch_dialogue(name)) return entry->dialogue;
    std::string key = ascii_upper(name);
    auto it = outside.find(key);
    // The returned reference points into `outside`. Adding further entries to a std::map does not
    // move existing ones, so it stays valid through later lookups.
    if (it == outside.end()) it = outside.emplace(key, load_dialogue(game, name)).first;
    return it->second;
}

bool is_placeholder(const DlgTransition& t, bool late) {
    const auto* copy = std::get_if<CopyTrans>(&t.next);
    return copy && copy->late == late;
}

// Every COPY_TRANS placeholder of the list (COPY_TRANS_LATE when late) becomes copies of the
// named state's transitions as they stand now; copied placeholders are kept as they are.
void expand_copy_trans(resources::GameContext& game, std::vector<DlgTransition>& list,
                       OutsideDialogues& outside, bool late = false) {
    bool any = false;
    // Leaves lists without a matching placeholder untouched, sparing them the copy below.
    // Placeholders of the other kind do not count.
    for (const DlgTransition& t : list) any = any || is_placeholder(t, late);
    if (!any) return;
    const char* what = late ? "COPY_TRANS_LATE" : "COPY_TRANS";
    try {
        std::vector<DlgTransition> expanded;
        // Copies land where the placeholder stood: [a, COPY_TRANS, b] with a source state holding
        // [p, q] becomes [a, p, q, b]. It is a single pass, so what a copied state contributes
        // depends on whether its own placeholders were expanded earlier.
        for (const DlgTransition& t : list) {
            const auto* copy = std::get_if<CopyTrans>(&t.next);
            if (!is_placeholder(t, late)) {
                // Copied, not moved: a later placeholder of this list may copy this very list.
                expanded.push_back(t);
                continue;
            }
            const DlgFile& source = copy_source(game, copy->dialogue, outside);
            int32_t n = resolve_label(copy->dialogue, copy->label);
            const int32_t count = static_cast<int32_t>(source.states.size());
            // resolve_label hands back a numeric label without checking that such a state exists,
            // so the range has to be tested before indexing. With five states, 0 to 4 are
            // accepted.
            if (n < 0 || n >= count) {
                log_and_print("ERROR: %s %s state %d out of range 0-%d\n", what,
                              copy->dialogue.c_str(), n, count);
                throw Failure(std::string(what) + " out of range");
            }
            // The source may be this very list: it is read whole before the list is replaced.
            for (const DlgTransition& c : source.states[n].transitions)
                expanded.push_back(copy_transition(c));
        }
        list = std::move(expanded);
    } catch (const Failure&) {
        log_and_print("ERROR: Cannot process %s\n", what);
        throw;
    }
}

// After every action: the late placeholders of every dialogue of the batch.
void expand_all_copy_trans_late(resources::GameContext& game) {
    // By now the actions have been carried out, so late copies take the transitions as those
    // actions left them. Lists are expanded in table order, each seeing the ones before it already
    // expanded.
    OutsideDialogues outside;
    for (auto& [key, entry] : compile_state.dialogues)
        for (size_t i = 0; i < entry.dialogue.states.size(); ++i)
            expand_copy_trans(game, entry.dialogue.states[i].transitions, outside, true);
}

void expand_states(resources::GameContext& game, std::vector<DlgState>& states,
                   OutsideDialogues& outside) {
    for (DlgState& s : states) expand_copy_trans(game, s.transitions, outside);
}

void expand_all_copy_trans(resources::GameContext& game, std::vector<DAction>& actions,
                           const std::vector<EarlyStates>& early) {
    // At this point the table holds loaded, begun and early-appended states. Those of APPEND,
    // REPLACE and the extending actions still sit in their actions, so a placeholder cannot see
    // them as a source, while it can see the early ones.
    OutsideDialogues outside;
    // The early states go first, so that placeholders in the actions which copy from them receive
    // transitions whose own COPY_TRANS is already expanded.
    for (const EarlyStates& range : early) {
        std::vector<DlgState>& states = d_compile::batch_dialogue(range.dialogue).dialogue.states;
        for (size_t i = range.first; i < range.end; ++i)
            expand_copy_trans(game, states[i].transitions, outside);
    }
    for (DAction& action : actions)
        std::visit(
            Overloaded{
                [&](Begin& begin) {
                    // Registration moved the states into the table; they are expanded
                    // there.
                    BatchDialogue* entry = find_batch_dialogue(begin.dialogue.name);
                    if (entry) expand_states(game, entry->dialogue.states, outside);
                },
                [&](AppendStates& a) { expand_states(game, a.states, outside); },
                [&](ReplaceStates& r) { expand_states(game, r.states, outside); },
                [&](ExtendTopTrans& e) { expand_copy_trans(game, e.transitions, outside); },
                [&](ExtendBottomTrans& e) { expand_copy_trans(game, e.transitions, outside); },
                [&](Chain& c) { expand_copy_trans(game, c.chain_spec.ending, outside); },
                [](auto&) {},
            },
            action);
}

// ---- Strings and labels ---------------------------------------------------------------------

void resolve_strings(resources::GameContext& game, const std::string& name, DlgFile& dialogue) {
    try {
        for (DlgState& s : dialogue.states) {
            // Each string source is overwritten by its index, which is what unsaveable later
            // relies on. An absent reply or journal stays absent.
            s.say = TlkIndex{resolve_strref(game, s.say)};
            for (DlgTransition& t : s.transitions) {
                if (t.reply) t.reply = TlkIndex{resolve_strref(game, *t.reply)};
                if (t.journal) t.journal->text = TlkIndex{resolve_strref(game, t.journal->text)};
            }
        }
    } catch (const Failure&) {
        log_and_print("ERROR: cannot resolve strings in %s\n", name.c_str());
        throw;
    }
}

// Must wait until the actions are done, because a label's number is its state's position in the
// finished list. `ref` points into t.next; the new StateRef is built in full before the assignment
// destroys the LabelRef it reads from.
void resolve_labels(DlgFile& dialogue) {
    for (DlgState& s : dialogue.states)
        for (DlgTransition& t : s.transitions)
            if (const auto* ref = std::get_if<LabelRef>(&t.next))
                t.next =
                    StateRef{ascii_upper(ref->dialogue), resolve_label(ref->dialogue, ref->label)};
}

void postprocess(resources::GameContext& game) {
    // Named, not a structured binding: clang 14 cannot capture a binding in a lambda.
    for (auto& item : compile_state.dialogues) {
        const auto& name = item.first;
        auto& entry = item.second;
        try {
            stats::time("resolve strings", [&] { resolve_strings(game, name, entry.dialogue); });
            stats::time("resolve labels", [&] { resolve_labels(entry.dialogue); });
        } catch (const Failure&) {
            log_and_print("ERROR: Cannot postprocess %s\n", name.c_str());
            throw;
        }
    }
}

// ---- Saving ---------------------------------------------------------------------------------

// What the writer would refuse, found before any file of the batch is written, so that a batch
// that cannot be saved whole leaves every file as it was.
std::optional<std::string> unsaveable(const DlgFile& dialogue) {
    // Literal and translation references should have become indexes in resolve_strings; one that
    // is still here has no number to write.
    auto bad_text = [](const StringSource& s) -> std::optional<std::string> {
        if (std::holds_alternative<Literal>(s)) return "tlk_ify: ls";
        if (std::holds_alternative<TraRef>(s)) return "tlk_ify: ts";
        return std::nullopt;
    };
    for (const DlgState& s : dialogue.states) {
        if (auto bad = bad_text(s.say)) return bad;
        for (const DlgTransition& t : s.transitions) {
            if (t.reply)
                if (auto bad = bad_text(*t.reply)) return bad;
            if (t.journal)
                if (auto bad = bad_text(t.journal->text)) return bad;
            if (std::holds_alternative<LabelRef>(t.next)) return "emit_dlg symbolic transition";
            if (std::holds_alternative<CopyTrans>(t.next)) return "unresolved COPY_TRANS";
        }
    }
    return std::nullopt;
}

// For example, "out" and "BARK" give "out/BARK.DLG".
std::string dlg_path(const std::string& output_dir, const std::string& key) {
    return output_dir + "/" + key + ".DLG";
}

void save_batch(const std::string& output_dir) {
    // A separate loop from the writing one: merged, a bad dialogue late in the table would be
    // noticed only after earlier files had been written.
    for (const auto& [key, entry] : compile_state.dialogues)
        if (auto problem = unsaveable(entry.dialogue)) {
            log_and_print("ERROR: problem saving [%s]: %s\n", dlg_path(output_dir, key).c_str(),
                          problem->c_str());
            throw Failure(*problem);
        }
    for (auto& [key, entry] : compile_state.dialogues) {
        const std::string path = dlg_path(output_dir, key);
        try {
            marshal_dlg(entry.dialogue, [&] { return open_for_writing(path, true); });
        } catch (const Failure& failure) {
            log_and_print("ERROR: problem saving [%s]: %s\n", path.c_str(), failure.what());
            throw;
        }
    }
}

// The actions of the queued files, newest file first, each file's actions in source order.
std::vector<DAction> take_pending_actions() {
    // If A was queued before B, the result is B's actions followed by A's. The actions are moved
    // out and the queue is emptied, so a second call returns nothing.
    std::vector<DAction> actions;
    for (auto file = compile_state.files.rbegin(); file != compile_state.files.rend(); ++file)
        for (DAction& action : *file) actions.push_back(std::move(action));
    compile_state.files.clear();
    return actions;
}

}  // namespace

// Goes further than reset_d_batch: the whole state returns to its defaults, including the game
// pointer.
void DCompileState::reset() {
    *this = DCompileState{};
}

DCompileState& d_compile_state() {
    return compile_state;
}

// Leaves compile_state.game alone, so a game handed over earlier still serves the files parsed for
// the next batch.
void reset_d_batch() {
    compile_state.files.clear();
    compile_state.dialogues.clear();
}

// Keeps the address without owning the game, which therefore has to outlive its use here or be
// withdrawn first.
void hand_game_to_d_compiler(resources::GameContext& game) {
    compile_state.game = &game;
}

void withdraw_game_from_d_compiler() {
    compile_state.game = nullptr;
}

void queue_d_actions(std::vector<DAction> actions) {
    compile_state.files.push_back(std::move(actions));
}

void add_d_file(const std::string& file) {
    resources::GameSettings& settings = resources::game_settings();
    resources::GameContext* before = settings.loaded;
    // Restores the program's current game however the parse ends.
    struct Restore {
        resources::GameSettings& settings;
        resources::GameContext* game;
        ~Restore() { settings.loaded = game; }
    } restore{settings, before};
    // Lets the parser run with the compiler's game as the current one. Without a game handed over,
    // the current setting stays as it is.
    if (compile_state.game) settings.loaded = compile_state.game;
    try {
        queue_d_actions(parse_d_file(file));
    } catch (...) {
        // One file that fails to parse discards the whole batch, including files queued before it,
        // so a later compilation cannot apply half of them. Any exception type has this effect.
        reset_d_batch();
        throw;
    }
}

int32_t resolve_label(const std::string& dialogue, const std::string& label) {
    // The number is only a fallback. For a dialogue in the batch its labels are searched first, so
    // a state labelled "5" that stands at position 7 resolves to 7. For a dialogue outside the
    // batch no labels are known, so a number is accepted as it stands and anything else fails.
    std::optional<int32_t> number = label_number(label);
    BatchDialogue* entry = find_batch_dialogue(dialogue);
    if (!entry) {
        if (number) return *number;
        log_and_print("ERROR: Cannot resolve external symbolic label [%s] for DLG [%s]\n",
                      label.c_str(), dialogue.c_str());
        throw Failure("cannot resolve label");
    }
    auto it = entry->states_by_label.find(label);
    if (it != entry->states_by_label.end() && !it->second.empty()) {
        // Labels may repeat within a dialogue as long as nothing refers to them; a reference to a
        // repeated one is ambiguous and fails.
        if (it->second.size() == 1) return it->second.front();
        log_and_print("ERROR: internal label [%s] appears %d times in processed DLG [%s]\n",
                      label.c_str(), static_cast<int>(it->second.size()), dialogue.c_str());
        throw Failure("cannot resolve label");
    }
    if (number) {
        log_and_print("WARNING: internal label [%s] not found in processed DLG [%s]\n",
                      label.c_str(), dialogue.c_str());
        // The number is not compared with the state count, so a caller that indexes with it has to
        // check the range itself, as expand_copy_trans does.
        return *number;
    }
    std::string known;
    for (const DlgState& s : entry->dialogue.states) known += " " + s.label;
    log_and_print(
        "ERROR: Cannot resolve internal symbolic label [%s] for DLG [%s]\nKnown labels:%s\n",
        label.c_str(), dialogue.c_str(), known.c_str());
    throw Failure("cannot resolve label");
}

void process_d_actions(resources::GameContext& game, std::vector<DAction>& actions) {
    std::vector<EarlyStates> early;
    stats::time("preprocess", [&] {
        // BEGINs come first so that the existence test knows them, and dropping precedes loading
        // so that optional missing dialogues are never requested. The name expressions are matched
        // against the loaded table too, and the dialogues they add need the second loading pass.
        // APPEND_EARLY comes last because its target must be in the table.
        register_begins(actions);
        drop_missing(game, actions);
        load_changed_dialogues(game, actions);
        actions = expand_name_regexps(game, actions);
        load_changed_dialogues(game, actions);
        early = append_early(actions);
    });
    stats::time("process copy_trans", [&] { expand_all_copy_trans(game, actions, early); });
    stats::time("process actions", [&] {
        for (DAction& action : actions) d_compile::carry_out(action);
    });
    stats::time("process copy_trans_late", [&] { expand_all_copy_trans_late(game); });
    // Strings and labels are settled once for the finished dialogues, so those brought in by
    // actions and late copies are covered as well.
    postprocess(game);
}

void compile_d_batch(resources::GameContext& game, const std::string& output_dir) {
    bool pending = false;
    // A queued file may hold no actions. If that is true of all of them, nothing is loaded or
    // written.
    for (const auto& file : compile_state.files) pending = pending || !file.empty();
    if (!pending) {
        reset_d_batch();  // files without actions
        return;
    }
    // The batch is emptied however the compilation ends.
    struct Reset {
        ~Reset() { reset_d_batch(); }
    } reset;
    stats::time("process .D files", [&] {
        std::vector<DAction> actions = take_pending_actions();
        try {
            process_d_actions(game, actions);
        } catch (const Failure& failure) {
            log_and_print("ERROR: problem processing D files: %s\n", failure.what());
            throw;
        }
        // Outside the try block because save_batch prints its own message; a failed save is not
        // reported as a processing problem. It is reached only when processing did not throw.
        save_batch(output_dir);
    });
}

namespace d_compile {

// For code that runs after loading and needs the dialogue to be there: a missing entry throws
// here, where find_batch_dialogue would return null.
BatchDialogue& batch_dialogue(const std::string& name) {
    BatchDialogue* entry = find_batch_dialogue(name);
    // The loading phase enters every dialogue an action names.
    if (!entry) throw Failure("dialogue [" + name + "] is not loaded");
    return *entry;
}

BatchDialogue make_batch_dialogue(DlgFile dialogue) {
    BatchDialogue entry;
    entry.dialogue = std::move(dialogue);
    entry.dialogue.name = ascii_upper(entry.dialogue.name);
    // Refers to the entry's dialogue, since the parameter has been moved from. The index lists
    // positions in ascending order per label: states labelled a, b, a give a: {0, 2} and b: {1},
    // which is how resolve_label notices duplicates.
    const auto& states = entry.dialogue.states;
    for (size_t i = 0; i < states.size(); ++i)
        entry.states_by_label[states[i].label].push_back(static_cast<int32_t>(i));
    return entry;
}

void append_state(BatchDialogue& entry, DlgState state) {
    // The count before the push is the new state's position: after four states, 0 to 3, it gets 4.
    // The label is indexed before the state is moved, because the move may empty it.
    auto number = static_cast<int32_t>(entry.dialogue.states.size());
    entry.states_by_label[state.label].push_back(number);
    entry.dialogue.states.push_back(std::move(state));
}

// The state keeps its position, so the numbers of other states and references to them stay right.
// A number outside the list makes at() throw std::out_of_range.
void replace_state(BatchDialogue& entry, int32_t number, DlgState state) {
    DlgState& old = entry.dialogue.states.at(number);
    // The index is updated while both labels can still be read. If state 3 changes from "a" to "b"
    // and b has {1, 5}, 3 leaves a's list and b's becomes {1, 3, 5}.
    if (old.label != state.label) {
        std::vector<int32_t>& numbers = entry.states_by_label[old.label];
        std::erase(numbers, number);
        // Removes a label that no state carries any more. `numbers` dangles after this and must
        // not be used again.
        if (numbers.empty()) entry.states_by_label.erase(old.label);
        std::vector<int32_t>& now = entry.states_by_label[state.label];
        now.insert(std::upper_bound(now.begin(), now.end(), number), number);
    }
    old = std::move(state);
}

}  // namespace d_compile

}  // namespace mirel::dialogue
