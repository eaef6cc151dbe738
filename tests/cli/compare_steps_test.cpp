/*
 * Runs the whole program in its comparison modes on raw bytes, dialogues, scripts, talk tables and
 * translations. Each test writes its inputs to a temporary directory, passes a from and a to name,
 * and checks the printed text or the file written. Only the dialogue test needs a game laid out on
 * disk; the others pass --nogame. The script test chains two runs, the second consuming the patch
 * file left by the first.
 */
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "scripts/baf_fixture.h"
#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

constexpr const char* kVersionLine = "[mirel] Mirel version 133\n";

TEST(CompareSteps, BytesComparedToTheTextOutput) {
    TempDir dir;
    // The explicit length keeps the NUL bytes, at which a plain C string would end. Only offset 0
    // differs, 0 against 65, so a single WRITE_BYTE is expected.
    dir.write("a.itm", std::string("\0\0x", 3));
    dir.write("b.itm", std::string("A\0x", 3));
    MirelResult r = run_in(dir, {"--nogame", "--cmp-from", "a.itm", "--cmp-to", "b.itm"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, std::string(kVersionLine) +
                         "\t// patches to turn [a.itm] into [b.itm]\n"
                         "\tWRITE_BYTE 0 65 // 0x41 == 'A'\n");
}

TEST(CompareSteps, DialoguesComparedAgainstTheGame) {
    TempDir dir;
    write_game(dir, {GameArchive{"data\\ITEMS.BIF", {{"OGRE", "CRE", std::string(16, 'x')}}}});
    dir.write("override/ACTION.IDS", scripts::baf_testing::kActionIds);
    // Three entries are numbered 0 to 2, which covers the state text 0 and both replies, 1 and 2.
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    DlgBytes d;
    d.states.push_back({0, -1, {{kDlgExit | kDlgReply, 1, 0, 0, 0, "", 0}}});
    dir.write("override/FOO.DLG", build_dlg(d));
    // The old dialogue is already on disk, so changing the reply here affects only the new one.
    // Although just the reply differs, the whole state is printed in the REPLACE block.
    d.states[0].transitions[0].reply = 2;
    dir.write("new/foo.dlg", build_dlg(d));
    // FOO.DLG is given without its override folder, while the new file is given by path. --nofrom
    // keeps "// from:" comments out of the expected text.
    MirelResult r = run_in(dir, {"--nofrom", "--dcmp-from", "FOO.DLG", "--dcmp-to", "new/foo.dlg"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(
        r.out.ends_with("REPLACE ~FOO~\n\n\nIF ~~ THEN BEGIN 0\n  SAY #0 /* ~String 0~ */\n"
                        "  IF ~~ THEN REPLY #2 /* ~String 2~ */ EXIT\nEND\n\nEND\n"))
        << r.out;
}

TEST(CompareSteps, ScriptPatchMadeThenApplied) {
    TempDir dir;
    dir.write("a.bcs", "SC\nCR\n1\nCR\nSC\n");
    dir.write("b.bcs", "SC\nCR\n2\nCR\nSC\n");
    MirelResult made = run_in(dir, {"--nogame", "--bcmp-from", "a.bcs", "--bcmp-to", "b.bcs"});
    EXPECT_EQ(made.exit_code, 0);
    EXPECT_EQ(made.out, std::string(kVersionLine) +
                            "// TP2 patch to turn a.bcs into b.bcs.  For example using:\n"
                            "COPY_EXISTING ~a.bcs~ ~override/a.bcs~\n"
                            "\tAPPLY_BCS_PATCH ~b.bcs.patch~\n");
    EXPECT_EQ(dir.read("b.bcs.patch"), "@@ -1,5 +1,5 @@\n SC\n CR\n-1\n+2\n CR\n SC\n");

    MirelResult applied =
        run_in(dir, {"--nogame", "--bcmp-orig", "a.bcs", "--bcmp-patch", "b.bcs.patch"});
    EXPECT_EQ(applied.exit_code, 0);
    EXPECT_EQ(applied.out, std::string(kVersionLine) + "Saving new file to a.bcs.new\n");
    // Applying the patch to a.bcs must give b.bcs back byte for byte.
    EXPECT_EQ(dir.read("a.bcs.new"), dir.read("b.bcs"));
}

TEST(CompareSteps, TalkTablesComparedWithinMinAndMaxIntoTheTextFile) {
    TempDir dir;
    TlkFile changed = numbered_tlk(4);
    // Every text changes, so entries 0 and 3 would show up too if --min and --max were ignored.
    for (auto& e : changed.entries) e.text = "New " + e.text;
    changed.entries[2].sound = "S2";
    dir.write("a.tlk", tlk_file_bytes(numbered_tlk(4)));
    dir.write("b.tlk", tlk_file_bytes(changed));
    MirelResult r = run_in(dir, {"--nogame", "--tlkcmp-from", "a.tlk", "--tlkcmp-to", "b.tlk",
                                 "--min", "1", "--max", "2", "--textout", "out.txt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              std::string(kVersionLine) + "[a.tlk] 4 string entries\n[b.tlk] 4 string entries\n");
    // Each reference is 1000000 plus the string's index, and the lines end in CRLF. The brackets
    // hold the sound name, empty for entry 1.
    EXPECT_EQ(dir.read("out.txt"),
              "// TP2 File\r\n\tSTRING_SET 1 @1000001\r\n\tSTRING_SET 2 @1000002\r\n"
              "\r\n// TRA File\r\n@1000001 = ~New String 1~ []\r\n"
              "@1000002 = ~New String 2~ [S2]\r\n");
}

TEST(CompareSteps, TranslationsComparedAndAMissingFolderEndsTheRun) {
    TempDir dir;
    dir.write("a.tra", "@1 = ~a~ @3 = ~c~");
    dir.write("b.tra", "@1 = ~a~");
    MirelResult r = run_in(dir, {"--nogame", "--tcmp-from", "a.tra", "--tcmp-to", "b.tra"});
    EXPECT_EQ(r.exit_code, 0);
    // Entry 1 is in both files, so only 3 is listed.
    EXPECT_EQ(r.out, std::string(kVersionLine) +
                         "[a.tra] parsed (2 translation strings)\n"
                         "[b.tra] parsed (1 translation strings)\n"
                         "\nStrings in [a.tra] that are not in [b.tra]:\n       3\n\n");

    // Neither folder exists, but only the first is reported, and the exit status stays 0.
    MirelResult missing = run_in(dir, {"--nogame", "--tcmp-from", "no", "--tcmp-to", "b"});
    EXPECT_EQ(missing.exit_code, 0);
    EXPECT_EQ(missing.out, std::string(kVersionLine) +
                               "\nERROR: unable to open folder [no]: No such file or directory\n");
}

}  // namespace
}  // namespace mirel::testing
