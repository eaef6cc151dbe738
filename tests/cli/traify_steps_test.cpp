// The conversions of one source named on the command line: forceify early in the run, TRAify
// after the translation files.
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

constexpr const char* kVersionLine = "[mirel] Mirel version 133\n";

TEST(TraifySteps, TraifyNumbersFromTraifyHashAndNeedsOneDout) {
    TempDir dir;
    dir.write("a.d", "BEGIN foo IF ~~ THEN BEGIN a SAY ~Hi~ [S] IF ~~ THEN REPLY ~Go~ EXIT END\n");
    // The number given with --traify# goes to the first text and the next one follows on: ~Hi~
    // becomes @3 and ~Go~ becomes @4.
    MirelResult r = run_in(dir, {"--nogame", "--traify", "a.d", "--traify#", "3", "--dout", "b.d"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, std::string(kVersionLine) + "[a.d] parsed for --traify\n");
    EXPECT_EQ(dir.read("b.d"),
              "BEGIN foo IF ~~ THEN BEGIN a SAY @3  IF ~~ THEN REPLY @4 EXIT END\r\n");
    // The TRA file takes its name from the --dout file. The sound [S] moves there with its text,
    // which leaves two spaces after @3 in b.d.
    EXPECT_EQ(dir.read("b.TRA"), "@3    = ~Hi~ [S]\r\n@4    = ~Go~\r\n");

    // With two --dout names the option does nothing.
    MirelResult two =
        run_in(dir, {"--nogame", "--traify", "a.d", "--dout", "c.d", "--dout", "d.d"});
    EXPECT_EQ(two.out, kVersionLine);
    EXPECT_FALSE(dir.exists("c.d"));
    EXPECT_FALSE(dir.exists("d.d"));
}

TEST(TraifySteps, ForceifyUsesTheLoadedTalkTableAndItsFailureIsFatal) {
    TempDir dir;
    write_game(dir, {GameArchive{"data\\A.bif", {{"OGRE", "CRE", std::string(16, 'x')}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    dir.write("a.d", "BEGIN foo IF ~~ THEN BEGIN a SAY ~String 2~ IF ~~ THEN EXIT END\n");
    // ~String 2~ is looked up in the talk table just loaded and found at 2, so the output has !2
    // in front of the text, which is kept.
    MirelResult r = run_in(dir, {"--forceify", "a.d", "--dout", "b.d"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, std::string(kVersionLine) +
                         "[./chitin.key] 1 BIFFs, 1 resources\n[./dialog.tlk] 3 string entries\n"
                         "[a.d] parsed\n");
    EXPECT_EQ(dir.read("b.d"),
              "BEGIN foo IF ~~ THEN BEGIN a SAY !2 ~String 2~ IF ~~ THEN EXIT END\r\n");

    // The run ends there: the writability check of --tlkout is never reached.
    dir.write("a.txt", "~String 2~");
    MirelResult bad =
        run_in(dir, {"--nogame", "--forceify", "a.txt", "--dout", "c.d", "--tlkout", "."});
    // The exit code stays 0 although the run breaks off, so the failure shows only in the ERROR
    // lines and in c.d not being written. TXT, the failure's own text, closes both of the last two
    // messages.
    EXPECT_EQ(bad.exit_code, 0);
    EXPECT_EQ(bad.out, std::string(kVersionLine) +
                           "ERROR: don't know how to --forceify files with extension [TXT]\n"
                           "ERROR: problem force-ifying file [a.txt]: TXT\n"
                           "\nERROR: TXT\n");
    EXPECT_FALSE(dir.exists("c.d"));
}

}  // namespace
}  // namespace mirel::testing
