/*
 * Takes the program from its arguments to its exit code. run_program keeps the arguments in the
 * shared output state and calls run, which may go through setup mode, reads the options into the
 * one DriverState and then walks run_order, calling the steps whose present test accepts that
 * state. Steps hand results to later ones through the DriverState and the modules' own state, so
 * their order matters. A failing step ends the walk but still leads to end_run, whereas an
 * ExitRequest skips end_run and goes straight to closing the outputs.
 */
#include "cli/driver.h"

#include <cstdio>
#include <optional>

#include "dialogue/dlg_decompile.h"
#include "dialogue/dlg_file.h"
#include "base/command_line.h"
#include "cli/compare_steps.h"
#include "cli/dialogue_steps.h"
#include "base/exit_commands.h"
#include "base/failure.h"
#include "base/files.h"
#include "cli/game_steps.h"
#include "cli/kit_steps.h"
#include "base/output.h"
#include "base/platform_faults.h"
#include "base/platform.h"
#include "base/text.h"
#include "cli/tool_steps.h"
#include "cli/traify_steps.h"
#include "installer/run/completion.h"
#include "installer/run/install_log.h"
#include "installer/run/install_run.h"
#include "installer/run/kept_tp2.h"
#include "installer/language/tp2_parser.h"
#include "installer/language/tp2_variables.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_print.h"
#include "base/stats.h"
#include "tools/self_update.h"

namespace mirel {

namespace {

bool always(const DriverState&) {
    return true;
}

// A pair with only one option given counts as absent, so a step guarded by this test may
// dereference both options.
bool both(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a.has_value() && b.has_value();
}

// Step 30. Missing or empty TP2 files are skipped without a message.
void install_tp2_files(DriverState& s) {
    // Set before anything can fail, so that end_run waits for ENTER after a failed installation
    // too and the message stays on screen.
    s.pause_at_end = true;
    installer::InstallRunState& run = installer::install_run_state();
    run.yes = s.options.yes;
    run.uninstall = s.options.uninstall;
    // What a stopped run was writing when it stopped; the files themselves are whole.
    remove_stale_replacement(installer::kInstallLogName);
    // Walks the two optional paths by address; a table without an output path has no replacement
    // to clean up.
    for (const auto* table : {&s.options.tlkout, &s.options.ftlkout})
        if (*table) remove_stale_replacement(**table);
    installer::load_log();
    // Each tree stays until the next TP2 file replaces it, so that the last one goes with the
    // process, as the loaded game does, instead of being freed node by node.
    static std::shared_ptr<const installer::Tp2File> tp2;
    for (const std::string& file : s.options.tp2_files) {
        if (file_size(file) <= 0) continue;
        // Lets go of the previous tree before the next file is parsed, so that this pointer never
        // holds on to an old tree while a new one is built.
        tp2.reset();
        try {
            tp2 = installer::parse_tp2_kept(file);
        } catch (const Failure& failure) {
            // Only parse failures get this message; a failure inside install_tp2 passes up as it
            // is. Rethrowing leaves the loop, so later TP2 files are not installed, and run stops
            // before step 31.
            log_and_print("ERROR: problem parsing TP file [%s]: %s\n", file.c_str(),
                          failure.what());
            throw;
        }
        // The context is built anew for each TP2 file, while the game behind it is the same for
        // all of them, so a later file meets the game as the earlier ones left it.
        installer::InstallContext context(*s.game);
        installer::install_tp2(context, file, *tp2);
    }
}

// Step 27. A script that cannot be compiled ends the run.
void compile_scripts(DriverState& s) {
    for (const std::string& file : s.options.baf_files)
        scripts::compile_baf_file(*s.game, file, s.output_directory);
}

// Step 32. A script that cannot be decompiled does not stop the others.
void decompile_scripts(DriverState& s) {
    for (const std::string& file : s.options.bcs_files)
        scripts::decompile_bcs_file(*s.game, file, s.output_directory);
}

// Step 22. Every dialogue is read first, then each is written as D (and TRA with --trans).
void decompile_dialogues(DriverState& s) {
    dialogue::decompile_dialogues(*s.game, s.options.dlg_files, s.options.dout, s.output_directory,
                                  output_state().arguments.at(0), s.options.trans);
}

// The settings of the modules that the command line switches for the whole run.
void configure_modules(const RunOptions& o) {
    // Has to run after read_command_line and before the first step: the values are assigned once,
    // and an option changed by a step would not reach the modules.
    scripts::baf_state().comments = o.comments;
    dialogue::dlg_format_state().from_comments = o.from_comments;
    dialogue::DecompileState& d = dialogue::dlg_decompile_state();
    d.comments = o.comments;
    d.text = o.text_comments;
    d.transref = o.transref;
    d.header = o.header;
    installer::variable_state().debug_assign = o.debug_assign;
}

// Step 29. A talk table that cannot be replaced stops the run before the installer changes
// anything.
void check_tlkout_writable(DriverState& s) {
    const std::string& name = *s.options.tlkout;
    // A folder of that name is checked too: it could never be written at the end of the run.
    if (file_size(name) <= 0 && !is_directory(name)) return;
    // Both failures thrown in this block are caught below just to print the advice, then rethrown,
    // so that end_run can still report the specific reason after it.
    try {
        if (!platform::is_writable(name)) throw Failure(name + " is not writeable");
        log_or_print("[%s] claims to be writeable.\n", name.c_str());
        auto st = platform::status(name);
        // A file whose status cannot be read is treated like one that is not regular.
        if (!st || !st->is_regular) throw Failure(name + " is a not a regular file");
        log_or_print("[%s] claims to be a regular file.\n", name.c_str());
    } catch (const Failure&) {
        log_and_print(
            "\nERROR: The file [%s] cannot be written to.\nPerhaps it is in use by another "
            "process (close ShadowKeeper, all Infinity\nEngine games and editors, etc.). It may "
            "also be naturally read-only: use\nWindows Explorer and right-click on the file to "
            "pull up its properties.\nMake sure that the \"read-only\" box is NOT checked. "
            "Please fix this\nproblem and try again.\n",
            name.c_str());
        throw;
    }
}

// run goes through this table from front to back and does not look at the numbers, so moving an
// entry changes the order whatever its number says. Each present test is evaluated just before its
// own step, not up front, so earlier steps can switch later ones on or off: step 5 empties
// strfind, which keeps step 14 from running, and strings queued by step 21 make step 34 run. The
// tests capture nothing because Step holds them as plain function pointers.
const std::vector<Step> run_order = {
    {1, "game context", always, make_game_context},
    {2, "automation", [](const DriverState& s) { return !s.options.automate.empty(); },
     automate_folders},
    {3, "forceify", forceify_requested, forceify_file},
    {4, "make talk table", [](const DriverState& s) { return !s.options.make_tlk.empty(); },
     make_talk_table},
    {5, "talk table to TRA", [](const DriverState& s) { return s.options.traify_tlk; },
     talk_table_to_tra},
    {6, "kit extraction", [](const DriverState& s) { return s.options.extract_kits > 0; },
     extract_game_kits},
    {7, "byte comparison",
     [](const DriverState& s) { return both(s.options.cmp_from, s.options.cmp_to); },
     compare_bytes_step},
    {8, "dialogue comparison",
     [](const DriverState& s) { return both(s.options.dcmp_from, s.options.dcmp_to); },
     compare_dialogues_step},
    {9, "script patch creation",
     [](const DriverState& s) { return both(s.options.bcmp_from, s.options.bcmp_to); },
     create_script_patch_step},
    {10, "script patch application",
     [](const DriverState& s) { return both(s.options.bcmp_orig, s.options.bcmp_patch); },
     apply_script_patch_step},
    {11, "talk table comparison",
     [](const DriverState& s) { return both(s.options.tlkcmp_from, s.options.tlkcmp_to); },
     compare_talk_tables_step},
    {12, "translation comparison",
     [](const DriverState& s) { return both(s.options.tcmp_from, s.options.tcmp_to); },
     compare_translations_step},
    {13, "string display", [](const DriverState& s) { return !s.options.strings.empty(); },
     display_strings},
    {14, "string search", [](const DriverState& s) { return !s.options.strfind.empty(); },
     find_strings},
    {15, "BIFF list", [](const DriverState& s) { return s.options.list_biffs; }, list_biffs},
    {16, "resource list", [](const DriverState& s) { return s.options.list_files; }, list_files},
    {17, "BIFF contents", [](const DriverState& s) { return !s.options.biffs.empty(); },
     list_biff_contents},
    {18, "BIFF search",
     [](const DriverState& s) {
         // One of the two options is enough here, unlike the pairs above, so that search_biffs
         // gets the chance to warn that the other is missing.
         return !s.options.biff_types.empty() || !s.options.biff_strs.empty();
     },
     search_biffs},
    {19, "resource extraction", [](const DriverState& s) { return !s.options.biff_get.empty(); },
     extract_resources},
    {20, "BIFF building", [](const DriverState& s) { return s.options.make_biff.has_value(); },
     make_biff},
    {21, "appended strings", [](const DriverState& s) { return !s.options.strapp.empty(); },
     append_strings},
    {22, "DLG to D", [](const DriverState& s) { return !s.options.dlg_files.empty(); },
     decompile_dialogues},
    {23, "game for the dialogue compiler", always, hand_game_to_dialogue_compiler},
    {24, "translation files", [](const DriverState& s) { return !s.options.transin.empty(); },
     load_translations},
    {25, "translation test", [](const DriverState& s) { return s.options.testtrans; },
     test_translations},
    {26, "traify", traify_requested, traify_file},
    {27, "BAF to BCS", [](const DriverState& s) { return !s.options.baf_files.empty(); },
     compile_scripts},
    {28, "D to DLG", [](const DriverState& s) { return !s.options.d_files.empty(); },
     compile_d_files},
    {29, "talk table writability",
     [](const DriverState& s) { return s.options.tlkout.has_value(); }, check_tlkout_writable},
    {30, "TP2 installation", [](const DriverState& s) { return !s.options.tp2_files.empty(); },
     install_tp2_files},
    {31, "effect listing", [](const DriverState& s) { return !s.options.list_eff.empty(); },
     list_resource_effects},
    {32, "BCS to BAF", [](const DriverState& s) { return !s.options.bcs_files.empty(); },
     decompile_scripts},
    {33, "backup end", always, [](DriverState&) { clear_backup_dir(); }},
    {34, "new strings", has_strings_to_add, commit_strings},
    {35, "talk table merge", [](const DriverState& s) { return !s.options.tlkmerge.empty(); },
     merge_talk_tables},
    {36, "main talk table output", main_table_to_write, write_main_table},
    {37, "female talk table output", female_table_to_write, write_female_table},
    {38, "completion messages",
     [](const DriverState&) { return !installer::completion_state().messages.empty(); },
     [](DriverState&) { installer::print_completion_messages(); }},
};

// Wraps the text in single quotes, within which a POSIX shell takes every character literally. A
// single quote cannot stand inside them, so it closes the quoting, adds an escaped quote and opens
// it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Starts with one empty piece, so that there is a piece to append to and a text without dashes
// comes back whole. SETUP-MYMOD gives SETUP and MYMOD; neighbouring dashes give an empty piece
// between them.
std::vector<std::string> split_at_dashes(const std::string& text) {
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == '-')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

}  // namespace

void run_setup_mode(const std::vector<std::string>& args, DriverState& s) {
    const std::string base = program_base_name(args.at(0));
    RunOptions& o = s.options;
    // What is set from here on stays set when a later line throws: run then carries on with the
    // pause and the talk-table names already in place.
    s.pause_at_end = true;
    o.tlkout = kSetupMainTable;
    o.ftlkout = kSetupFemaleTable;
    o.tlkin = kSetupMainTable;
    o.ftlkin = kSetupFemaleTable;
    // make_game_context reads this flag together with the paths: a table counts as the setup
    // default only while its path still equals the setup constant, so a path replaced on the
    // command line loses that treatment.
    o.game_tables = true;
    open_log(base + ".DEBUG");
    tools::self_update(args[0]);

    // A TP2 file named among the arguments takes the place of the mod's own, so none is looked for
    // and no error is printed.
    for (const std::string& arg : args)
        if (argument_extension(arg) == "TP2") return;
    // The first file found that is not empty wins. For Setup-MyMod.exe the search goes through
    // SETUP-MYMOD.TP2, MYMOD.TP2, MYMOD/SETUP-MYMOD.TP2 and MYMOD/MYMOD.TP2.
    const std::string own_tp2 = base + ".TP2";
    if (file_size(own_tp2) > 0) {
        o.tp2_files.insert(o.tp2_files.begin(), own_tp2);
        return;
    }
    std::vector<std::string> pieces = split_at_dashes(base);
    // Only the text between the first and the second dash is used, so SETUP-MYMOD-BETA looks for
    // MYMOD.TP2. A name without a dash has no second piece, and the size test keeps it from being
    // read.
    if (pieces.size() >= 2 && file_size(pieces[1] + ".TP2") > 0) {
        o.tp2_files.insert(o.tp2_files.begin(), pieces[1] + ".TP2");
        return;
    }
    // Mods are shipped as a folder named after the mod beside the program, their TP2 inside it.
    if (pieces.size() >= 2) {
        for (const std::string& tp2 :
             {pieces[1] + "/" + base + ".TP2", pieces[1] + "/" + pieces[1] + ".TP2"}) {
            if (file_size(tp2) > 0) {
                o.tp2_files.insert(o.tp2_files.begin(), tp2);
                return;
            }
        }
    }
    // This is a message, not a failure: setup mode still counts as done, so run goes on to the
    // command line without asking for arguments.
    log_and_print(
        "\n\n** ERROR ** [%s] not found.\nMake sure that you have unpacked the archive correctly "
        "and\nthat you are not trying to run this file from inside an archive.",
        own_tp2.c_str());
}

namespace {

// Started without arguments (and not as a working setup copy): ask for them and run the
// program again with them.
[[noreturn]] void ask_for_arguments(const std::string& argument_zero, DriverState& s) {
    command_line::usage(option_table(s), usage_header());
    std::fflush(stdout);
    log_and_print("\nEnter arguments: ");
    std::optional<std::string> line = command_line::read_input_line();
    // End of input and an empty line both end the run with code 1.
    if (!line || line->empty()) throw ExitRequest(1);
    // Argument zero may be a bare name, so the path of the running executable is preferred. The
    // typed line follows unquoted, which leaves it to the shell to split it into arguments.
    std::string program = platform::executable_path();
    if (program.empty()) program = argument_zero;
    // The second run's exit code becomes this one's. Leaving by ExitRequest bypasses end_run, so
    // this process adds no pause or exit commands of its own.
    throw ExitRequest(platform::run_command(shell_quoted(program) + " " + *line));
}

// The error goes out while the log is still open, the pause keeps it readable, and the exit
// commands start only once the user has pressed ENTER.
void end_run(DriverState& s, const std::optional<std::string>& error) {
    if (error) log_and_print("\nERROR: %s\n", error->c_str());
    if (auto& log = output_state().log) {
        // A failure to write the timings is dropped, because the pause and the exit commands must
        // still follow.
        try {
            stats::report(*log, "\n\t\tMirel Timings\n");
            log->flush();
        } catch (const Failure&) {
        }
    }
    if (s.pause_at_end) {
        std::fputs("\nPress ENTER to exit.\n", stdout);
        std::fflush(stdout);
        command_line::read_input_line();
    }
    run_exit_commands();
}

// A failure to close the text output is dropped, so that the log is closed in either case.
void close_outputs(DriverState& s) {
    try {
        s.text_output.close();
    } catch (const Failure&) {
    }
    close_log();
}

int run(const std::vector<std::string>& args, DriverState& s) {
    log_and_print("[%s] Mirel version %s\n", args[0].c_str(), kVersion);

    // Stays false when setup mode throws. A run without arguments then asks for them, and one with
    // arguments carries on as usual.
    bool setup_ran = false;
    if (contains_ignoring_case(args[0], "SETUP")) {
        try {
            run_setup_mode(args, s);
            setup_ran = true;
        } catch (const ExitRequest&) {
            throw;
        } catch (const std::exception&) {
            // A failed setup mode is handled like a program that is not a setup copy.
        }
    }
    if (!setup_ran && args.size() == 1) ask_for_arguments(args[0], s);

    std::vector<std::string> registry = resources::registry_game_dirs();
    // Has to come before read_command_line, since assign would wipe out any folders already taken
    // from the command line.
    s.options.game_dirs.assign(registry.begin(), registry.end());
    read_command_line(args, s);
    configure_modules(s.options);

    std::optional<std::string> error;
    try {
        // The first failure leaves the loop, so the steps behind it do not run, including steps 34
        // to 37 that add the queued strings and write the talk tables.
        for (const Step& step : run_steps())
            if (step.present(s)) step.run(s);
    } catch (const ExitRequest&) {
        throw;
    } catch (const std::exception& failure) {
        // The text is copied because the exception is gone once this handler ends.
        error = failure.what();
    }
    end_run(s, error);
    return 0;
}

}  // namespace

// Only the last dot is cut at, so setup-mymod.v2.exe gives SETUP-MYMOD.V2; a name without a dot is
// returned whole.
std::string program_base_name(const std::string& argument_zero) {
    std::string name = ascii_upper(last_component(argument_zero));
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

const std::vector<Step>& run_steps() {
    return run_order;
}

int run_program(int argc, char** argv) {
    // Console input is read without a buffer, so that a program run again with the typed
    // arguments finds the rest of the input where this one stopped.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::vector<std::string> args(argv, argv + argc);
    // An argument count of zero is possible, and the code below reads args[0] without a check.
    if (args.empty()) args.emplace_back("mirel");
    output_state().arguments = args;
    command_line::command_line_state().reset();
    DriverState& s = driver_state();
    int code = 0;
    try {
        code = run(args, s);
    } catch (const ExitRequest& exit) {
        code = exit.code();
    }
    // Reached after a normal end and after an ExitRequest alike, so both ways out close the text
    // output and the log.
    close_outputs(s);
    platform::report_faults();
    return code;
}

}  // namespace mirel
