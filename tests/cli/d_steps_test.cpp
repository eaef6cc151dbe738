/*
 * Compiles D files through the whole program and reads the resulting DLG and TLK files back as raw
 * bytes. Each test starts from the same small game, runs the program once per game folder, then
 * follows offsets from the dialogue header to states and transitions. New dialogues, additions to
 * a dialogue held in an archive, and strings appended to the talk table are checked together,
 * because a state refers to its text by the number the table gave it. The last test checks that
 * one bad D file keeps the output of a good one from being written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli.h"
#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

constexpr size_t kTlkEntryCount = 10;  // after the signature and the language

// A game of three strings whose archive holds FOO.DLG: one state saying strref 1 that ends.
void write_d_game(const TempDir& dir) {
    DlgBytes foo;
    DlgTransitionBytes exit;
    exit.flags = kDlgExit;
    foo.states.push_back({1, -1, {exit}});
    write_game(dir, {GameArchive{"data\\DLG.BIF", {{"FOO", "DLG", build_dlg(foo)}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3, "Line ")));
    std::filesystem::create_directories(dir.path() + "/out");
}

TEST(DSteps, DFilesBecomeDialoguesAndTheirNewStringsReachTheTalkTable) {
    TempDir dir;
    write_d_game(dir);
    dir.write("new.d", "BEGIN new IF ~~ THEN BEGIN a SAY ~Hello~ IF ~~ THEN EXTERN FOO 1 END");
    dir.write("more.d", "APPEND FOO IF ~~ THEN BEGIN b SAY ~Line 2~ IF ~~ THEN EXIT END END");
    MirelResult r = run_in(dir, {"--out", "out", "new.d", "more.d", "--tlkout", "new.tlk"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;

    std::string created = dir.read("out/NEW.DLG");
    // Room for the 52-byte header, one state of 16 bytes and one transition of 32. It is an ASSERT
    // because the reads below use fixed offsets into these bytes.
    ASSERT_GE(created.size(), 52u + 16u + 32u) << r.out;
    EXPECT_EQ(created.substr(0, 8), "DLG V1.0");
    EXPECT_EQ(get32(created, kDlgStateCount), 1u);
    EXPECT_EQ(get32(created, 52), 3u);  // the new string
    // The transition table is found through its offset in the header. Within an entry the target
    // dialogue's name is at 20, padded with zeros to 8 bytes, and the target state's number is at
    // 28.
    const size_t transition = get32(created, kDlgTransitionTable);
    EXPECT_EQ(created.substr(transition + 20, 8), std::string("FOO\0\0\0\0\0", 8));
    EXPECT_EQ(get32(created, transition + 28), 1u);

    // The game's FOO, taken from its archive, gets its second state; "Line 2" is reused.
    std::string foo = dir.read("out/FOO.DLG");
    ASSERT_GE(foo.size(), 52u + 32u) << r.out;
    EXPECT_EQ(get32(foo, kDlgStateCount), 2u);
    EXPECT_EQ(get32(foo, 52), 1u);
    // The second state starts 16 bytes after the first, and its text is the existing string 2.
    EXPECT_EQ(get32(foo, 52 + 16), 2u);

    std::string tlk = dir.read("new.tlk");
    ASSERT_GE(tlk.size(), 18u);
    EXPECT_EQ(get32(tlk, kTlkEntryCount), 4u);
    EXPECT_NE(tlk.find("Hello"), std::string::npos);
}

// The constructs real mods' D files use beyond the plain ones, through the program itself.
TEST(DSteps, InterjectionsAndChangesOfChosenTransitionsCompile) {
    TempDir dir;
    write_d_game(dir);
    // NOSUCH is not in the game, so its line is left out while the MMJ line of the same
    // interjection is kept. COPY_TRANS needs the hub state, which APPEND_EARLY supplies.
    dir.write("ext.d",
              "BEGIN MMJ\n"
              "I_C_T2 FOO 0 MMInt1 == IF_FILE_EXISTS NOSUCH ~gone~ == MMJ ~Hi~ END\n"
              "ALTER_TRANS FOO BEGIN 0 END BEGIN 0 END BEGIN \"FLAGS\" ~0x400~ END\n"
              "APPEND_EARLY MMJ IF ~~ THEN BEGIN hub SAY ~Hub~ IF ~~ THEN EXIT END END\n"
              "EXTEND_BOTTOM FOO 0 COPY_TRANS MMJ hub END\n");
    MirelResult r = run_in(dir, {"--out", "out", "ext.d", "--tlkout", "new.tlk"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    // FOO's state 0, the actions done in order: its exit, the guard into MMJ, the hub's exit.
    std::string foo = dir.read("out/FOO.DLG");
    ASSERT_GE(foo.size(), 52u + 16u + 3 * 32u) << r.out;
    EXPECT_EQ(get32(foo, 52 + 8), 3u);  // transitions of state 0
    const size_t transitions = get32(foo, kDlgTransitionTable);
    EXPECT_EQ(get32(foo, transitions) & 0x400u, 0x400u);
    // Transitions are 32 bytes apart, so this is the name field of the second one, and the next
    // check reads the flags of the third.
    EXPECT_EQ(foo.substr(transitions + 32 + 20, 8), std::string("MMJ\0\0\0\0\0", 8));
    EXPECT_EQ(get32(foo, transitions + 2 * 32) & kDlgExit, kDlgExit);
    std::string mmj = dir.read("out/MMJ.DLG");
    ASSERT_GE(mmj.size(), 52u) << r.out;
    EXPECT_EQ(get32(mmj, kDlgStateCount), 2u);  // the hub, then the line of the interjection
}

// One case breaks off in the middle of a state, the other is well formed but appends to a dialogue
// the game does not have. Both must stop the run before the writing stage.
TEST(DSteps, AFailingDFileEndsTheRunWithNothingWritten) {
    struct Case {
        const char* bad;
        std::string message;
    };
    const Case cases[] = {
        {"APPEND FOO IF ~~ THEN", "ERROR: problem processing D files: "},
        {"APPEND MISSING IF ~~ THEN BEGIN b SAY ~New~ IF ~~ THEN EXIT END END",
         "ERROR: problem processing D files: resource [MISSING.DLG] not found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        TempDir dir;
        write_d_game(dir);
        // The good file comes first, so a program that wrote each dialogue as soon as it was
        // compiled would leave NEW.DLG behind.
        dir.write("good.d", "BEGIN new IF ~~ THEN BEGIN a SAY ~Hello~ IF ~~ THEN EXIT END");
        dir.write("bad.d", c.bad);
        MirelResult r = run_in(dir, {"--out", "out", "good.d", "bad.d", "--tlkout", "new.tlk"});
        // The exit code stays 0 here too; the error text and the empty output folder tell the
        // failure.
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nERROR: "), std::string::npos) << r.out;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/out"));
        EXPECT_FALSE(dir.exists("new.tlk"));
    }
}

}  // namespace
}  // namespace mirel::testing
