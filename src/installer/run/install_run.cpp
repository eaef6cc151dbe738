/*
 * Runs one TP2 file from start to end. install_tp2 restores interrupted components, sets the
 * variables and the language, and lets the menus fill one decision per component; it then visits
 * the components in file order, puts back those taken off temporarily and saves the log. A Run
 * holds the decisions, which flags may still change, and handle_answer turns the outcome into an
 * installation or a removal. A component's error is reported and the next one follows, while
 * ExitRequest is rethrown ahead of the general handlers. The log, the evaluator's state and the
 * run options are process-wide and shared by these steps.
 */
#include "installer/run/install_run.h"

#include <algorithm>
#include <random>
#include <variant>
#include <vector>

#include "dialogue/d_compile.h"
#include "language/translation.h"
#include "base/command_line.h"
#include "base/exit_commands.h"
#include "base/platform.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/numbers.h"
#include "base/output.h"
#include "base/text.h"
#include "installer/run/completion.h"
#include "installer/actions/copy_actions.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "installer/run/component_changes.h"
#include "installer/run/install_log.h"
#include "installer/run/kept_tp2.h"
#include "installer/language/tp2_parser.h"

namespace mirel::installer {

namespace {

// The options of the run. With yes or uninstall set, the quick menu, the group and high-level
// questions and the readme offer are passed over; the choice of language does not look at them.
InstallRunState run_state;

// What is to happen to a component at its turn. Install and Remove act like the answers Y and U,
// Skip passes it over, and Ask prompts. The group and high-level questions replace nothing but
// Ask, so an earlier decision stands.
enum class Decision { Install, Remove, Skip, Ask };

const char* state_name(LogState state) {
    switch (state) {
        case LogState::Installed:
            return "Installed";
        case LogState::TemporarilyUninstalled:
            return "Temporarily_Uninstalled";
        case LogState::PermanentlyUninstalled:
            return "Permanently_Uninstalled";
    }
    return "";
}

void list_log() {
    for (const LogEntry& e : install_log_state().entries)
        log_or_print("%s %d %d %s %s\n", e.tp2_file.c_str(), e.language, e.component,
                     comment_text(e).c_str(), state_name(e.state));
}

// A reader set in the context takes the place of the console. No value means that the input has
// ended, and a caller that loops until it gets a usable answer must treat that case apart or it
// would loop for ever.
std::optional<std::string> next_line(InstallContext& ctx) {
    return ctx.read_line ? ctx.read_line() : command_line::read_input_line();
}

void reset_dialogue_compiler(InstallContext& ctx) {
    if (ctx.reset_dialogue_compiler)
        ctx.reset_dialogue_compiler();
    else
        dialogue::reset_d_batch();
}

void load_tra_files(const Tp2Language& language) {
    for (const std::string& file : language.tra_files) dialogue::load_tra_file(file);
}

// Does nothing for a mod without languages. error_report calls it again after resetting the
// dialogue compiler.
void load_language(InstallContext& ctx) {
    if (!ctx.chosen_language) return;
    const Tp2Language& language = *ctx.chosen_language;
    log_and_print("Using Language [%s]\n", language.name.c_str());
    log_or_print("[%s] has %d top-level TRA files\n", language.name.c_str(),
                 static_cast<int>(language.tra_files.size()));
    load_tra_files(language);
}

// Without languages nothing is chosen, and a single one is taken as index 0 without a question.
// Otherwise the menu returns until a number in range is given: with three languages "2" picks the
// last, while "3" or a word shows the menu again.
void choose_language(InstallContext& ctx, const Tp2File& tp2) {
    const int count = static_cast<int>(tp2.languages.size());
    if (count == 0) return;
    int index = 0;
    while (count > 1) {
        log_and_print("\nChoose your language:\n");
        for (int i = 0; i < count; ++i)
            log_and_print("%2d [%s]\n", i, tp2.languages[i].name.c_str());
        std::optional<std::string> line = next_line(ctx);
        // Without an answer the menu would be shown for ever.
        if (!line) throw Failure("no language chosen: the input ended");
        std::optional<int64_t> n = parse_integer(*line);
        if (n && *n >= 0 && *n < count) {
            index = static_cast<int>(*n);
            break;
        }
    }
    ctx.chosen_language = tp2.languages[index];
    // This index goes into the log entry, from which a later reinstallation finds the language
    // again.
    ctx.language_index = index;
}

// One TP2 run: the decisions and what every answer does.
class Run {
  public:
    // The context, the name and the tree are held by reference and must outlive the Run. The
    // decisions start value-initialized, which is Decision::Install, so decide_defaults has to
    // come before components are visited. The reinstallation does without it because install,
    // flags_allow and the answer U read no decisions.
    Run(InstallContext& ctx, const std::string& tp2_name, const Tp2File& tp2)
        : ctx_(ctx), tp2_name_(tp2_name), tp2_(tp2), decisions_(tp2.components.size()) {}

    void decide_defaults();
    // QUICK_MENU: one answer decides every component that is not installed.
    void ask_quick_menu();
    // The GROUP questions: components of groups nobody wants to see are skipped.
    void ask_group_questions();
    // Component i, or the whole choice group of SUBCOMPONENT i belongs to, once.
    void run_next(int i);
    // After ABORT: every later component is passed over, as after the answer Q.
    void abort_rest() {
        for (Decision& d : decisions_) d = Decision::Skip;
        // Skip alone would not be enough: run_component lets a Deprecated flag turn Skip into
        // Remove unless quit_ is set.
        quit_ = true;
    }
    void ask_high_level_questions();
    void run_component(int i);
    // Installs component i; `remove_old` takes an installed one off first.
    void install(int i, const std::string& name, bool remove_old);
    // True when the component is done.
    bool handle_answer(int i, const std::string& name, const std::string& answer);
    // The component's name through the current translations.
    std::string name_text(int i);

    // The flags' verdict on component i when it is not already Remove or Skip (the SKIPPING
    // messages printed); false makes it Skip.
    bool flags_allow(int i, const std::string& name);

  private:
    void run_choice_group(int first);
    std::string subcomponent_text(int i);
    std::string grouping_text(const Tp2Grouping& grouping);
    // The component's declared number, which may differ from its position i. The log, the backups
    // and the uninstallation go by number, while the vectors of this class go by position.
    int number(int i) const { return tp2_.components[i].number; }
    bool installed(int i) const { return is_installed(tp2_name_, number(i)); }
    bool error_report(const std::string& name, const std::string& error);
    void run_decision(int i, const std::string& name, const char* answer);

    InstallContext& ctx_;
    const std::string& tp2_name_;
    const Tp2File& tp2_;
    std::vector<Decision> decisions_;
    // Takes its size from decisions_, so it must stay declared after it: members are initialized
    // in the order of declaration.
    std::vector<bool> done_ = std::vector<bool>(decisions_.size(), false);
    bool quit_ = false;  // after Q the remaining components are passed over silently
};

// When the lookup fails, the name falls back on the reference itself: TRA reference 12 gives
// "@12", talk-table index 500 gives "#500", and other kinds give an empty name.
std::string Run::name_text(int i) {
    const StringSource& name = tp2_.components[i].name;
    try {
        return dialogue::string_text(ctx_.game, name);
    } catch (const Failure&) {
        // The lookup has said what is missing; the component still needs a name in messages.
        if (const auto* ref = std::get_if<dialogue::TraRef>(&name))
            return "@" + std::to_string(ref->number);
        if (const auto* index = std::get_if<dialogue::TlkIndex>(&name))
            return "#" + std::to_string(index->strref);
        return "";
    }
}

// yes is tested first and so wins when both options are set; a component already installed is then
// installed again. Under uninstall, a component that is not installed becomes Skip, so no removal
// is tried for it.
void Run::decide_defaults() {
    for (size_t i = 0; i < decisions_.size(); ++i) {
        if (run_state.yes)
            decisions_[i] = Decision::Install;
        else if (run_state.uninstall)
            decisions_[i] = installed(static_cast<int>(i)) ? Decision::Remove : Decision::Skip;
        else
            decisions_[i] = Decision::Ask;
    }
}

// Comes after the quick menu and the group questions and fills in what they left at Ask. Nothing
// is asked for fewer than five components, under yes or uninstall, or when the mod has the
// AskEveryComponent flag.
void Run::ask_high_level_questions() {
    if (tp2_.components.size() < 5 || run_state.yes || run_state.uninstall) return;
    for (const Tp2Flag& flag : tp2_.tp2_flags)
        if (std::holds_alternative<Tp2Flag::AskEveryComponent>(flag.node)) return;
    log_and_print(
        "\nThis mod has %d distinct optional components.\nTo save time, you can choose what to do "
        "with them at a high level rather\nthan being asked about each one.\n",
        static_cast<int>(tp2_.components.size()));

    // The answer line, upper-cased, once it is one of `accepted`; "A" when the input ends.
    auto ask = [&](const char* question, const char* choices, const std::string& accepted) {
        // The answer must be exactly one accepted letter in either case: "i" is taken as "I",
        // while "install" or an empty line repeats the question. At the end of the input "A"
        // leaves the decisions as they are.
        for (;;) {
            log_and_print("%s", question);
            log_and_print("%s", choices);
            std::optional<std::string> line = next_line(ctx_);
            if (!line) return std::string("A");
            std::string answer = latin1_upper(*line);
            if (answer.size() == 1 && accepted.find(answer[0]) != std::string::npos) return answer;
        }
    };
    // Only the components still to be asked about: GROUP answers stay.
    auto set_all = [&](bool of_installed, Decision d) {
        for (size_t i = 0; i < decisions_.size(); ++i)
            if (installed(static_cast<int>(i)) == of_installed && decisions_[i] == Decision::Ask)
                decisions_[i] = d;
    };

    bool some_new = false, some_installed = false;
    for (size_t i = 0; i < tp2_.components.size(); ++i) {
        bool deprecated = false;
        // A deprecated component that is not installed does not by itself raise the first
        // question; an installed one still counts for the second.
        for (const ComponentFlag& f : tp2_.components[i].component_flags)
            deprecated |= std::holds_alternative<ComponentFlag::Deprecated>(f.node);
        bool is = installed(static_cast<int>(i));
        some_new |= !is && !deprecated;
        some_installed |= is;
    }
    if (some_new) {
        std::string a =
            ask("\nWhat should be done with all components that are NOT YET installed?\n",
                "[I]nstall them, [S]kip them, [A]sk about each one? ", "AIRS");
        if (a == "I" || a == "R") set_all(false, Decision::Install);
        if (a == "S") set_all(false, Decision::Skip);
    }
    if (some_installed) {
        std::string a = ask(
            "\nWhat should be done with all components that are ALREADY installed?\n",
            "[R]e-install them, [U]ninstall them, [S]kip them, [A]sk about each one? ", "AIRSU");
        if (a == "I" || a == "R") set_all(true, Decision::Install);
        if (a == "U") set_all(true, Decision::Remove);
        if (a == "S") set_all(true, Decision::Skip);
    }
}

// Groups are told apart by this text and not by their references, so two references with the same
// translation make one group. Names that cannot be resolved all give "" and compare equal.
std::string Run::grouping_text(const Tp2Grouping& grouping) {
    try {
        return dialogue::string_text(ctx_.game, grouping.name);
    } catch (const Failure&) {
        return "";
    }
}

// Empty for a component without SUBCOMPONENT, but also for a group name that cannot be resolved;
// run_choice_group therefore tests the subcomponent list itself as well.
std::string Run::subcomponent_text(int i) {
    const Tp2Component& c = tp2_.components[i];
    return c.subcomponent.empty() ? std::string() : grouping_text(c.subcomponent[0]);
}

void Run::ask_quick_menu() {
    if (tp2_.quick_menus.empty() || run_state.yes || run_state.uninstall) return;
    for (;;) {
        log_and_print("\nQuick selection:\n");
        log_and_print(" 0] %s\n", "Ask about every component");
        for (size_t k = 0; k < tp2_.quick_menus.size(); ++k)
            log_and_print("%2d] %s\n", static_cast<int>(k + 1),
                          grouping_text({tp2_.quick_menus[k].label, {}}).c_str());
        log_and_print("Your choice? ");
        std::optional<std::string> line = next_line(ctx_);
        // The end of the input decides nothing here and leaves the components to the later
        // questions.
        if (!line) return;
        std::optional<int32_t> choice = read_tp2_integer(*line);
        // Menu k is shown as k + 1, and 0 stands for asking about every component. With two menus,
        // 0 to 2 are accepted and 2 picks quick_menus[1]; anything else shows the menu again.
        if (!choice || *choice < 0 || static_cast<size_t>(*choice) > tp2_.quick_menus.size())
            continue;
        if (*choice == 0) return;
        const std::vector<int32_t>& listed = tp2_.quick_menus[static_cast<size_t>(*choice - 1)].components;
        for (size_t i = 0; i < decisions_.size(); ++i) {
            // Installed components stay at Ask, so the later questions still cover them.
            if (installed(static_cast<int>(i))) continue;
            // A quick menu lists component numbers, so the position i has to be translated before
            // the search.
            const bool wanted = std::find(listed.begin(), listed.end(), number(static_cast<int>(i))) != listed.end();
            decisions_[i] = wanted ? Decision::Install : Decision::Skip;
        }
        return;
    }
}

// Works in three steps: collect the distinct names of the groups on offer in file order, ask about
// each name once, then skip the undecided components that have no wanted group.
void Run::ask_group_questions() {
    if (run_state.yes || run_state.uninstall) return;
    std::vector<std::string> names;
    for (const Tp2Component& c : tp2_.components)
        for (const Tp2Grouping& group : c.groups) {
            const std::string text = grouping_text(group);
            if (std::find(names.begin(), names.end(), text) != names.end()) continue;
            // A name already listed is not evaluated again, so a group that several components
            // share is offered as soon as one of its conditions holds. A condition that cannot be
            // evaluated counts as false after its message.
            bool offered = true;
            if (!group.condition.empty()) {
                try {
                    offered = expr_is_true(eval_expr(group.condition[0]));
                } catch (const Failure& failure) {
                    log_and_print("ERROR: %s\n", failure.what());
                    offered = false;
                }
            }
            if (offered) names.push_back(text);
        }
    std::vector<std::string> wanted;
    for (const std::string& name : names) {
        for (;;) {
            log_and_print("\nShow the components of group [%s]? [Y]es or [N]o? ", name.c_str());
            std::optional<std::string> line = next_line(ctx_);
            // The end of the input counts as N, which hides the group; any other answer than Y or
            // N repeats the question.
            std::string answer = line ? latin1_upper(*line) : std::string("N");
            if (answer == "Y") wanted.push_back(name);
            if (answer == "Y" || answer == "N") break;
        }
    }
    for (size_t i = 0; i < tp2_.components.size(); ++i) {
        const Tp2Component& c = tp2_.components[i];
        // Components without a group and those the quick menu has decided are not touched.
        if (c.groups.empty() || decisions_[i] != Decision::Ask) continue;
        bool shown = false;
        // One wanted group is enough to keep a component. A group that was not offered cannot be
        // wanted, so a component that has no other group is skipped.
        for (const Tp2Grouping& group : c.groups)
            shown |= std::find(wanted.begin(), wanted.end(), grouping_text(group)) != wanted.end();
        if (!shown) decisions_[i] = Decision::Skip;
    }
}

void Run::run_next(int i) {
    // Already dealt with as a member of an earlier component's choice group.
    if (done_[i]) return;
    // Under uninstall the members of a choice group are run one by one, since a removal needs no
    // choice between them.
    if (tp2_.components[i].subcomponent.empty() || run_state.uninstall) {
        done_[i] = true;
        run_component(i);
        return;
    }
    run_choice_group(i);
}

// At most one member of a choice group is installed: the first eligible one under --yes,
// else the one chosen from a menu of the eligible ones.
void Run::run_choice_group(int first) {
    // Components are visited in file order, so first is the earliest member still open, and the
    // search for the others can start there. Members need not stand next to each other.
    const std::string group = subcomponent_text(first);
    std::vector<int> members;
    for (size_t j = static_cast<size_t>(first); j < tp2_.components.size(); ++j)
        if (!tp2_.components[j].subcomponent.empty() && !done_[j] &&
            subcomponent_text(static_cast<int>(j)) == group) {
            members.push_back(static_cast<int>(j));
            // Marked before anything can fail: an error later in this method does not bring the
            // same group up again at its next member.
            done_[j] = true;
        }
    list_log();
    if (quit_) return;
    std::vector<int> candidates;
    for (int m : members) {
        if (decisions_[m] == Decision::Skip || decisions_[m] == Decision::Remove) continue;
        // Checked once for each member before any menu, so that the SKIPPING messages come first
        // and the menu shows nothing but members that may be installed.
        if (flags_allow(m, name_text(m)))
            candidates.push_back(m);
        else
            decisions_[m] = Decision::Skip;
    }
    if (candidates.empty()) return;
    reset_dialogue_compiler(ctx_);
    for (int m : candidates) {
        // The first candidate decided as Install is taken without a menu and ends the group. With
        // members 10, 11 and 12 all at Install, 10 is installed and the other two are not.
        if (decisions_[m] != Decision::Install) continue;
        run_decision(m, name_text(m), "Y");
        return;
    }
    for (;;) {
        log_and_print("\nInstall Component [%s]\n", group.c_str());
        for (size_t k = 0; k < candidates.size(); ++k)
            log_and_print("%d] %s%s\n", static_cast<int>(k + 1), name_text(candidates[k]).c_str(),
                          installed(candidates[k]) ? " (installed)" : "");
        log_and_print("[N]o change, [Q]uit or the number of your choice? ");
        std::optional<std::string> line = next_line(ctx_);
        // The end of the input acts as Q: this group and the components after it are left as they
        // are.
        const std::string answer = line ? latin1_upper(*line) : std::string("Q");
        if (answer == "N") return;
        if (answer == "Q") {
            abort_rest();
            return;
        }
        std::optional<int32_t> choice = read_tp2_integer(answer);
        // Choices count from 1: with three candidates "3" picks candidates[2], while "0", "4" or a
        // word shows the menu again.
        if (!choice || *choice < 1 || static_cast<size_t>(*choice) > candidates.size()) continue;
        const int chosen = candidates[static_cast<size_t>(*choice - 1)];
        // Goes over members and not candidates: one that the flags ruled out may still be
        // installed and has to go before the chosen one comes.
        for (int m : members)
            if (m != chosen && installed(m)) run_decision(m, name_text(m), "U");
        run_decision(chosen, name_text(chosen), "Y");
        return;
    }
}

// Returns whether the component is given up: true under yes, otherwise false, at which
// run_component asks its question again. run_decision ignores the result, as it has no question to
// repeat.
bool Run::error_report(const std::string& name, const std::string& error) {
    log_and_print("ERROR: %s\n", error.c_str());
    reset_dialogue_compiler(ctx_);
    if (output_state().log)
        log_and_print("PLEASE email the file %s to %s\n", output_state().log_file_name.c_str(),
                      tp2_.author.c_str());
    bool done = false;
    if (run_state.yes) {
        log_and_print("Automatically Skipping [%s] because of error.\n", name.c_str());
        done = true;
    }
    try {
        load_language(ctx_);
    } catch (const Failure& failure) {
        // The report must not end the run: the components already installed still need their
        // log entries.
        log_and_print("ERROR: %s\n", failure.what());
    }
    return done;
}

// Removes the old installation if asked to, opens the component's backups, runs the actions and
// commits. On an error it rolls back and throws the error on, so reporting it is the caller's
// task.
void Run::install(int i, const std::string& name, bool remove_old) {
    if (remove_old) {
        try {
            log_and_print("\nRemoving old installation of [%s] first ...\n", name.c_str());
            if (!uninstall_component(parser_of(ctx_), tp2_name_, number(i), ctx_.interactive))
                throw Failure("uninstallation error");
            log_and_print("\nSUCCESSFULLY REMOVED OLD [%s]\n\n", name.c_str());
        } catch (const ExitRequest&) {
            throw;
        } catch (const std::exception& error) {
            // A failed removal is only a warning, and the new installation goes ahead.
            log_and_print("WARNING: unable to uninstall: %s\n", error.what());
        }
    }
    // Declared outside the try so that the handler can see it. It stays empty when the backups
    // could not be started, in which case there is nothing to roll back.
    std::optional<ComponentChanges> changes;
    try {
        // Must come before the first action: it starts the backups and marks the talk tables, and
        // roll_back returns to exactly that point.
        changes.emplace(ctx_.game, tp2_, tp2_name_, number(i));
        log_and_print("\nInstalling [%s]\n", name.c_str());
        EvalState& eval = eval_state();
        eval.silent = false;
        // Cleared for each component, since it picks between the two completion messages below.
        eval.warned = false;
        eval.auto_eval_strings = tp2_.auto_eval_strings;
        eval.no_if_eval_bug = tp2_.no_if_eval_bug;
        tp2_set_var("COMPONENT_NUMBER", std::to_string(number(i)));
        // The Always actions run again for each component, ahead of its own actions. They fall
        // under the same backups, so a rollback undoes them too.
        for (const Tp2Flag& flag : tp2_.tp2_flags)
            if (const auto* always = std::get_if<Tp2Flag::Always>(&flag.node))
                run_actions(ctx_, tp2_, always->actions);
        run_actions(ctx_, tp2_, tp2_.components[i].actions);
        eval.silent = false;
        log_and_print("\n\n");
        // A component "Foo" of version "1.2" is logged as "Foo: 1.2"; without a version the name
        // stands alone.
        const std::string comment = tp2_.version.empty() ? name : name + ": " + tp2_.version[0];
        std::optional<LogEntry> entry;
        // For a component that keeps no log record the entry stays empty, and commit keeps its
        // changes without naming it in the log.
        if (!tp2_.components[i].no_log_record)
            entry = LogEntry{latin1_upper(tp2_name_), ctx_.language_index, number(i), comment,
                             LogState::Installed};
        // The success message is queued after the commit, because a commit that fails throws and
        // leads to the rollback below.
        changes->commit(std::move(entry));
        queue_completion_message(
            (eval.warned ? "\nINSTALLED WITH WARNINGS [" : "\nSUCCESSFULLY INSTALLED [") + name +
            "]\n");
    } catch (const ExitRequest&) {
        throw;
    } catch (const std::exception&) {
        log_and_print("\nERROR Installing [%s], rolling back to previous state\n", name.c_str());
        reset_dialogue_compiler(ctx_);
        // The action that failed may have left silent on.
        eval_state().silent = false;
        if (changes) changes->roll_back();
        list_log();
        throw;
    }
}

// Expects the answer in upper case and returns false for one it does not know, which makes
// run_component ask again. Failures of a removal or an installation are thrown, not returned.
bool Run::handle_answer(int i, const std::string& name, const std::string& answer) {
    if (answer == "N") {
        log_and_print("\nSkipping [%s]\n", name.c_str());
        return true;
    }
    if (answer == "Q") {
        for (Decision& d : decisions_) d = Decision::Skip;
        quit_ = true;
        return true;
    }
    if (answer == "U") {
        log_and_print("\nRemoving [%s]\n", name.c_str());
        // A removal may take other components off for a time; reinstall_temporarily_uninstalled
        // puts them back after the last component has been visited.
        if (!uninstall_component(parser_of(ctx_), tp2_name_, number(i), ctx_.interactive))
            throw Failure("uninstallation error");
        log_and_print("\n\nSUCCESSFULLY REMOVED [%s]\n\n", name.c_str());
        return true;
    }
    if (answer == "Y" || answer == "R") {
        // Y and R are one answer here: the log decides whether an old installation is removed
        // first, not the letter.
        install(i, name, installed(i));
        return true;
    }
    return false;
}

// For answers already decided, without a prompt of their own: a failure is reported once and the
// component is left, whereas the loop in run_component may ask again.
void Run::run_decision(int i, const std::string& name, const char* answer) {
    try {
        handle_answer(i, name, answer);
    } catch (const ExitRequest&) {
        throw;
    } catch (const std::exception& error) {
        error_report(name, error.what());
    }
}

// Looks at the component flags in file order, and the first that rules the component out ends the
// check with its message. The SUBCOMPONENT conditions come last and rule it out without a SKIPPING
// line.
bool Run::flags_allow(int i, const std::string& name) {
    const Tp2Component& c = tp2_.components[i];
    // A message that cannot be resolved makes string_text throw out of flags_allow; during the
    // visit of the components install_tp2 catches that and goes on with the next one.
    auto skip = [&](const StringSource& message) {
        log_and_print("\nSKIPPING: [%s]\n\t%s\n", name.c_str(),
                      dialogue::string_text(ctx_.game, message).c_str());
        return false;
    };
    // A component that cannot be resolved counts as not installed, so RequireComponent fails on it
    // and ForbidComponent lets it pass.
    auto names_installed = [&](const std::string& file, const std::string& component) {
        const std::string f = tp2_substitute(file);
        std::optional<int> n = resolve_component(parser_of(ctx_), f, tp2_substitute(component));
        return n && is_installed(f, *n);
    };
    for (const ComponentFlag& flag : c.component_flags) {
        if (const auto* r = std::get_if<ComponentFlag::RequireComponent>(&flag.node)) {
            if (!names_installed(r->tp2_file, r->component)) return skip(r->message);
        } else if (const auto* f = std::get_if<ComponentFlag::ForbidComponent>(&flag.node)) {
            if (names_installed(f->tp2_file, f->component)) return skip(f->message);
        } else if (const auto* p = std::get_if<ComponentFlag::RequirePredicate>(&flag.node)) {
            // Stays false when the condition cannot be evaluated, so the component is skipped
            // after the error line.
            bool holds = false;
            try {
                holds = expr_is_true(eval_expr(p->condition));
            } catch (const Failure& failure) {
                log_and_print("ERROR: %s\n", failure.what());
            }
            if (!holds) return skip(p->message);
        }
    }
    for (const Tp2Grouping& sub : c.subcomponent) {
        if (sub.condition.empty()) continue;
        try {
            if (!expr_is_true(eval_expr(sub.condition[0]))) return false;
        } catch (const Failure& failure) {
            log_and_print("ERROR: %s\n", failure.what());
            return false;
        }
    }
    return true;
}

void Run::run_component(int i) {
    const Tp2Component& c = tp2_.components[i];
    std::string name = name_text(i);
    const bool is = installed(i);
    list_log();
    // Not even a DEPRECATED flag may remove a component once the user has quit.
    if (quit_) return;
    // Components already set to Remove or Skip are not checked, so a missing requirement cannot
    // stop a removal and a skipped component prints no SKIPPING message.
    if (decisions_[i] != Decision::Remove && decisions_[i] != Decision::Skip &&
        !flags_allow(i, name))
        decisions_[i] = Decision::Skip;
    // Comes after the other flags and overrides their result: an installed deprecated component is
    // removed even when it was to be skipped, and one that is not installed is skipped even under
    // yes.
    for (const ComponentFlag& flag : c.component_flags) {
        if (const auto* d = std::get_if<ComponentFlag::Deprecated>(&flag.node)) {
            if (is) {
                log_and_print("\nNOTE: [%s] is deprecated. Uninstalling!\n\t%s\n", name.c_str(),
                              dialogue::string_text(ctx_.game, d->message).c_str());
                decisions_[i] = Decision::Remove;
            } else {
                decisions_[i] = Decision::Skip;
            }
        }
    }
    // Applies to what is still undecided: an explicit Skip stands, and an installed component is
    // asked about instead of being installed again.
    if (c.install_by_default && decisions_[i] == Decision::Ask && !is)
        decisions_[i] = Decision::Install;
    reset_dialogue_compiler(ctx_);
    switch (decisions_[i]) {
        case Decision::Install:
            run_decision(i, name, "Y");
            return;
        case Decision::Remove:
            run_decision(i, name, "U");
            return;
        case Decision::Skip:
            return;
        case Decision::Ask:
            break;
    }
    for (bool done = false; !done;) {
        // Looked up anew on each pass instead of using is: a reinstallation that failed may
        // already have removed the old one, and the question then has to offer [Y]es instead of
        // [R]e-Install.
        if (installed(i))
            log_and_print(
                "\nInstall Component [%s]\n[R]e-Install, [N]o Change or [U]ninstall or [Q]uit? ",
                name.c_str());
        else
            log_and_print("\nInstall Component [%s]\n[Y]es or [N]o or [Q]uit? ", name.c_str());
        std::optional<std::string> line = next_line(ctx_);
        // At the end of the input nothing more can be answered: leave the rest as it is.
        std::string answer = line ? latin1_upper(*line) : std::string("Q");
        try {
            done = handle_answer(i, name, answer);
        } catch (const ExitRequest&) {
            throw;
        } catch (const std::exception& error) {
            // After an error the question comes back unless yes is set, so the user can try again,
            // decline or quit.
            done = error_report(name, error.what());
        }
    }
}

// For "mods/foo/setup-foo.tp2" this gives MOD_FOLDER "mods/foo", TP2_FILE_NAME "setup-foo.tp2" and
// TP2_BASE_NAME "foo". Without a folder, as in "setup-foo.tp2", MOD_FOLDER is the base name "foo".
// A reinstallation passes the name from the log, so its values are in upper case.
void set_mod_variables(const std::string& tp2_file_name, const Tp2File& tp2) {
    const std::string file = last_component(tp2_file_name);
    std::string base = file.substr(0, file.rfind('.'));
    if (latin1_upper(base).starts_with("SETUP-")) base.erase(0, 6);
    const size_t cut = tp2_file_name.find_last_of("/\\");
    const std::string dir = cut == std::string::npos ? std::string() : tp2_file_name.substr(0, cut);
    tp2_set_var("MOD_FOLDER", dir.empty() || dir == "." ? base : dir);
    tp2_set_var("MOD_VERSION", tp2.version.empty() ? std::string() : tp2.version[0]);
    tp2_set_var("TP2_AUTHOR", tp2.author);
    tp2_set_var("TP2_FILE_NAME", file);
    tp2_set_var("TP2_BASE_NAME", base);
}

// Puts back, in their earlier order, the components that an uninstallation took off.
void reinstall_temporarily_uninstalled(InstallContext& ctx) {
    std::vector<LogEntry>& log = install_log_state().entries;
    // Fixed before the loop: the installations below append their own entries to the same log, and
    // those must be neither visited nor kept.
    const size_t count = log.size();
    std::vector<bool> reinstalled(count, false);
    std::vector<LogEntry> collected;
    for (size_t k = 0; k < count; ++k) {
        if (log[k].state != LogState::TemporarilyUninstalled) continue;
        // A copy and not a reference, because an installation appends to the log and may move its
        // entries in memory.
        const LogEntry e = log[k];
        const std::string comment = comment_text(e);
        log_and_print("\nRe-Installing [%s] component %d %s\n", e.tp2_file.c_str(), e.component,
                      comment.c_str());
        // Tells whether the translations were pushed before a failure: a TP2 file that cannot be
        // parsed throws earlier, and a pop would then have no matching push.
        bool pushed = false;
        try {
            // Owns the parsed file. tp2 and the Run below refer into it, so it has to live until
            // this pass is over.
            const std::shared_ptr<const Tp2File> tree = parser_of(ctx)(e.tp2_file);
            const Tp2File& tp2 = *tree;
            reset_dialogue_compiler(ctx);
            dialogue::push_translations();
            pushed = true;
            ctx.chosen_language.reset();
            ctx.language_index = 0;
            // The logged number may lie outside the mod's present list of languages; the component
            // then goes back without a language instead of failing.
            if (e.language >= 0 && static_cast<size_t>(e.language) < tp2.languages.size()) {
                ctx.chosen_language = tp2.languages[e.language];
                ctx.language_index = e.language;
                // The count of TRA files is reported when a run starts, not here.
                log_and_print("Re-Installing Using Language [%s]\n",
                              ctx.chosen_language->name.c_str());
                load_tra_files(*ctx.chosen_language);
            }
            set_mod_variables(e.tp2_file, tp2);
            tp2_set_var("LANGUAGE",
                        ctx.chosen_language ? ctx.chosen_language->directory : std::string());
            // The log holds component numbers, while Run works with positions, so the number is
            // looked up in the tree; if the mod has no such component, the entry ends in the error
            // branch.
            int position = -1;
            for (size_t p = 0; p < tp2.components.size(); ++p)
                if (tp2.components[p].number == e.component) position = static_cast<int>(p);
            if (position < 0)
                throw Failure("the mod has no component " + std::to_string(e.component));
            Run run(ctx, e.tp2_file, tp2);
            std::string name = run.name_text(position);
            // flags_allow is consulted only if the component has a RequireComponent or
            // RequirePredicate flag, and it then judges the other flags as well. Without either of
            // the two the component goes back unchecked.
            bool requirements_met = true;
            for (const ComponentFlag& flag : tp2.components[position].component_flags)
                if (std::holds_alternative<ComponentFlag::RequireComponent>(flag.node) ||
                    std::holds_alternative<ComponentFlag::RequirePredicate>(flag.node))
                    requirements_met = false;
            if (!requirements_met) requirements_met = run.flags_allow(position, name);
            if (!requirements_met) {
                log_and_print(
                    "\n[%s] component %d %s fails component requirements, *not* Re-Installing.\n",
                    e.tp2_file.c_str(), e.component, comment.c_str());
                run.handle_answer(position, name, "U");
            } else {
                // No old installation to remove: an earlier uninstallation has already taken the
                // files off.
                run.install(position, name, false);
                reinstalled[k] = true;
                // The logged entry is put back and not the one install has just appended, so the
                // language number and comment stay as they were.
                LogEntry back = e;
                back.state = LogState::Installed;
                collected.push_back(std::move(back));
            }
        } catch (const ExitRequest&) {
            throw;
        } catch (const std::exception& error) {
            log_and_print(
                "ERROR Re-Installing [%s] component %d %s\nTry to re-install it "
                "manually.\n%s\n",
                e.tp2_file.c_str(), e.component, comment.c_str(), error.what());
            // The final save leaves out entries that are still temporarily uninstalled, so a
            // failed one is recorded as uninstalled for good.
            log[k].state = LogState::PermanentlyUninstalled;
        }
        reset_dialogue_compiler(ctx);
        if (pushed) dialogue::pop_translations();
    }
    // The entries appended by the installs above are replaced by the collected ones.
    std::vector<LogEntry> result;
    // Going up to count drops the appended entries. From A, B, C, D with B and C reinstalled, the
    // log grows to six entries and the result is A, D, B, C.
    for (size_t k = 0; k < count; ++k)
        if (!reinstalled[k]) result.push_back(log[k]);
    for (LogEntry& e : collected) result.push_back(std::move(e));
    log = std::move(result);
}

// Resets the resources that may be missing when the run ends, however it ends.
struct AllowMissingScope {
    explicit AllowMissingScope(const std::vector<std::string>& names) {
        resources::game_settings().allow_missing = names;
    }
    ~AllowMissingScope() { resources::game_settings().allow_missing.clear(); }
    // A copy would clear the list when it is destroyed, before the run has ended.
    AllowMissingScope(const AllowMissingScope&) = delete;
    AllowMissingScope& operator=(const AllowMissingScope&) = delete;
};

}  // namespace

InstallRunState& install_run_state() {
    return run_state;
}

// A parser set in the context is used first; otherwise parse_tp2_kept supplies the tree.
ParseTp2 parser_of(const InstallContext& ctx) {
    if (ctx.parse_tp2) return ctx.parse_tp2;
    return [](const std::string& file) { return parse_tp2_kept(file); };
}


// The services of the run that values reach through the evaluator, for as long as the run lasts.
struct EvaluatorConnection {
    explicit EvaluatorConnection(InstallContext& ctx);
    // The functions set by the constructor refer to the run's context, so they have to go before
    // it does, also when the run ends with an exception.
    ~EvaluatorConnection() {
        EvalState& eval = eval_state();
        eval.game = nullptr;
        eval.mod_is_installed = nullptr;
        eval.resolve_str_ref = nullptr;
        eval.random = nullptr;
        eval.language_directory = nullptr;
    }
    EvaluatorConnection(const EvaluatorConnection&) = delete;
    EvaluatorConnection& operator=(const EvaluatorConnection&) = delete;
};

EvaluatorConnection::EvaluatorConnection(InstallContext& ctx) {
    EvalState& eval = eval_state();
    eval.game = &ctx.game;
    eval.mod_is_installed = [&ctx](const std::string& file, const std::string& component) {
        // The same rule as for the component flags: a component that cannot be resolved counts as
        // not installed.
        std::optional<int> n = resolve_component(parser_of(ctx), file, component);
        return n && is_installed(file, *n);
    };
    eval.resolve_str_ref = [&ctx](const StringSource& text) {
        try {
            return dialogue::resolve_strref(ctx.game, text);
        } catch (const Failure&) {
            throw Failure("cannot resolve string for RESOLVE_STR_REF");
        }
    };
    // Looks at the context at each call, so during a reinstallation it gives the directory of the
    // language chosen for that mod.
    eval.language_directory = [&ctx] {
        return ctx.chosen_language ? ctx.chosen_language->directory : std::string();
    };
    eval.random = [](int32_t low, int32_t high) {
        // Both ends can be drawn, and the standard distribution requires that low is not greater
        // than high.
        std::uniform_int_distribution<int64_t> pick(low, high);
        return static_cast<int32_t>(pick(copy_state().generator));
    };
}

// The first readme candidate that exists with content, offered for viewing.
void offer_readme(InstallContext& ctx, const Tp2File& tp2) {
    if (tp2.readme_files.empty() || run_state.yes || run_state.uninstall) return;
    for (const std::string& candidate : tp2.readme_files) {
        const std::string path = tp2_substitute(candidate);
        // An empty file is passed over like a missing one, and the next candidate is tried. The
        // first with content is the only one offered, whatever the answer.
        if (file_size(path) <= 0) continue;
        log_and_print("\nView the readme [%s]? [Y]es or [N]o? ", path.c_str());
        std::optional<std::string> line = next_line(ctx);
        if (line && latin1_upper(*line) == "Y") {
            // Quoted for the shell, and not waited for.
            std::string quoted = "'";
            // A quote inside the path closes the quoted text, adds an escaped quote and opens it
            // again: it's.txt becomes 'it'\''s.txt'.
            for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            platform::run_command(view_command("VIEW " + quoted + "'") + " >/dev/null 2>&1 &");
        }
        return;
    }
    log_only("No readme found\n");
}

// A fresh enhanced edition has no override folder until something makes one; without it a
// mod's COPY to ~override~ would write a file of that name, and every later copy over it.
void make_override_folder(const resources::GameContext& game) {
    if (!resources::has_game(game) || is_directory("override")) return;
    platform::make_directory("override", 0777);
}

void install_tp2(InstallContext& ctx, const std::string& tp2_file_name, const Tp2File& tp2) {
    AllowMissingScope allow_missing(tp2.allow_missing);
    make_override_folder(ctx.game);
    // Comes before any decision, since decisions depend on which components the log calls
    // installed, and an interrupted one may have to be taken off it first.
    restore_interrupted_components(tp2, tp2_file_name);
    EvaluatorConnection evaluator(ctx);
    set_mod_variables(tp2_file_name, tp2);
    // A request left from an earlier TP2 file would otherwise end this run after its first
    // component.
    eval_state().abort_requested = false;
    if (!tp2.version.empty())
        log_and_print("[%s] version %s\n", last_component(tp2_file_name).c_str(),
                      tp2.version[0].c_str());
    choose_language(ctx, tp2);
    load_language(ctx);
    tp2_set_var("LANGUAGE", ctx.chosen_language ? ctx.chosen_language->directory : std::string());
    offer_readme(ctx, tp2);
    Run run(ctx, tp2_file_name, tp2);
    // The order counts: the defaults set every decision, the quick menu may then replace those of
    // components not installed, and the two question rounds after it change only what is still
    // Ask.
    run.decide_defaults();
    run.ask_quick_menu();
    run.ask_group_questions();
    run.ask_high_level_questions();
    for (size_t i = 0; i < tp2.components.size(); ++i) {
        try {
            run.run_next(static_cast<int>(i));
            // Seen once the component has been dealt with. Later components are passed over, but
            // the reinstallation and the final save below still take place.
            if (eval_state().abort_requested) run.abort_rest();
        } catch (const ExitRequest&) {
            throw;
        } catch (const std::exception& error) {
            // Only a component's flags get here (a message that cannot be resolved): the next
            // component follows, as after any other component error.
            log_and_print("ERROR: %s\n", error.what());
        }
    }
    ctx.interactive = false;
    // Waits until all components have been visited, because any of them may take others off
    // temporarily.
    reinstall_temporarily_uninstalled(ctx);
    // Comes last because a final save, unlike a checkpoint, leaves out entries that are still
    // temporarily uninstalled.
    save_log();
}

}  // namespace mirel::installer
