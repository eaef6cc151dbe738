// The actions of components and ALWAYS blocks: the copy and patch family (copy_actions.h), the
// game-table, script and talk-table actions (text_actions.h), the actions on the game's index,
// archives and console (game_actions.h) and the ones below.

#include <variant>
#include <vector>

#include "dialogue/d_compile.h"
#include "language/translation.h"
#include "base/command_line.h"
#include "base/exit_commands.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/parse_context.h"
#include "base/platform.h"
#include "base/regex.h"
#include "base/text.h"
#include "installer/actions/copy_actions.h"
#include "installer/actions/function_actions.h"
#include "installer/actions/game_actions.h"
#include "installer/patches/function_calls.h"
#include "installer/patches/lookup_patches.h"
#include "installer/run/install_log.h"
#include "installer/run/install_run.h"
#include "installer/patches/patches.h"
#include "installer/actions/text_actions.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_parser.h"
#include "installer/language/tp2_statements.h"
#include "installer/language/tp2_variables.h"
#include "installer/run/uninstall.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_game.h"
#include "scripts/bcs_script.h"

namespace mirel::installer {

namespace {

using A = Tp2Action;

// A visitor for the variant in action.node: run_action builds one per action and std::visit picks
// the overload. A form with an overload of its own takes that one, because an exact non-template
// match beats the template; every other form lands in the template further down. The struct holds
// references only, so it must not outlive the run_action call that made it.
struct Dispatch {
    InstallContext& ctx;
    const Tp2File& tp2;
    const Tp2Action& action;

    std::string text(const StringSource& s) const { return dialogue::string_text(ctx.game, s); }
    // The game-table, script and talk-table actions; their nested COPY comes back through here.
    void game_text() const {
        // The context is built afresh for each action. Its callbacks capture this, so they may be
        // called only while this Dispatch exists, that is until std::visit returns.
        TextActionContext text_ctx;
        if (ctx.chosen_language) text_ctx.language_directory = ctx.chosen_language->directory;
        text_ctx.auto_tra_directories = auto_tra_directories(tp2);
        text_ctx.run_action = [this](const Tp2Action& inner) { run_action(ctx, tp2, inner); };
        text_ctx.apply_patches = [this](const std::string& text,
                                        const std::vector<Tp2Patch>& patches) {
            return apply_patches(ctx.game, text, patches);
        };
        run_text_action(ctx.game, action, text_ctx);
    }

    void operator()(const A::Copy& a) const { run_copy(ctx.game, a); }
    void operator()(const A::CopyRandom& a) const { run_copy_random(ctx.game, a); }
    void operator()(const A::RandomSeed& a) const { random_seed(a.seed); }
    void operator()(const A::Append&) const { game_text(); }
    void operator()(const A::AppendCol&) const { game_text(); }
    void operator()(const A::SetCol&) const { game_text(); }
    void operator()(const A::ExtendTop&) const { game_text(); }
    void operator()(const A::ExtendBottom&) const { game_text(); }
    void operator()(const A::AddKit&) const { game_text(); }
    void operator()(const A::AddMusic&) const { game_text(); }
    void operator()(const A::StringSet&) const { game_text(); }

    void operator()(const A::Compile&) const { game_text(); }

    void operator()(const A::Statement& a) const { run_statement(a); }
    // The control forms, and the actions of function_actions.h.
    template <typename Form>
    void operator()(const Form& a) const {
        // Decided at compile time: a form for which a run_function_action overload exists goes
        // there, and the rest are handled as control forms. A new action type without an overload
        // above also ends up here.
        if constexpr (requires { run_function_action(ctx.game, a); }) {
            run_function_action(ctx.game, a);
        } else {
            // Nested lists go back through run_actions, not straight to run_action, so runs of
            // StringSet inside a block are batched as well.
            auto run_list = [this](const std::vector<Tp2Action>& list) {
                run_actions(ctx, tp2, list);
            };
            control_runner<Tp2Action>(run_list, true)(a);
        }
    }

    void operator()(const A::Mkdir&) const { game_text(); }
    void operator()(const A::RequireFile& a) const {
        log_and_print("Checking for required files ...\n");
        const std::string file = tp2_substitute(a.file);
        int64_t size = file_size(file);
        // An empty file counts as missing: 1 byte passes, 0 bytes fails the component.
        if (size > 0) {
            log_or_print("[%s] %d bytes", file.c_str(), static_cast<int>(size));
            return;
        }
        log_and_print("[%s] not found\n", file.c_str());
        log_and_print("\n%s\n", text(a.message).c_str());
        throw Failure(file);
    }
    void operator()(const A::ForbidFile& a) const {
        log_and_print("Checking for forbidden files ...\n");
        const std::string file = tp2_substitute(a.file);
        int64_t size = file_size(file);
        // The mirror of RequireFile: an empty file counts as absent here, so only one with at
        // least 1 byte fails the component.
        if (size <= 0) {
            log_or_print("[%s] not found (as desired)\n", file.c_str());
            return;
        }
        log_and_print("[%s] found: %d bytes\n", file.c_str(), static_cast<int>(size));
        log_and_print("\n%s\n", text(a.message).c_str());
        throw Failure(file);
    }
    // No prompt: mods print their own.
    void operator()(const A::ReadLn& a) const {
        std::optional<std::string> line =
            ctx.read_line ? ctx.read_line() : command_line::read_input_line();
        // At the end of the input there is no line, and the variable is set to an empty string
        // instead of failing the action.
        tp2_set_var(target_variable(a.target), line.value_or(std::string()));
    }
    void operator()(const A::AtExit& a) const { queue_exit_command(a.command); }
    void operator()(const A::AtInteractiveExit& a) const {
        if (ctx.interactive) queue_exit_command(a.command);
    }
    // Run by the uninstallation, not now.
    void operator()(const A::AtUninstall&) const {}
    // These two overloads have to exist although they do nothing: without them both forms would
    // fall to the template above.
    void operator()(const A::AtInteractiveUninstall&) const {}
    void operator()(const A::Uninstall& a) const {
        const std::string file = tp2_substitute(a.tp2_file);
        const std::optional<int> number =
            resolve_component(parser_of(ctx), file, tp2_substitute(a.component));
        // The order of the tests matters, since *number may be read only once it is known to be
        // set. An unknown label and a component that is not installed both count as success,
        // because there is nothing to remove.
        if (!number || !is_installed(file, *number)) {
            log_or_print("%s component #%s not present, good.\n", file.c_str(),
                         number ? std::to_string(*number).c_str() : a.component.c_str());
            return;
        }
        // A false result is turned into an exception here, so that the component asking for the
        // removal fails too.
        if (!uninstall_component(parser_of(ctx), file, *number, false))
            throw Failure(
                format("unable to uninstall %s component #%d", file.c_str(), *number));
    }
};

}  // namespace

namespace {

// The run whose actions are running, for the action lists that patches reach.
InstallContext* running_context = nullptr;
// Both pointers are borrowed and stay null until the first run_action sets them.
const Tp2File* running_tp2 = nullptr;

// The registered runner receives nothing but the list, so the context and the TP2 file come from
// the two pointers above. They are dereferenced unchecked, which holds because run_action sets
// them before it registers this function.
void run_running_list(const std::vector<Tp2Action>& actions) {
    InstallContext& ctx = *running_context;
    const Tp2File& tp2 = *running_tp2;
    run_actions(ctx, tp2, actions);
}

}  // namespace

void run_action(InstallContext& ctx, const Tp2File& tp2, const Tp2Action& action) {
    // This must come before std::visit, as a patch applied by the action may already call back
    // into run_running_list.
    running_context = &ctx;
    running_tp2 = &tp2;
    set_action_list_runner(run_running_list);
    std::visit(Dispatch{ctx, tp2, action}, action.node);
}

void run_actions(InstallContext& ctx, const Tp2File& tp2, const std::vector<Tp2Action>& actions) {
    // The header has no increment because both branches advance i. For StringSet, StringSet, Copy
    // the first pass runs the two StringSets in one batch and leaves i at 2; the batch ends with
    // that pass, and the second runs the Copy. An exception from an action leaves the rest of the
    // list unrun.
    for (size_t i = 0; i < actions.size();) {
        if (!std::holds_alternative<A::StringSet>(actions[i].node)) {
            run_action(ctx, tp2, actions[i++]);
            continue;
        }
        // Mods set thousands of strings in a row, each a line of output made in microseconds:
        // the lines go out together.
        MessageBatch batch;
        for (; i < actions.size() && std::holds_alternative<A::StringSet>(actions[i].node); ++i)
            run_action(ctx, tp2, actions[i]);
    }
}

std::optional<int> resolve_component(const ParseTp2& parse, const std::string& tp2_file,
                                     const std::string& component) {
    // A number is returned as it is, without looking at the log or checking that the mod has such
    // a component.
    if (std::optional<int32_t> number = read_tp2_integer(component)) return *number;
    std::vector<std::string> candidates;
    const std::vector<LogEntry>& entries = install_log_state().entries;
    // Walks the log from its last entry to its first, so the latest entry of the mod wins. With
    // three entries i takes the values 2, 1, 0; with an empty log the body never runs.
    for (size_t i = entries.size(); i-- > 0;)
        if (same_mod(entries[i].tp2_file, tp2_file)) {
            // The path from the log goes ahead of the one the caller gave, which is added in any
            // case and is the only candidate when the mod is not in the log.
            candidates.push_back(entries[i].tp2_file);
            break;
        }
    candidates.push_back(tp2_file);
    // Labels are compared in upper case on both sides, so their case does not matter.
    const std::string wanted = latin1_upper(component);
    try {
        const auto other = parse(find_tp2(candidates));
        for (const Tp2Component& c : other->components)
            for (const std::string& label : c.labels)
                if (latin1_upper(label) == wanted) return c.number;
    } catch (const ExitRequest&) {
        // A request to exit has to get through, so it is caught ahead of the general handler,
        // which swallows other errors and treats a TP2 file that cannot be found or parsed like a
        // missing label.
        throw;
    } catch (const std::exception&) {
    }
    log_only("label [%s] not found in [%s]\n", component.c_str(), tp2_file.c_str());
    return std::nullopt;
}

}  // namespace mirel::installer
