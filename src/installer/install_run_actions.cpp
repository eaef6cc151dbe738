// The actions of components and ALWAYS blocks: the copy and patch family (copy_actions.h), the
// game-table, script and talk-table actions (text_actions.h) and the ones below.

#include <variant>
#include <vector>

#include "dialogue/d_compile.h"
#include "dialogue/translation.h"
#include "frontend/exit_commands.h"
#include "frontend/failure.h"
#include "frontend/files.h"
#include "frontend/output.h"
#include "frontend/parse_context.h"
#include "frontend/platform.h"
#include "frontend/regex.h"
#include "frontend/text.h"
#include "installer/copy_actions.h"
#include "installer/install_log.h"
#include "installer/install_run.h"
#include "installer/patches.h"
#include "installer/text_actions.h"
#include "installer/tp2_eval.h"
#include "installer/tp2_parser.h"
#include "installer/tp2_variables.h"
#include "installer/uninstall.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_game.h"
#include "scripts/bcs_script.h"

namespace mirel::installer {

namespace {

using A = Tp2Action;

// file with every "%s" replaced by the chosen language's directory, read as a replacement
// template (so "\\" in the directory stands for one backslash).
std::string with_language_directory(const InstallContext& ctx, const std::string& file) {
    if (!ctx.chosen_language) return file;
    // With the directory "english", "mymod/tra/%s/setup.tra" becomes
    // "mymod/tra/english/setup.tra". A path without "%s" comes back unchanged.
    return Regex::compile("%s", false).replace_all(file, ctx.chosen_language->directory);
}

// The files a COMPILE names: a directory stands for its entries that are not directories.
std::vector<std::string> compile_inputs(const std::vector<std::string>& files) {
    // Order is kept: files in the order written, and a directory's entries, in the order
    // list_directory gives them, at the place where the directory was named.
    std::vector<std::string> inputs;
    for (const std::string& f : files) {
        if (!is_directory(f)) {
            inputs.push_back(f);
            continue;
        }
        for (const std::string& entry : list_directory(f)) {
            if (entry == "." || entry == "..") continue;
            std::string path = f + "/" + entry;
            // Only one level is expanded: a subdirectory is dropped here, not descended into.
            // Entries are not filtered by extension, so whatever else lies in the directory is
            // compiled too.
            if (!is_directory(path)) inputs.push_back(path);
        }
    }
    return inputs;
}

// The extension is compared ignoring case, so "a.baf" and "A.BAF" both match. run_compile treats
// every file that fails this test as a D file.
bool is_baf(const std::string& file) {
    return ascii_upper(split_ext(file).second) == "BAF";
}

// Compiles a BAF file into override/<name>.bcs. Unlike the command line's compilation, the
// script is written with backup: it belongs to the component and must go again on uninstall.
void compile_baf_to_override(resources::GameContext& game, const std::string& file) {
    try {
        scripts::ScriptGame script_game = scripts::script_game_of(game);
        scripts::BcsScript script =
            parse_file(file, "parsing .baf files", [&](const std::shared_ptr<LexerBuffer>& b) {
                return scripts::parse_baf_script(script_game, b);
            });
        // The whole script is built in memory before the output is opened, so a failure in parsing
        // or in save_bcs leaves the file in override untouched.
        std::string bytes;
        scripts::ScriptOutput output(bytes);
        scripts::save_bcs(game.has_subrace_ids, output, script);
        // Only the base name survives: "mymod/scripts/guard.baf" is written to
        // "override/guard.bcs". Two inputs with the same base name in different directories
        // therefore share one output, and the later one wins.
        Channel channel =
            open_for_writing("override/" + last_component(split_ext(file).first) + ".bcs", true);
        channel.write(bytes);
        channel.close();
    } catch (const Failure& failure) {
        // Logged here because this is where the file name is known; the rethrow keeps the original
        // failure for the caller. Exceptions of other types pass through without this line.
        log_and_print("ERROR: problem loading [%s]: %s\n", file.c_str(), failure.what());
        throw;
    }
}

// Pops the translation table it pushed, however the work ends.
struct TranslationScope {
    // The work starts from a copy of the current table, so strings loaded inside the scope add to
    // those already there and are gone after the pop.
    TranslationScope() { dialogue::push_translation_copy(); }
    ~TranslationScope() { dialogue::pop_translations(); }
    // A copied scope would pop a second time, removing a table that it never pushed.
    TranslationScope(const TranslationScope&) = delete;
    TranslationScope& operator=(const TranslationScope&) = delete;
};

// Uses the context's own queue when one is set. Otherwise the D compiler holds the game only while
// this one file is added, and it is withdrawn on both the normal and the failing path, so no
// reference to it stays behind.
void queue_d_file(InstallContext& ctx, const std::string& file) {
    if (ctx.queue_d_file) return ctx.queue_d_file(file);
    dialogue::hand_game_to_d_compiler(ctx.game);
    try {
        dialogue::add_d_file(file);
    } catch (...) {
        dialogue::withdraw_game_from_d_compiler();
        throw;
    }
    dialogue::withdraw_game_from_d_compiler();
}

// This hook is tested separately from the queueing one in queue_d_file; a context that replaces
// the queue must also replace this step, or its files are not in the batch compiled here.
void compile_d_files(InstallContext& ctx) {
    if (ctx.compile_d_files) return ctx.compile_d_files();
    dialogue::compile_d_batch(ctx.game, "override");
}

// Scripts are written one by one as the loop reaches them, while dialogues are only queued and
// then compiled together at the end. A failure part way leaves earlier scripts already written,
// for the component's rollback to remove.
void run_compile(InstallContext& ctx, const Tp2File& tp2, const A::Compile& compile) {
    log_and_print("Compiling %d dialogues/scripts ...\n", static_cast<int>(compile.files.size()));
    std::vector<std::string> inputs = compile_inputs(compile.files);
    bool has_d = false;
    // Tested on the expanded list, because a directory's name does not tell what it holds. A list
    // of scripts alone skips the dialogue batch.
    for (const std::string& f : inputs) has_d |= !is_baf(f);
    TranslationScope outer;
    for (const std::string& f : compile.using_files)
        dialogue::load_tra_file(with_language_directory(ctx, f));
    for (const std::string& f : inputs) {
        // One scope per input, so the AUTO_TRA strings of one file do not reach the next, while
        // the USING strings of the outer scope stay visible to all. For "mymod/d/guard.d",
        // directory "mymod/tra/%s" and language "english", the file loaded is
        // "mymod/tra/english/guard.TRA".
        TranslationScope inner;
        for (const Tp2Flag& flag : tp2.tp2_flags)
            if (const auto* tra = std::get_if<Tp2Flag::AutoTra>(&flag.node))
                dialogue::load_tra_file(with_language_directory(ctx, tra->directory) + "/" +
                                        last_component(split_ext(f).first) + ".TRA");
        if (is_baf(f))
            compile_baf_to_override(ctx.game, f);
        else
            queue_d_file(ctx, f);
    }
    log_and_print("Processing %d dialogues/scripts ...\n", static_cast<int>(compile.files.size()));
    // By now each inner scope has ended, so the batch runs with only the outer table on top.
    if (has_d) compile_d_files(ctx);
}

// Holds references only and lives for a single visit, so it must not be stored beyond the call in
// run_action.
struct Dispatch {
    InstallContext& ctx;
    const Tp2File& tp2;
    const Tp2Action& action;

    std::string text(const StringSource& s) const { return dialogue::string_text(ctx.game, s); }
    // The game-table, script and talk-table actions; their nested COPY comes back through here.
    void game_text() const {
        TextActionContext text_ctx;
        if (ctx.chosen_language) text_ctx.language_directory = ctx.chosen_language->directory;
        text_ctx.auto_tra_directories = auto_tra_directories(tp2);
        // Capturing this is sound only because text_ctx is used up by the call below and does not
        // outlive this Dispatch.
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

    void operator()(const A::Compile& a) const { run_compile(ctx, tp2, a); }

    void operator()(const A::Print& a) const {
        // The string source is resolved first and substituted second, so variables inside a
        // looked-up string are replaced too.
        log_and_print("\n%s\n", tp2_substitute(text(a.message)).c_str());
    }
    void operator()(const A::ActionIf& a) const {
        // Evaluated once, before the branch runs, so nothing the inner actions change can switch
        // branches. An inner failure ends the branch at that action.
        bool holds = eval_predicate(ctx.game, a.predicate);
        log_or_print("IF evaluates to %s\n", holds ? "true" : "false");
        for (const Tp2Action& inner : holds ? a.then_actions : a.else_actions)
            run_action(ctx, tp2, inner);
    }

    void operator()(const A::Mkdir& a) const {
        log_and_print("Creating %d directories\n", static_cast<int>(a.directories.size()));
        // An existing directory is what was asked for; other failures show at the first write.
        for (const std::string& d : a.directories) platform::make_directory(d, 0777);
    }
    void operator()(const A::RequireFile& a) const {
        log_and_print("Checking for required files ...\n");
        int64_t size = file_size(a.file);
        // An empty file counts as missing: a size of 0 fails the requirement just as an absent
        // file does.
        if (size > 0) {
            log_or_print("[%s] %d bytes", a.file.c_str(), static_cast<int>(size));
            return;
        }
        log_and_print("[%s] not found\n", a.file.c_str());
        log_and_print("\n%s\n", text(a.message).c_str());
        throw Failure(a.file);
    }
    void operator()(const A::ForbidFile& a) const {
        log_and_print("Checking for forbidden files ...\n");
        int64_t size = file_size(a.file);
        // The mirror of REQUIRE_FILE's test: a file of 0 bytes passes as absent, one of 1 byte is
        // forbidden.
        if (size <= 0) {
            log_or_print("[%s] not found (as desired)\n", a.file.c_str());
            return;
        }
        log_and_print("[%s] found: %d bytes\n", a.file.c_str(), static_cast<int>(size));
        log_and_print("\n%s\n", text(a.message).c_str());
        throw Failure(a.file);
    }
    void operator()(const A::Fail& a) const {
        std::string message = text(a.message);
        log_and_print("FAILURE:\n%s\n", message.c_str());
        throw Failure(message);
    }
    void operator()(const A::AtExit& a) const { queue_exit_command(a.command); }
    void operator()(const A::AtInteractiveExit& a) const {
        // In a run that is not interactive the command is dropped silently.
        if (ctx.interactive) queue_exit_command(a.command);
    }
    // Run by the uninstallation, not now.
    void operator()(const A::AtUninstall&) const {}
    void operator()(const A::AtInteractiveUninstall&) const {}
    void operator()(const A::Uninstall& a) const {
        // A component that is not installed already meets the request, so this succeeds without
        // touching anything.
        if (!is_installed(a.tp2_file, a.component_number)) {
            log_or_print("%s component #%d not present, good.\n", a.tp2_file.c_str(),
                         a.component_number);
            return;
        }
        // The uninstallation reports trouble by its result; turning that into a Failure stops the
        // current component too.
        if (!uninstall_component(parser_of(ctx), a.tp2_file, a.component_number, false))
            throw Failure(format("unable to uninstall %s component #%d", a.tp2_file.c_str(),
                                 a.component_number));
    }
};

}  // namespace

// The single entry for running an action, and a recursive one: the branches of an IF and the COPY
// nested in a text action come back here with the same context and TP2 file. There is no result to
// check, since errors leave as exceptions.
void run_action(InstallContext& ctx, const Tp2File& tp2, const Tp2Action& action) {
    std::visit(Dispatch{ctx, tp2, action}, action.node);
}

}  // namespace mirel::installer
