/*
 * Runs the whole program with various command lines and checks its exit status, standard output
 * and standard error. The version line goes to standard output and the usage text to standard
 * error. Help exits with 0, a bad option with 2, and an unknown file argument or an empty answer
 * to the prompt with 1. TERM decides whether the usage pauses for Enter, which matters because
 * those pauses read the same input as the argument prompt.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cli/cli.h"

namespace mirel::testing {
namespace {

constexpr const char* kVersionLine = "[mirel] Mirel version 133\n";
constexpr const char* kPrompt = "\n\t\tPress Enter For More Options\n";

TEST(Usage, HelpPrintsTheWholeListAndExitsZero) {
    TempDir dir;
    for (const char* help : {"-help", "--help"}) {
        SCOPED_TRACE(help);
        MirelResult r = run_in(dir, {help});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, kVersionLine);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        ASSERT_EQ(r.err.rfind(kUsageHeader, 0), 0u) << r.err;
        EXPECT_TRUE(r.err.ends_with(kUsageEnd)) << r.err;
        EXPECT_NE(r.err.find("  --nofrom \tdo not emit .D \"// from:\" comments\n"),
                  std::string::npos);
        EXPECT_NE(r.err.find("  --make-biff X\tmake data\\X.bif from all files in folder X, "
                             "update CHITIN.KEY\n   \nARE/ITM/SPL/CRE Options:\n\n"),
                  std::string::npos);
        // 66 entries of the table and the two help lines.
        EXPECT_EQ(count_of(r.err, "\n  "), 68);
        EXPECT_EQ(count_of(r.err, kPrompt), 0);
    }
}

TEST(Usage, PagesUnlessTermIsExactlyXterm) {
    TempDir dir;
    // "xterm-256color" shows that the whole value is compared, not just its beginning.
    for (const char* term : {"dumb", "xterm-256color", ""}) {
        SCOPED_TRACE(term);
        // The input is empty, so every pause meets end of input and the run must still finish with
        // 0.
        MirelResult r = run_in(dir, {"--help"}, "", term);
        EXPECT_EQ(r.exit_code, 0);
        // Before the 11th, 22nd, 33rd, 44th, 55th and 66th entry.
        EXPECT_EQ(count_of(r.err, kPrompt), 6);
        EXPECT_NE(r.err.find("  --out X\temit all output files in directory X\n" +
                             std::string(kPrompt) + "  --backup X\t"),
                  std::string::npos);
    }
}

TEST(CommandLineErrors, ExactLineThenUsage) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* line;
        int code;
    };
    // "99999999999" is all digits but does not fit in 32 bits, and it gets the same message as a
    // word.
    const Case cases[] = {
        {{"--bogus"}, "mirel: unknown option `--bogus'.\n", 2},
        {{"--nogame", "-"}, "mirel: unknown option `-'.\n", 2},
        {{"--string"}, "mirel: option `--string' needs an argument.\n", 2},
        {{"--string", "seven"},
         "mirel: wrong argument `seven'; option `--string' expects an integer.\n",
         2},
        {{"--min", "99999999999"},
         "mirel: wrong argument `99999999999'; option `--min' expects an integer.\n",
         2},
        {{"--textout", "no/such/dir/out.txt"},
         "mirel: unable to open [no/such/dir/out.txt]: No such file or directory.\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MirelResult r = run_in(dir, c.args);
        EXPECT_EQ(r.exit_code, c.code);
        EXPECT_EQ(r.out, kVersionLine);
        // The expected tail is cut from the actual output, so only the error line and the usage
        // header are really compared. std::min keeps the position within the string, since substr
        // throws beyond the end; a short output then fails as an ordinary mismatch.
        EXPECT_EQ(r.err, c.line + std::string(kUsageHeader) +
                             r.err.substr(std::min(
                                 r.err.size(), std::strlen(c.line) + std::strlen(kUsageHeader))));
    }
}

TEST(CommandLineErrors, UnknownFileArgumentExitsOne) {
    TempDir dir;
    for (const char* arg : {"foo", "foo.txt", ""}) {
        SCOPED_TRACE(arg);
        // The bad argument comes first, and the exact output below shows that nothing is reported
        // for x.baf. An empty argument is unknown too and prints as "[]".
        MirelResult r = run_in(dir, {"--nogame", arg, "x.baf"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, kVersionLine + std::string("Unknown argument: [") + arg + "]\n\n");
        EXPECT_EQ(r.err.rfind(kUsageHeader, 0), 0u);
        EXPECT_TRUE(r.err.ends_with(kUsageEnd));
    }
}

TEST(EnterArguments, AskedWhenStartedWithoutArguments) {
    TempDir dir;
    MirelResult empty = run_in(dir, {}, "\n");
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.out, std::string(kVersionLine) + "\nEnter arguments: ");
    EXPECT_EQ(empty.err.rfind(kUsageHeader, 0), 0u);

    MirelResult eof = run_in(dir, {}, "");
    EXPECT_EQ(eof.exit_code, 1);

    // The typed line runs the program again; its status is the status of this run.
    MirelResult rerun = run_in(dir, {}, "--nogame\n");
    EXPECT_EQ(rerun.exit_code, 0);
    // The second run prints its version line straight after the prompt. The name inside its
    // brackets is left unchecked, as it is in the error text further down.
    EXPECT_TRUE(rerun.out.starts_with(std::string(kVersionLine) + "\nEnter arguments: ["));
    EXPECT_TRUE(rerun.out.ends_with("] Mirel version 133\n")) << rerun.out;

    MirelResult failing = run_in(dir, {}, "--bogus\n");
    EXPECT_EQ(failing.exit_code, 2);
    EXPECT_NE(failing.err.find(": unknown option `--bogus'.\n"), std::string::npos);
}

TEST(EnterArguments, PagingTakesOneLinePerPage) {
    TempDir dir;
    // Six pages of usage take the first six lines; the seventh is the argument line.
    MirelResult r = run_in(dir, {}, "\n\n\n\n\n\nfoo.unknown\n", "dumb");
    EXPECT_EQ(r.exit_code, 1);
    // Had the usage taken only five lines, a blank one would have been read as the arguments and
    // this message would not appear.
    EXPECT_NE(r.out.find("Unknown argument: [foo.unknown]\n\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace mirel::testing
