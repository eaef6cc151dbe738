/*
 * Turns binary dialogues back into D source through the whole program. Two dialogues from an
 * archive are given in one run, so the test can tell which of them gets the name passed with
 * --dout and how the other is named. A second run asks for a dialogue the game lacks and looks for
 * the load error in its output.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli.h"
#include "scripts/baf_fixture.h"
#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

// A dialogue of one state saying strref 1 with one reply (strref 2) that ends the dialogue.
std::string one_state_dialogue() {
    DlgBytes d;
    d.states.push_back({1, -1, {{kDlgReply | kDlgExit, 2, 0, 0, 0, "", 0}}});
    return build_dlg(d);
}

TEST(DialogueSteps, DlgArgumentsBecomeDFiles) {
    TempDir dir;
    // The archive holds upper-case names while the arguments below are in lower and mixed case, so
    // the lookup must ignore case.
    write_game(dir, {GameArchive{"data\\DLG.BIF",
                                 {{"FIRST", "DLG", one_state_dialogue()},
                                  {"SECOND", "DLG", one_state_dialogue()}}}});
    dir.write("override/ACTION.IDS", scripts::baf_testing::kActionIds);
    dir.write("override/TRIGGER.IDS", scripts::baf_testing::kTriggerIds);
    dir.write("override/OBJECT.IDS", scripts::baf_testing::kObjectIds);
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3, "Line ")));
    std::filesystem::create_directories(dir.path() + "/out");

    // The dialogue given last is handled first and takes the one --dout name.
    MirelResult r =
        run_in(dir, {"--out", "out", "first.dlg", "Second.DLG", "--dout", "named.d", "--trans"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("[out/named.TRA] created as translation file\n"), std::string::npos)
        << r.out;
    std::string named = dir.read("out/named.d");
    EXPECT_TRUE(
        named.starts_with("// creator  : mirel (version 133)\r\n"
                          "// argument : SECOND.DLG\r\n"
                          "// game     : .\r\n"))
        << named;
    EXPECT_NE(named.find("// dialog   : ./dialog.tlk\r\n// dialogF  : (none)\r\n\r\n"),
              std::string::npos)
        << named;
    EXPECT_NE(named.find("BEGIN ~SECOND~"), std::string::npos) << named;
    // --dout names one file; FIRST falls back to its own resource name.
    EXPECT_TRUE(dir.exists("out/FIRST.D"));
    // With --trans the texts go to a file that shares the --dout stem; string 1 is what the state
    // says.
    EXPECT_NE(dir.read("out/named.TRA").find("~Line 1~"), std::string::npos);

    MirelResult missing = run_in(dir, {"NOPE.DLG"});
    EXPECT_NE(missing.out.find("ERROR: problem loading [NOPE]: "), std::string::npos)
        << missing.out;
}

}  // namespace
}  // namespace mirel::testing
