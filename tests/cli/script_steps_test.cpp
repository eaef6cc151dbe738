#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli.h"
#include "scripts/baf_fixture.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

// A game whose IDS files lie in override, with a 5-entry talk table.
void write_script_game(const TempDir& dir) {
    write_game(dir, {GameArchive{"data\\ITEMS.BIF", {{"OGRE", "CRE", std::string(16, 'x')}}}});
    dir.write("override/ACTION.IDS", scripts::baf_testing::kActionIds);
    dir.write("override/TRIGGER.IDS", scripts::baf_testing::kTriggerIds);
    dir.write("override/OBJECT.IDS", scripts::baf_testing::kObjectIds);
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(5)));
    std::filesystem::create_directories(dir.path() + "/out");
}

TEST(ScriptSteps, CompileThenDecompileFromTheCommandLine) {
    TempDir dir;
    write_script_game(dir);
    dir.write("src/Fight.BAF",
              "IF\n  See(Player1)\nTHEN\n  RESPONSE #100\n    Wait(3)\n"
              "    DisplayString(Myself,~String 2~)\nEND\n");
    MirelResult compiled = run_in(dir, {"--out", "out", "src/Fight.BAF"});
    EXPECT_EQ(compiled.exit_code, 0) << compiled.out;
    // An ASSERT, because the second run takes this file as its input.
    ASSERT_TRUE(dir.exists("out/Fight.bcs")) << compiled.out;
    EXPECT_TRUE(dir.read("out/Fight.bcs").starts_with("SC\nCR\nCO\nTR\n"));

    MirelResult printed = run_in(dir, {"--out", "out", "out/Fight.bcs", "--nocom"});
    EXPECT_EQ(printed.exit_code, 0) << printed.out;
    // The printed source has CRLF line ends and an empty line after the block, although the source
    // it came from used LF.
    EXPECT_EQ(dir.read("out/Fight.BAF"),
              "IF\r\n  See(Player1)\r\nTHEN\r\n  RESPONSE #100\r\n    Wait(3)\r\n"
              "    DisplayString(Myself,2)\r\nEND\r\n\r\n");
}

TEST(ScriptSteps, ACompileFailureEndsTheRunAndCommitsNothing) {
    TempDir dir;
    write_script_game(dir);
    dir.write("bad.baf", "IF\n  Nope()\nTHEN\n  RESPONSE #100\n    Wait(1)\nEND\n");
    // The text ~New~ is meant as an addition to the talk table, which gives the run something to
    // write to new.tlk if it got that far.
    dir.write("good.baf",
              "IF\n  True()\nTHEN\n  RESPONSE #100\n    DisplayString(Myself,~New~)\nEND\n");
    MirelResult r = run_in(dir, {"good.baf", "bad.baf", "--tlkout", "new.tlk"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("ERROR: problem loading [bad.baf]:"), std::string::npos) << r.out;
    // good.baf comes first and its script is written at once, so it survives the failure of
    // bad.baf. The talk table is written later, so it is never created.
    EXPECT_TRUE(dir.exists("good.bcs"));
    EXPECT_FALSE(dir.exists("bad.bcs"));
    EXPECT_FALSE(dir.exists("new.tlk"));
}

}  // namespace
}  // namespace mirel::testing
