/*
 * Carries out the actions on 2DA tables, talk table strings and directories, and sends a parsed
 * action to its runner. The table actions take the current text of a table, edit it in memory and
 * hold the result under override/, where later actions find it. Conditions are tested on the text
 * before the edit, and one that fails ends the action without an error. APPEND first tries to
 * change a table that is already held and otherwise loads and saves it. Kits and songs come back
 * here for their table edits when the caller supplies no dispatcher.
 */
#include "installer/actions/text_actions.h"

#include <variant>

#include "language/translation.h"
#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/regex.h"
#include "base/text.h"
#include "installer/actions/compile_actions.h"
#include "installer/actions/kit_actions.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "installer/patches/two_da.h"
#include "resources/scrambled.h"
#include "resources/tlk.h"
#include "base/stats.h"

namespace mirel::installer {

namespace {

// How a table condition names the change in its messages: APPEND shows the appended text,
// APPEND_COL says "cols".
struct Appending {
    // Both members point into the action being run, so an Appending must not outlive it.
    const std::string& file;
    const std::string* text;  // null for APPEND_COL
};

// A table condition's text is a regular expression that ignores letter case: mods write
// ~^ROW[ %TAB%]~ to test for a row and ~T2Val~ for a row written T2VAL.
bool table_contains(std::string_view content, const std::string& pattern) {
    return Regex::compile(pattern, true).search(content).has_value();
}

// Judges one condition against the table's text before the change. Each kind but the size test
// logs its verdict with the reason.
bool condition_holds(const CopyCondition& condition, std::string_view content,
                     const Appending& what) {
    const char* file = what.file.c_str();
    const char* text = what.text ? what.text->c_str() : "";
    return std::visit(
        [&](const auto& c) -> bool {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, CopyCondition::IfContains>) {
                // The format "%.10s" in the messages shows at most the first ten bytes of the row,
                // which keeps long rows out of the log.
                bool found = table_contains(content, c.text);
                if (what.text)
                    log_only(found ? "May append [%.10s...] to [%s] because it DOES contain [%s]\n"
                                   : "Not appending [%.10s...] to [%s] because it does NOT "
                                     "contain [%s]\n",
                             text, file, c.text.c_str());
                else
                    log_only(found ? "May append cols to [%s] because it DOES contain [%s]\n"
                                   : "Not appending cols to [%s] because it does NOT contain "
                                     "[%s]\n",
                             file, c.text.c_str());
                return found;
            } else if constexpr (std::is_same_v<C, CopyCondition::UnlessContains>) {
                // The same search with the answer turned round: a match refuses the append. This
                // lets a mod leave out a row that the table already has.
                bool found = table_contains(content, c.text);
                if (what.text)
                    log_only(found ? "Not appending [%.10s...] to [%s] because it DOES contains "
                                     "[%s]\n"
                                   : "May append [%.10s...] to [%s] because it does NOT contain "
                                     "[%s]\n",
                             text, file, c.text.c_str());
                else
                    log_only(found ? "Not appending cols to [%s] because it DOES contains [%s]\n"
                                   : "May append cols to [%s] because it does NOT contain [%s]\n",
                             file, c.text.c_str());
                return !found;
            } else if constexpr (std::is_same_v<C, CopyCondition::IfSizeIs>) {
                // The size must match exactly, in bytes, and this kind writes nothing to the log.
                return static_cast<int64_t>(content.size()) == c.size;
            } else {
                // The expression is evaluated now, with the current variables, and the table's
                // text plays no part in it. Any value but 0 lets the append go on.
                long value = eval_expr(c.expression);
                if (what.text)
                    log_only(value == 0
                                 ? "Not appending [%.10s] to [%s] because condition evaluates to "
                                   "%ld\n"
                                 : "May appending [%.10s] to [%s] because condition evaluates to "
                                   "%ld\n",
                             text, file, value);
                else
                    log_only(value == 0
                                 ? "Not appending cols to [%s] because condition evaluates to "
                                   "%ld\n"
                                 : "May append cols to [%s] because condition evaluates to %ld\n",
                             file, value);
                return value != 0;
            }
        },
        condition.node);
}

// In order; the first that does not hold ends the evaluation.
bool conditions_hold(const std::vector<CopyCondition>& conditions, std::string_view content,
                     const Appending& what) {
    // An empty list holds. Conditions after the failing one are neither evaluated nor logged, so
    // the order also decides which expressions run.
    for (const CopyCondition& condition : conditions)
        if (!condition_holds(condition, content, what)) return false;
    return true;
}

// The texts a table condition searches for are substituted when the action runs, as its file
// name and its text are.
std::vector<CopyCondition> substituted(std::vector<CopyCondition> conditions) {
    // The list is a copy, so the parsed action keeps its variables unexpanded and can run again
    // with other values. Size and expression conditions have no text to expand and pass through
    // unchanged.
    for (CopyCondition& c : conditions) {
        if (auto* in = std::get_if<CopyCondition::IfContains>(&c.node))
            in->text = tp2_substitute(in->text);
        else if (auto* out = std::get_if<CopyCondition::UnlessContains>(&c.node))
            out->text = tp2_substitute(out->text);
    }
    return conditions;
}

// Each text is expanded by itself, so the number of texts stays the same. APPEND_COL relies on
// this when it compares that number with the table's lines.
std::vector<std::string> substituted(std::vector<std::string> texts) {
    for (std::string& text : texts) text = tp2_substitute(text);
    return texts;
}

// Held in memory until something else needs the file: a run of APPEND to one table reads and
// writes it once.
void save_table(const std::string& file, std::string content) {
    // The result goes under override/ wherever the table was read from, so the game's own copy is
    // left as it is.
    stats::time("saving files", [&] { write_held("override/" + file, std::move(content)); });
}

}  // namespace

// Keeps the order of the flags and any repeated directory, and returns an empty list when no such
// flag is set.
std::vector<std::string> auto_tra_directories(const Tp2File& tp2) {
    std::vector<std::string> dirs;
    for (const Tp2Flag& flag : tp2.tp2_flags)
        if (const auto* tra = std::get_if<Tp2Flag::AutoTra>(&flag.node))
            dirs.push_back(tra->directory);
    return dirs;
}

// Every "%s" is replaced: with the directory "english", "tra/%s/kit.tra" becomes
// "tra/english/kit.tra". When no language directory is set, the name comes back unchanged.
std::string with_language_directory(const TextActionContext& ctx, const std::string& file) {
    if (!ctx.language_directory) return file;
    return Regex::compile("%s", false).replace_all(file, *ctx.language_directory);
}

namespace {
// A table an earlier APPEND left in memory gets the row in place, instead of being copied by
// the read and held again: a run of APPEND to one large table would copy it once per row.
// Conditions that evaluate expressions may look at files, so those take the copy.
bool append_in_place(resources::GameContext& game, const Tp2Action::Append& action) {
    for (const CopyCondition& c : action.conditions)
        if (std::holds_alternative<CopyCondition::IfEval>(c.node)) return false;
    std::string upper = ascii_upper(action.file);
    // The search wants name and type apart: "KITLIST.2DA" gives "KITLIST" and "2DA". A name
    // without a dot is left to the loading path.
    size_t dot = upper.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::optional<std::string> from =
        resources::searched_file(game, upper.substr(0, dot), upper.substr(dot + 1));
    if (!from) return false;
    const std::string* held = held_bytes(*from);
    // Only plain text already in memory qualifies. A readable row cannot be put among scrambled
    // bytes, so such a table takes the loading path as well.
    if (!held || resources::is_scrambled(*held)) return false;
    // Set inside the callback to tell a refused condition from a row that was added, since the
    // table counts as lent in both cases.
    bool appended = false;
    bool lent = change_held(*from, "override/" + action.file, [&](std::string& content, bool& plain) {
        // The lookup it stands for.
        resources::game_settings().quiet_next_lookup = false;
        // Tested before the text is touched, so leaving here keeps the held table as it was.
        if (!conditions_hold(action.conditions, content, {action.file, &action.text})) return;
        append_row_in_place(content, action.text, plain);
        appended = true;
    });
    // The callback's work does not count when the table was not lent, so the caller must load it.
    if (!lent) return false;
    if (appended) log_or_print("Appended text to [%s]\n", action.file.c_str());
    // True means that the action is settled, even when a condition refused the row. Returning
    // false in that case would make run_append test and log the same conditions a second time.
    return true;
}
}  // namespace

void run_append(resources::GameContext& game, const Tp2Action::Append& action) {
    log_progress("Appending game text ...\n");
    // The path below runs only when the table could not be changed in place, and it gives the same
    // result by way of a copy.
    if (append_in_place(game, action)) return;
    std::string content = load_game_resource(game, action.file);
    // A refused row is a normal outcome: the action ends without saving, and the reason is in the
    // log where the condition writes one.
    if (!conditions_hold(action.conditions, content, {action.file, &action.text})) return;
    save_table(action.file, append_row(std::move(content), action.text));
    log_or_print("Appended text to [%s]\n", action.file.c_str());
}

void run_append_col(resources::GameContext& game, const Tp2Action::AppendCol& action) {
    log_progress("Appending game text column-wise ...\n");
    std::string content = load_game_resource(game, action.file);
    // A table without text has no lines to widen, so the action ends with a message and does not
    // fail the component. This comes before the conditions, which are then not tested.
    if (content.empty()) {
        log_or_print("[%s]: empty or does not exist\n", action.file.c_str());
        return;
    }
    if (!conditions_hold(action.conditions, content, {action.file, nullptr})) return;
    // The lines are views into `content`, which must stay alive and unchanged until append_column
    // has built the new text.
    std::vector<std::string_view> lines = split_2da_lines(content);
    // Each line takes exactly one value, counting the signature, default and heading lines. A
    // table of 12 lines needs 12 values; with 11 or 13 the cells would land on the wrong rows, so
    // the action fails before anything is saved.
    if (lines.size() != action.values.size()) {
        log_and_print(
            "Cannot append column-wise because there are %d lines in %s but I was only given %d "
            "things to append\n",
            static_cast<int>(lines.size()), action.file.c_str(),
            static_cast<int>(action.values.size()));
        throw Failure("cannot append column-wise to " + action.file);
    }
    save_table(action.file, append_column(lines, action.values));
    log_or_print("Appended text to [%s] column-wise\n", action.file.c_str());
}

// Works like run_append_col, but has no conditions and replaces the cells of one column where that
// adds a new one.
void run_set_col(resources::GameContext& game, const Tp2Action::SetCol& action) {
    log_and_print("Setting game text column-wise ...\n");
    std::string content = load_game_resource(game, action.file);
    if (content.empty()) {
        log_or_print("[%s]: empty or does not exist\n", action.file.c_str());
        return;
    }
    std::vector<std::string_view> lines = split_2da_lines(content);
    // The count rule is the same as for APPEND_COL: one value for each line, the first three
    // included, or nothing is saved.
    if (lines.size() != action.values.size()) {
        log_and_print(
            "Cannot set column-wise because there are %d lines in %s but I was only given %d "
            "things to append\n",
            static_cast<int>(lines.size()), action.file.c_str(),
            static_cast<int>(action.values.size()));
        throw Failure("cannot set column-wise to " + action.file);
    }
    save_table(action.file, set_column(lines, action.values, action.column));
    log_or_print("Set text in [%s] column-wise\n", action.file.c_str());
}

void run_string_set(resources::GameContext& game, const Tp2Action::StringSet& action) {
    std::vector<resources::Strref> indexes;
    // A text that reads as an integer names one entry, so "1234" means string 1234. Other text is
    // searched for in the talk table, and each entry found is changed. When none is found, the
    // loop does not run and the action ends quietly.
    if (std::optional<int32_t> number = read_tp2_integer(action.old_text))
        indexes.push_back(*number);
    else
        indexes = resources::strrefs_of_text(game.tlk, action.old_text);

    for (resources::Strref i : indexes) {
        log_and_print("Changing string #%d\n", i);
        const StringSource* source = &action.new_text;
        if (const auto* ref = std::get_if<dialogue::TraRef>(source))
            source = &dialogue::follow_translation(ref->value());
        const auto* literal = std::get_if<dialogue::Literal>(source);
        // A #strref names another entry and carries no text to store. The test sits inside the
        // loop, so it is reached only when there is an entry to change.
        if (!literal) throw Failure("SET_STRING does not allow #strrefs");
        // Built anew for each index, because both halves are moved into the talk table and could
        // not be used for a second entry.
        auto [main, female] = resources::entries_of_local_string(literal->value);
        resources::set_entry(game.tlk, i, std::move(main), std::move(female));
    }
}

void run_mkdir(const Tp2Action::Mkdir& action) {
    // Directories are made in the order given, so a parent listed before its child exists by the
    // time the child is made.
    log_and_print("Creating %d directories\n", static_cast<int>(action.directories.size()));
    // An existing directory is what was asked for; other failures show at the first write.
    for (const std::string& dir : action.directories) platform::make_directory(dir, 0777);
}

// Picks the runner by the form of the action and returns false for a form it does not handle,
// which lets the caller tell "not mine" from "done". Failures come out as exceptions, never as
// false. File names, rows, column values, condition texts and directory names are expanded here,
// just before the runner starts, for APPEND, APPEND_COL, the two EXTEND forms and MKDIR. The other
// forms are passed on as parsed, so their runners receive the texts unexpanded.
bool run_text_action(resources::GameContext& game, const Tp2Action& action,
                     const TextActionContext& ctx) {
    using A = Tp2Action;
    return std::visit(
        [&](const auto& a) -> bool {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::Append>)
                run_append(game, A::Append{tp2_substitute(a.file), tp2_substitute(a.text),
                                           substituted(a.conditions)});
            else if constexpr (std::is_same_v<T, A::AppendCol>)
                run_append_col(game, A::AppendCol{tp2_substitute(a.file), substituted(a.values),
                                                  substituted(a.conditions)});
            else if constexpr (std::is_same_v<T, A::SetCol>)
                run_set_col(game, a);
            else if constexpr (std::is_same_v<T, A::ExtendTop>)
                run_extend(
                    game,
                    ExtendSpec{true, a.use_regexp, tp2_substitute(a.target), tp2_substitute(a.source),
                               a.patches, a.using_files},
                    ctx);
            else if constexpr (std::is_same_v<T, A::ExtendBottom>)
                run_extend(
                    game,
                    ExtendSpec{false, a.use_regexp, tp2_substitute(a.target), tp2_substitute(a.source),
                               a.patches, a.using_files},
                    ctx);
            else if constexpr (std::is_same_v<T, A::AddKit>)
                run_add_kit(game, *a, ctx);
            else if constexpr (std::is_same_v<T, A::AddMusic>)
                run_add_music(game, a, ctx);
            else if constexpr (std::is_same_v<T, A::StringSet>)
                run_string_set(game, a);
            else if constexpr (std::is_same_v<T, A::Compile>)
                run_compile(game, a, ctx);
            else if constexpr (std::is_same_v<T, A::Mkdir>)
                run_mkdir(A::Mkdir{substituted(a.directories)});
            else
                return false;
            return true;
        },
        action.node);
}

}  // namespace mirel::installer
