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
    ASSERT_GE(created.size(), 52u + 16u + 32u) << r.out;
    EXPECT_EQ(created.substr(0, 8), "DLG V1.0");
    EXPECT_EQ(get32(created, kDlgStateCount), 1u);
    EXPECT_EQ(get32(created, 52), 3u);  // the new string
    const size_t transition = get32(created, kDlgTransitionTable);
    EXPECT_EQ(created.substr(transition + 20, 8), std::string("FOO\0\0\0\0\0", 8));
    EXPECT_EQ(get32(created, transition + 28), 1u);

    // The game's FOO, taken from its archive, gets its second state; "Line 2" is reused.
    std::string foo = dir.read("out/FOO.DLG");
    ASSERT_GE(foo.size(), 52u + 32u) << r.out;
    EXPECT_EQ(get32(foo, kDlgStateCount), 2u);
    EXPECT_EQ(get32(foo, 52), 1u);
    EXPECT_EQ(get32(foo, 52 + 16), 2u);

    std::string tlk = dir.read("new.tlk");
    ASSERT_GE(tlk.size(), 18u);
    EXPECT_EQ(get32(tlk, kTlkEntryCount), 4u);
    EXPECT_NE(tlk.find("Hello"), std::string::npos);
}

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
        dir.write("good.d", "BEGIN new IF ~~ THEN BEGIN a SAY ~Hello~ IF ~~ THEN EXIT END");
        dir.write("bad.d", c.bad);
        MirelResult r = run_in(dir, {"--out", "out", "good.d", "bad.d", "--tlkout", "new.tlk"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nERROR: "), std::string::npos) << r.out;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/out"));
        EXPECT_FALSE(dir.exists("new.tlk"));
    }
}

}  // namespace
}  // namespace mirel::testing
