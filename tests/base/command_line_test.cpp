/*
 * Feeds argument lists to the command line reader and checks the options that come out, the state
 * set on the way and the exit codes of refused input. Arguments pass through read(), which fills
 * the shared driver state and hands back a copy of its options. Since that state outlives a read,
 * a test that reads more than once resets the program state in between.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "base/failure.h"
#include "base/files.h"
#include "cli/run_options.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

using Strings = std::deque<std::string>;

// Puts a program name in front, as in argv, so callers list only the real arguments. What is not
// part of RunOptions, such as the output directory, has to be looked up in driver_state()
// afterwards.
RunOptions read(std::vector<std::string> args) {
    args.insert(args.begin(), "mirel");
    DriverState& s = driver_state();
    read_command_line(args, s);
    return s.options;
}

TEST(CommandLine, ListsKeepTheirOrder) {
    testing::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::function<void(const RunOptions&)> check;
    };
    // Some lists grow at the front and some at the back, and the expected orders pin down which:
    // strings 5 then 7 give {7, 5}, while search directories A then B stay {A, B}.
    const Case cases[] = {
        {{"--string", "5", "--string", "7"},
         [](const RunOptions& o) {
             EXPECT_EQ(o.strings, (std::deque<int>{7, 5}));
         }},
        {{"--biff-get", "X", "--biff-get-rest", "A", "B", "--nogame"},
         [](const RunOptions& o) {
             // The rest option takes everything after it as values, even what looks like an
             // option, so --nogame lands in the list and the flag stays off.
             EXPECT_EQ(o.biff_get, (Strings{"--nogame", "B", "A", "X"}));
             EXPECT_FALSE(o.nogame);
         }},
        {{"--biff", "ar0602.bif", "--biff", "Data\\x.bif"},
         [](const RunOptions& o) {
             EXPECT_EQ(o.biffs, (Strings{"DATA\\X.BIF", "AR0602.BIF"}));
         }},
        {{"--game", "A", "--game", "B"},
         [](const RunOptions& o) {
             EXPECT_EQ(o.game_dirs, (Strings{"B", "A"}));
         }},
        {{"--search", "A", "--search", "B", "--dout", "x.d", "--dout", "y.d"},
         [](const RunOptions& o) {
             EXPECT_EQ(o.search_dirs, (std::vector<std::string>{"A", "B"}));
             EXPECT_EQ(o.dout, (std::vector<std::string>{"x.d", "y.d"}));
         }},
        {{"one.tra", "--transin", "two.tra", "three.TRA"},
         [](const RunOptions& o) {
             EXPECT_EQ(o.transin, (std::vector<std::string>{"one.tra", "two.tra", "three.TRA"}));
         }},
        {{"a.itm", "--list-eff", "X", "--list-eff", "Y", "b.spl"},
         [](const RunOptions& o) {
             // Both ends are used here: option values go to the front and bare file arguments to
             // the back, so a.itm, X, Y, b.spl ends as Y, X, a.itm, b.spl.
             EXPECT_EQ(o.list_eff, (Strings{"Y", "X", "a.itm", "b.spl"}));
         }},
        {{"a.d", "b.D", "--strfind", "p", "--strfind", "q"},
         [](const RunOptions& o) {
             EXPECT_EQ(o.d_files, (Strings{"b.D", "a.d"}));
             EXPECT_EQ(o.strfind, (Strings{"q", "p"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // Without this the lists of the case before would still be in the driver state and add to
        // this one's.
        testing::reset_program_state();
        c.check(read(c.args));
    }
}

TEST(CommandLine, FileArgumentsAreFiledByExtensionIgnoringCase) {
    testing::TempDir dir;
    RunOptions o = read({"foo.baf", "FOO.BAF", "x.bcs", "y.bs", "sub/Talk.dlg", "other.DLG", "m.tp",
                         "m.TP2", "game.tlk"});
    EXPECT_EQ(o.baf_files, (std::vector<std::string>{"foo.baf", "FOO.BAF"}));
    EXPECT_EQ(o.bcs_files, (std::vector<std::string>{"x.bcs", "y.bs"}));
    using Pair = std::pair<std::string, std::string>;
    // Dialogue names are split into base and extension, both upper-cased, and the latest comes
    // first; the other file lists here keep the spelling and order given.
    EXPECT_EQ(o.dlg_files, (std::deque<Pair>{{"OTHER", "DLG"}, {"SUB/TALK", "DLG"}}));
    EXPECT_EQ(o.tp2_files, (std::vector<std::string>{"m.tp", "m.TP2"}));
    EXPECT_EQ(o.tlkin, "game.tlk");
}

TEST(CommandLine, FlagsIntegersAndDefaults) {
    testing::TempDir dir;
    RunOptions defaults = read({});
    EXPECT_EQ(defaults.automate_min, 62169);
    EXPECT_TRUE(defaults.header && defaults.from_comments && defaults.comments);
    EXPECT_FALSE(defaults.min || defaults.max || defaults.tlkout);

    testing::reset_program_state();
    RunOptions o = read({"--noheader", "--nocom", "--traify#", "0x10", "--min", "-3", "--max",
                         "1_000", "--tlkout", "a.tlk", "--tlkout", "b.tlk", "--automate-min", "7"});
    EXPECT_FALSE(o.header);
    EXPECT_FALSE(o.comments);
    EXPECT_TRUE(o.from_comments);
    // Integer values may carry a base prefix or underscores, and a value starting with a minus
    // sign is not mistaken for an option.
    EXPECT_EQ(o.traify_start, 16);
    EXPECT_EQ(o.min, -3);
    EXPECT_EQ(o.max, 1000);
    // A repeated single-value option keeps its last value.
    EXPECT_EQ(o.tlkout, "b.tlk");
    EXPECT_EQ(o.automate_min, 7);
}

TEST(CommandLine, OutputOptionsActWhileReading) {
    testing::TempDir dir;
    read({"--out", "outdir", "--textout", "listing.txt", "--backup", "bk"});
    EXPECT_EQ(driver_state().output_directory, "outdir");
    EXPECT_EQ(backup_state().backup_dir, "bk");
    // A backup directory given on the command line keeps copies only, with no uninstall list.
    EXPECT_FALSE(backup_state().uninstall_list);
    driver_state().text_output.write("a\n");
    // Closing comes first so that the bytes are in the file when it is read back; the listing is
    // in text mode, hence CR LF.
    driver_state().text_output.close();
    EXPECT_EQ(dir.read("listing.txt"), "a\r\n");
}

TEST(CommandLine, ReaderErrorsEndTheProgram) {
    testing::TempDir dir;
    command_line::command_line_state().term = "xterm";
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // Code 2 stands for a bad option, a missing or malformed value or an output that cannot be
    // opened, 0 for help, and 1 for a bare argument whose extension is not known, the empty one
    // included.
    for (const Case& c : {Case{{"--bogus"}, 2}, Case{{"--string"}, 2}, Case{{"--string", "x"}, 2},
                          Case{{"--help"}, 0}, Case{{"-help"}, 0}, Case{{"foo"}, 1}, Case{{""}, 1},
                          Case{{"--textout", "no/such/dir/x"}, 2}}) {
        SCOPED_TRACE(c.args[0]);
        testing::reset_program_state();
        command_line::command_line_state().term = "xterm";
        try {
            read(c.args);
            ADD_FAILURE() << "no exit";
        } catch (const ExitRequest& exit) {
            EXPECT_EQ(exit.code(), c.code);
        }
    }
}

}  // namespace
}  // namespace mirel
