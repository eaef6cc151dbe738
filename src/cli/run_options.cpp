/*
 * Turns the command line into a filled DriverState. read_command_line builds the option table over
 * the given state and hands it to command_line::parse, with a handler that sorts the other
 * arguments by extension through file_argument. Many table entries only store a value for a later
 * step, but those for text output, backup directory and logs act while the arguments are being
 * read. The table's functions hold references into the state, so the state must outlive the table.
 */
#include "cli/run_options.h"

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"

namespace mirel {

namespace {

// The instance that driver_state hands out by reference, so its callers share one set of options,
// one text output and one game. The other functions work on the state they are given.
DriverState state;

constexpr const char* nickname = "quil's happy-rom";

using command_line::Action;
using command_line::ClearFlag;
using command_line::IntegerValue;
using command_line::OptionEntry;
using command_line::RestArguments;
using command_line::SetFlag;
using command_line::TextValue;

// The field is captured by reference and must outlive the table. An option given twice keeps its
// last value.
TextValue set_text(std::optional<std::string>& field) {
    return TextValue{[&field](const std::string& x) { field = x; }};
}
TextValue append_text(std::vector<std::string>& list) {
    return TextValue{[&list](const std::string& x) { list.push_back(x); }};
}
// Each occurrence goes in front of the earlier ones: --strfind a --strfind b leaves b, a, which is
// the order a walk from the front sees.
TextValue prepend_text(std::deque<std::string>& list) {
    return TextValue{[&list](const std::string& x) { list.push_front(x); }};
}
// An absent option leaves the field's default in place, so it looks the same as one given with the
// default value.
IntegerValue set_integer(int& field) {
    return IntegerValue{[&field](int x) { field = x; }};
}
// Here an absent option stays distinct from one given as 0, so --min 0 sets a limit and no --min
// leaves the field empty.
IntegerValue set_optional_integer(std::optional<int>& field) {
    return IntegerValue{[&field](int x) { field = x; }};
}
// A heading of the usage text: an entry with no name that does nothing.
OptionEntry heading(const char* text) {
    // The empty name is the mark: documented_options takes such an entry as a section title and
    // lists no option for it.
    return OptionEntry{"", Action{[] {}}, text};
}

// Makes the file the text output; a file that cannot be opened is a bad argument.
void open_text_output(DriverState& s, const std::string& name, platform::OpenMode mode) {
    std::string error;
    std::FILE* f = platform::open_file(name, mode, &error);
    // Thrown before text_output is touched, so a failed open leaves the earlier output in place.
    if (!f) throw command_line::BadArgument("unable to open [" + name + "]: " + error);
    s.text_output = Channel(f, true, name);
}

}  // namespace

// Assigning a fresh object brings back the member defaults, such as standard output and directory
// ".". The object keeps its address, so a table built over it stays usable, but the game is
// destroyed and references from loaded_game dangle.
void DriverState::reset() {
    *this = DriverState();
}

// Makes a step that runs too early fail with a message instead of reading an empty optional. The
// reference points into this state and lasts only until the game is replaced or reset.
resources::GameContext& DriverState::loaded_game() {
    if (!game) throw Failure("no game context");
    return *game;
}

DriverState& driver_state() {
    return state;
}

// The text must end with the title of the table's first section, because documented_options reads
// its last line as the heading for --game and the entries after it.
std::string usage_header() {
    return format("\t\tMirel (version %s: \"%s\")", kVersion, nickname) +
           "\n\nusage: Mirel [options] BAF,BCS,D,DLG,TRA,TP,TP2-files\n\nGeneral Input Options:\n";
}

// In a help text the part before the first tab is the placeholder. Up to the BIFF options, a
// section's last entry carries the next section's title after a blank line, so that tail must stay
// on the last entry when entries are added or moved. Later sections start with a heading entry
// instead.
std::vector<OptionEntry> option_table(DriverState& s) {
    // The lambdas that capture o refer to s.options itself, so they stay valid after this function
    // returns for as long as s exists.
    RunOptions& o = s.options;
    return {
        // General input
        {"--game", TextValue{[&o](const std::string& x) { o.game_dirs.push_front(x); }},
         "X\tset main game directory to X"},
        {"--nogame", SetFlag{&o.nogame}, "\tdo not load any default game files"},
        {"--search", append_text(o.search_dirs), "X\tlook in X for input files (cumulative)"},
        {"--tlkin", set_text(o.tlkin), "X\tuse X as DIALOG.TLK"},
        {"--ftlkin", set_text(o.ftlkin), "X\tuse X as DIALOGF.TLK"},
        {"--use-lang", set_text(o.use_lang), "X\tuse the talk tables of game language X (lang/X)"},
        {"--tlkmerge", append_text(o.tlkmerge), "X\tmerge X into loaded DIALOG.TLK"},
        {"--yes", SetFlag{&o.yes}, "\tanswer all TP2 questions with 'Yes'"},
        {"--uninstall", SetFlag{&o.uninstall},
         "\tanswer all TP2 questions with 'Uninstall'\n\nGeneral Output Options:\n"},

        // General output
        {"--out", TextValue{[&s](const std::string& x) { s.output_directory = x; }},
         "X\temit all output files in directory X"},
        {"--backup", TextValue{[](const std::string& x) { set_plain_backup_dir(x); }},
         "X\tbackup files to directory X before overwriting"},
        {"--tlkout", set_text(o.tlkout), "X\temit X as new DIALOG.TLK"},
        {"--ftlkout", set_text(o.ftlkout), "X\temit X as new DIALOGF.TLK\n\nD Options:\n"},

        // D
        {"--transin", append_text(o.transin), "X\tuse translation file X (cumulative)"},
        {"--testtrans", SetFlag{&o.testtrans}, "\ttest all translations files"},
        {"--noheader", ClearFlag{&o.header}, "\tdo not emit .D header comments"},
        {"--nofrom", ClearFlag{&o.from_comments}, "\tdo not emit .D \"// from:\" comments"},
        {"--nocom", ClearFlag{&o.comments}, "\tdo not emit ANY .D / .BAF comments"},
        {"--text", SetFlag{&o.text_comments}, "\temit string text with refs in comments"},
        {"--dout", append_text(o.dout), "X\tname of output .D file to emit (cumulative)"},
        {"--traify", set_text(o.traify), "X\tconvert .D file X to use TRAs (use with --dout)"},
        {"--traify#", set_integer(o.traify_start), "X\tstart --traify .TRA file at @X"},
        {"--extract-kits", set_integer(o.extract_kits), "X\textract all kits starting with kit #X"},
        {"--forceify", set_text(o.forceify),
         "X\tconvert .D file X to use forced strrefs (use with --dout)"},
        {"--transref", SetFlag{&o.transref}, "\temit string reference numbers in TRA files"},
        {"--trans", SetFlag{&o.trans}, "\temit coupled .D and .TRA files\n\nTLK String Options:\n"},

        // TLK strings
        {"--traify-tlk", SetFlag{&o.traify_tlk},
         "\temit a .TRA file for the given .TLK file (see --textout, --min, --strfind)"},
        {"--make-tlk", prepend_text(o.make_tlk),
         "X\tmake a .TLK file from .TRA file X (cumulative, see --tlkout)"},
        {"--string", IntegerValue{[&o](int x) { o.strings.push_front(x); }},
         "X\tdisplay string reference #X (cumulative)"},
        {"--strfind", prepend_text(o.strfind),
         "X\tdisplay strings that contain X (cumulative, regexp allowed)"},
        {"--strapp", prepend_text(o.strapp),
         "X\tappend string X to DIALOG.TLK (cumulative)\n\nBIFF Options:\n"},

        // BIFF
        {"--textout", TextValue{[&s](const std::string& x) {
             // Opens the file while the arguments are being read, so a name that cannot be opened
             // shows up as a bad argument and not in a later step.
             open_text_output(s, x, platform::OpenMode::Write);
         }},
         "X\tput text output in file X"},
        {"--textapp", TextValue{[&s](const std::string& x) {
             open_text_output(s, x, platform::OpenMode::Append);
         }},
         "X\tappend text output to end of file X"},
        {"--list-biffs", SetFlag{&o.list_biffs}, "\tenumerate all BIFF files in CHITIN.KEY"},
        {"--list-files", SetFlag{&o.list_files}, "\tenumerate all resource files in CHITIN.KEY"},
        {"--biff", TextValue{[&o](const std::string& x) { o.biffs.push_front(ascii_upper(x)); }},
         "X\tenumerate contents of BIFF file X (cumulative)"},
        {"--biff-type", prepend_text(o.biff_types),
         "X\texamine all BIFF resources of extension X ... (cumulative)"},
        {"--biff-str", prepend_text(o.biff_strs),
         "X\t... and list those containing X (cumulative, regexp allowed)"},
        {"--biff-name", set_optional_integer(o.biff_name_offset),
         "X\tassume matching items have a strref name at offset X"},
        {"--biff-get", prepend_text(o.biff_get),
         "X\textract resource X from game BIFFs (cumulative, regexp allowed)"},
        {"--biff-get-rest", RestArguments{[&o](const std::string& x) { o.biff_get.push_front(x); }},
         "X, Y, ...\textract resources X, Y, ... from game BIFFs (regexp allowed)"},
        {"--make-biff", set_text(o.make_biff),
         "X\tmake data\\X.bif from all files in folder X, update CHITIN.KEY"},

        heading("\nARE/ITM/SPL/CRE Options:\n"),
        {"--automate", prepend_text(o.automate),
         "X\tautomatically make a TP2 file for ARE/ITM/SPL/CRE files in X"},
        {"--automate-min", set_integer(o.automate_min),
         "X\tminimum strref # for --automate (default is SoA)"},
        {"--list-eff", prepend_text(o.list_eff), "X\tlist effects in resource X"},

        heading("\nComparison Options:\n"),
        {"--cmp-from", set_text(o.cmp_from), "X\temit WRITE_BYTEs to turn this file ..."},
        {"--cmp-to", set_text(o.cmp_to), "X\t... into this one"},
        {"--dcmp-from", set_text(o.dcmp_from), "X\temit REPLACEs to turn this DLG file ..."},
        {"--dcmp-to", set_text(o.dcmp_to), "X\t... into this one"},
        {"--tcmp-from", set_text(o.tcmp_from),
         "X\tcompare this TRA file (or directory of TRA files)..."},
        {"--tcmp-to", set_text(o.tcmp_to), "X\t... with this one (or this directory)"},
        {"--bcmp-from", set_text(o.bcmp_from), "X\temit APPLY_BCS_PATCH to turn this BCS file..."},
        {"--bcmp-to", set_text(o.bcmp_to), "X\t... into this one"},
        {"--bcmp-orig", set_text(o.bcmp_orig), "X\toriginal file to apply ..."},
        {"--bcmp-patch", set_text(o.bcmp_patch), "X\t... this patch to"},
        {"--tlkcmp-from", set_text(o.tlkcmp_from),
         "X\temit STRING_SETs to convert this TLK file ..."},
        {"--tlkcmp-to", set_text(o.tlkcmp_to), "X\t... into this one"},
        {"--min", set_optional_integer(o.min), "X\tlower range for some commands (like --tlkcmp)"},
        {"--max", set_optional_integer(o.max), "X\tupper range for some commands (like --string)"},

        heading("\nLog Options:\n"),
        {"--log", TextValue{[](const std::string& x) { open_log(x); }},
         "X\tlog output and details to X"},
        {"--autolog", Action{[] { open_log("MSETUP.DEBUG"); }},
         "\tlog output and details to MSETUP.DEBUG"},
        {"--debug-assign", SetFlag{&o.debug_assign},
         "\tPrint out all values assigned to TP2 variables"},

        heading("\nHelp Options:\n"),
    };
}

// Upper-casing makes the match ignore letter case. Only the last dot counts: "a.b.tp2" gives
// "TP2". Directories are not split off first, so "../notes" gives "/NOTES", which file_argument
// does not know.
std::string argument_extension(const std::string& argument) {
    std::string upper = ascii_upper(argument);
    size_t dot = upper.rfind('.');
    return dot == std::string::npos ? std::string() : upper.substr(dot + 1);
}

// Compares the whole extension, so "x.dlg" is not taken for a D source. It only records the
// argument and neither opens the file nor checks that it exists.
bool file_argument(RunOptions& o, const std::string& argument) {
    std::string ext = argument_extension(argument);
    if (ext == "BAF") {
        o.baf_files.push_back(argument);
    } else if (ext == "BCS" || ext == "BS") {
        o.bcs_files.push_back(argument);
    } else if (ext == "D") {
        // Goes in front, so x.d y.d leaves y.d, x.d, while BAF and BCS files are added at the
        // back.
        o.d_files.push_front(argument);
    } else if (ext == "DLG") {
        // The dialogue is a game resource named like the file, not the file itself.
        o.dlg_files.emplace_front(ascii_upper(split_ext(argument).first), "DLG");
    } else if (ext == "EFF" || ext == "ITM" || ext == "SPL") {
        // Shares the list with --list-eff but joins at the back: --list-eff A x.itm --list-eff B
        // gives B, A, x.itm.
        o.list_eff.push_back(argument);
    } else if (ext == "TLK") {
        // The same field as --tlkin, so whichever is read last wins.
        o.tlkin = argument;
    } else if (ext == "TP" || ext == "TP2") {
        o.tp2_files.push_back(argument);
    } else if (ext == "TRA") {
        o.transin.push_back(argument);
    } else {
        // Nothing has been recorded at this point; the caller decides how to react.
        return false;
    }
    return true;
}

void read_command_line(const std::vector<std::string>& args, DriverState& s) {
    // Built over s, so parsing fills s directly and there is no result to copy back. The handler
    // below also needs the table to print the usage.
    std::vector<OptionEntry> table = option_table(s);
    std::string header = usage_header();
    command_line::parse(
        args, table,
        [&](const std::string& argument) {
            if (file_argument(s.options, argument)) return;
            log_and_print("Unknown argument: [%s]\n\n", argument.c_str());
            command_line::usage(table, header);
            // The exception unwinds to whoever handles ExitRequest instead of ending the process
            // here. Its code is the status 1 that manual_page documents for a file of an unknown
            // kind, so the two must change together.
            throw ExitRequest(1);
        },
        header);
}

}  // namespace mirel
