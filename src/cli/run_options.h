// Everything the command line sets for one run, the option table that sets it, and the state the
// driver keeps for the run (text output, output directory, the pause).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/command_line.h"
#include "resources/game_context.h"

namespace mirel {

// Lists marked "newest first" get each occurrence at the front, so they are processed in the
// reverse of the command line's order; the other lists keep the command line's order.
struct RunOptions {
    // General input
    std::deque<std::string> game_dirs;  // candidate game directories; --game puts X in front
    bool nogame = false;
    std::vector<std::string> search_dirs;
    std::optional<std::string> tlkin;
    std::optional<std::string> ftlkin;
    std::optional<std::string> use_lang;  // an enhanced edition's language folder
    std::vector<std::string> tlkmerge;
    bool yes = false;
    bool uninstall = false;

    // General output (--out is DriverState::output_directory; --backup acts at once)
    std::optional<std::string> tlkout;
    std::optional<std::string> ftlkout;
    // Setup mode: the four talk-table paths above stand for the game's own tables.
    bool game_tables = false;

    // D
    std::vector<std::string> transin;  // --transin, then TRA file arguments
    bool testtrans = false;
    bool header = true;          // cleared by --noheader
    bool from_comments = true;   // cleared by --nofrom
    bool comments = true;        // cleared by --nocom
    bool text_comments = false;  // --text
    std::vector<std::string> dout;
    std::optional<std::string> traify;
    int traify_start = 0;  // --traify#
    int extract_kits = 0;
    std::optional<std::string> forceify;
    bool transref = false;
    bool trans = false;

    // TLK strings
    bool traify_tlk = false;
    std::deque<std::string> make_tlk;  // newest first
    std::deque<int> strings;           // --string, newest first
    std::deque<std::string> strfind;   // newest first
    std::deque<std::string> strapp;    // newest first

    // BIFF (--textout and --textapp act at once)
    bool list_biffs = false;
    bool list_files = false;
    std::deque<std::string> biffs;       // --biff, upper-cased, newest first
    std::deque<std::string> biff_types;  // --biff-type, newest first
    std::deque<std::string> biff_strs;   // --biff-str, newest first
    std::optional<int> biff_name_offset;
    std::deque<std::string> biff_get;  // --biff-get and --biff-get-rest, newest first
    std::optional<std::string> make_biff;

    // ARE/ITM/SPL/CRE
    std::deque<std::string> automate;  // newest first
    int automate_min = 62169;
    std::deque<std::string> list_eff;  // --list-eff newest first; EFF/ITM/SPL arguments at the end

    // Comparisons
    std::optional<std::string> cmp_from, cmp_to;
    std::optional<std::string> dcmp_from, dcmp_to;
    std::optional<std::string> tcmp_from, tcmp_to;
    std::optional<std::string> bcmp_from, bcmp_to;
    std::optional<std::string> bcmp_orig, bcmp_patch;
    std::optional<std::string> tlkcmp_from, tlkcmp_to;
    std::optional<int> min;
    std::optional<int> max;

    // Log (--log and --autolog act at once)
    bool debug_assign = false;

    // File arguments
    std::vector<std::string> baf_files;
    std::vector<std::string> bcs_files;
    std::deque<std::string> d_files;                            // newest first
    std::deque<std::pair<std::string, std::string>> dlg_files;  // (NAME, "DLG"), newest first
    std::vector<std::string> tp2_files;

    void reset() { *this = RunOptions(); }
};

// The talk tables of setup mode: the game's own.
inline constexpr const char* kSetupMainTable = "dialog.tlk";
inline constexpr const char* kSetupFemaleTable = "dialogf.tlk";

struct DriverState {
    RunOptions options;
    bool pause_at_end = false;
    Channel text_output = Channel::standard_output();
    std::string output_directory = ".";
    std::optional<resources::GameContext> game;    // made by the first step
    // The game of the run; fails before the first step has made it.
    resources::GameContext& loaded_game();
    void reset();
};
DriverState& driver_state();

// The line above the option list.
std::string usage_header();

// The option table in usage order; its functions fill `state` and act at once where stated.
std::vector<command_line::OptionEntry> option_table(DriverState& state);

// The upper-cased text after the last "." of a file argument ("" without a ".").
std::string argument_extension(const std::string& argument);

// Files a non-option argument by its extension; false for an unknown extension.
bool file_argument(RunOptions& options, const std::string& argument);

// Reads args (argument zero first) into `state`. An unknown file argument prints its message and
// the usage and ends the program with code 1; reader errors end it with code 2 (ExitRequest).
void read_command_line(const std::vector<std::string>& args, DriverState& state);

}  // namespace mirel
