// Uninstallation: restoring one component's files from its backup directory, taking newer
// components off and putting them back, re-installing, and the uninstall-time commands.

#include "installer/run/uninstall.h"

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "installer/install_run_fixture.h"

namespace mirel::installer::install_testing {
namespace {

using mirel::testing::count_of;

// Components 0, 1 and 2 each write their own text over one shared file and create one file.
std::string stacked_mod() {
    // Each component backs up what the one before it left in shared.itm, so the backups form a
    // chain that has to be undone from the last to the first. The .new files show which components
    // are present, whatever shared.itm holds.
    return std::string(kHeader) +
           "BEGIN ~A~ COPY ~by A~ ~override/shared.itm~ COPY ~a~ ~override/a.new~\n"
           "BEGIN ~B~ COPY ~by B~ ~override/shared.itm~ COPY ~b~ ~override/b.new~\n"
           "BEGIN ~C~ COPY ~by C~ ~override/shared.itm~ COPY ~c~ ~override/c.new~\n";
}

// Four COPY actions touch three files. The last names old.itm again in other case and with a
// backslash; it must be recognised as the same file, or its backup would be overwritten with "new"
// and the original "before" lost.
TEST_F(InstallRun, UninstallRestoresBackupsAndDeletesCreatedFiles) {
    dir.write("override/old.itm", "before");
    dir.write("override/empty.itm", "");
    dir.write("m.tp2",
              std::string(kHeader) +
                  "BEGIN ~A~ COPY ~new~ ~override/old.itm~ COPY ~made~ ~override/made.itm~"
                  " COPY ~filled~ ~override/empty.itm~ COPY ~again~ ~OVERRIDE\\OLD.ITM~\n");
    run("m.tp2", {"y"});
    // Each file is listed once, in the order of its first change. made.itm has to be listed
    // although it has no original, as the uninstall would otherwise not know to delete it.
    EXPECT_EQ(dir.read("bk/0/UNINSTALL.0"),
              "override/old.itm\noverride/made.itm\noverride/empty.itm\n");
    EXPECT_EQ(dir.read("bk/0/old.itm"), "before");
    EXPECT_EQ(dir.read("override/old.itm"), "again");

    std::string out = run("m.tp2", {"u"});
    EXPECT_NE(out.find("\nRemoving [A]\n"), std::string::npos);
    // Which line a file gets depends on whether a backup exists: old.itm has one and is restored,
    // the other two have none and are deleted.
    EXPECT_NE(out.find("Will uninstall 3 files for [M.TP2] component 0.\n"
                       "  Restoring backed-up [bk/0/old.itm]\n"
                       "  Deleting [override/made.itm] (to restore original game condition)\n"
                       "  Deleting [override/empty.itm] (to restore original game condition)\n"
                       "Uninstalled    3 files for [M.TP2] component 0.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(dir.read("override/old.itm"), "before");
    EXPECT_FALSE(dir.exists("override/made.itm"));
    // It was empty: there was nothing to keep.
    EXPECT_FALSE(dir.exists("override/empty.itm"));
    // The list and the backup are used up by the uninstall, so neither can be applied a second
    // time.
    EXPECT_FALSE(dir.exists("bk/0/UNINSTALL.0"));
    EXPECT_FALSE(dir.exists("bk/0/old.itm"));
    // The entry is not dropped from the log but turned into a comment line, which the next load
    // skips.
    EXPECT_NE(dir.read("Mirel.log").find("// Recently Uninstalled: ~M.TP2~ #0 #0 ~A~\r\n"),
              std::string::npos);
}

// The three names are equal when case is ignored and all backups of a component go to bk/0. Each
// file must still get back its own text, so the copies may not overwrite one another there.
TEST_F(InstallRun, TwoFilesWithOneNameKeepTheirOwnBackups) {
    dir.write("override/x.2da", "override copy");
    dir.write("other/X.2DA", "other copy");
    dir.write("third/x.2da", "third copy");
    dir.write("m.tp2", std::string(kHeader) +
                           "BEGIN ~A~ COPY ~1~ ~override/x.2da~ COPY ~2~ ~other/X.2DA~"
                           " COPY ~3~ ~third/x.2da~\n");
    run("m.tp2", {"y"});
    EXPECT_EQ(dir.read("other/X.2DA"), "2");
    run("m.tp2", {"u"});
    EXPECT_EQ(dir.read("override/x.2da"), "override copy");
    EXPECT_EQ(dir.read("other/X.2DA"), "other copy");
    EXPECT_EQ(dir.read("third/x.2da"), "third copy");
}

// Removing A while B and C lie on top of it: C comes off, then B, then A, and B and C are
// installed again in their old order. On the way shared.itm goes from "by C" to "by B", "by A" and
// "game", then to "by B" and "by C".
TEST_F(InstallRun, UninstallingAnEarlierComponentPutsTheLaterOnesBack) {
    dir.write("override/shared.itm", "game");
    dir.write("m.tp2", stacked_mod());
    run("m.tp2", {"y", "y", "y"});
    EXPECT_EQ(dir.read("override/shared.itm"), "by C");

    std::string out = run("m.tp2", {"u", "n", "n"});
    size_t c_off = out.find("We must temporarily uninstall [M.TP2] component 2\n");
    size_t b_off = out.find("We must temporarily uninstall [M.TP2] component 1\n");
    size_t b_back = out.find("\nRe-Installing [M.TP2] component 1 ~B~\n");
    size_t c_back = out.find("\nRe-Installing [M.TP2] component 2 ~C~\n");
    // One check covers all four positions: npos is the largest size_t, so once c_back is found,
    // the comparisons below fail if an earlier text is missing.
    ASSERT_NE(c_back, std::string::npos) << out;
    EXPECT_LT(c_off, b_off);
    EXPECT_LT(b_off, b_back);
    EXPECT_LT(b_back, c_back);
    // A's original came back before B and C wrote over it again.
    EXPECT_EQ(dir.read("override/shared.itm"), "by C");
    EXPECT_FALSE(dir.exists("override/a.new"));
    EXPECT_EQ(dir.read("override/c.new"), "c");
    EXPECT_EQ(entries(), "M.TP2 0 (gone)\nM.TP2 1\nM.TP2 2\n");
    // The reinstalled B made a new backup. At first it held "by A", but with A gone the file
    // underneath is the game's own.
    EXPECT_EQ(dir.read("bk/1/shared.itm"), "game");

    // Everything off again gives the game's own file.
    install_run_state().uninstall = true;
    // Works because of that new backup: undoing C and then B ends at "game", with nothing of A
    // left in between.
    run("m.tp2");
    EXPECT_EQ(dir.read("override/shared.itm"), "game");
    EXPECT_FALSE(dir.exists("override/b.new"));
    EXPECT_FALSE(dir.exists("override/c.new"));
}

// Re-installing B removes it first, and C, which is newer, has to be off while that happens. "n"
// keeps A, "r" re-installs B and the last "n" is for C, which returns at the end all the same.
TEST_F(InstallRun, ReinstallRemovesFirstAndPutsNewerComponentsAfterIt) {
    dir.write("m.tp2", stacked_mod());
    run("m.tp2", {"y", "y", "y"});
    std::string out = run("m.tp2", {"n", "r", "n"});
    EXPECT_NE(out.find("\nRemoving old installation of [B] first ...\n"), std::string::npos);
    EXPECT_NE(out.find("\nSUCCESSFULLY REMOVED OLD [B]\n\n"), std::string::npos);
    // Component 2 is no longer asked about as an installed one: it is off until the end.
    EXPECT_EQ(entries(), "M.TP2 0\nM.TP2 1 (gone)\nM.TP2 1\nM.TP2 2\n");
    EXPECT_EQ(dir.read("override/shared.itm"), "by C");
    // Two lines name B: the commented one for the old installation and the live one for the new.
    EXPECT_EQ(count_of(dir.read("Mirel.log"), "~M.TP2~ #0 #1 ~B~"), 2);
}

// Component 1 is put back because component 0 is removed beneath it. Its log entry has language
// #1, so the name @2 must come out as Zweite from de/setup.tra.
TEST_F(InstallRun, ReinstallUsesTheLanguageOfTheLogEntry) {
    dir.write("de/setup.tra", "@1 = ~Erste~ @2 = ~Zweite~\n");
    dir.write("m.tp2", std::string(kHeader) +
                           "LANGUAGE ~English~ en ~en/setup.tra~\n"
                           "LANGUAGE ~Deutsch~ de ~de/setup.tra~\n"
                           "BEGIN @1 COPY ~a~ ~override/a.new~\nBEGIN @2 COPY ~b~ ~override/b.new~\n");
    run("m.tp2", {"1", "y", "y"});
    std::string out = run("m.tp2", {"1", "u", "n"});
    size_t back = out.find("\nRe-Installing [M.TP2] component 1 ~Zweite~\n");
    ASSERT_NE(back, std::string::npos) << out;
    // Searched from `back` on, because the run's own choice of language prints a similar line
    // earlier, there with the count of TRA files.
    EXPECT_NE(out.find("Re-Installing Using Language [Deutsch]\n", back), std::string::npos);
    // The TRA files are counted only when the run chose the language.
    EXPECT_EQ(out.find("top-level TRA files", back), std::string::npos) << out;
    EXPECT_NE(out.find("\nInstalling [Zweite]\n", back), std::string::npos);
    EXPECT_NE(dir.read("Mirel.log").find("~M.TP2~ #1 #1 ~Zweite~\r\n"), std::string::npos);
    EXPECT_TRUE(dir.exists("override/b.new"));
}

// Addon is taken off so that Base can be removed, and by the time it should return its
// requirement, component 0 of the same mod, is gone. It must then end as removed and not stay
// marked as temporarily off.
TEST_F(InstallRun, RequirementsUnmetAtReinstallRemoveTheComponentForGood) {
    dir.write("m.tp2",
              std::string(kHeader) +
                  "BEGIN ~Base~\nBEGIN ~Addon~ REQUIRE_COMPONENT ~m.tp2~ ~0~ ~needs base~\n");
    run("m.tp2", {"y", "y"});
    std::string out = run("m.tp2", {"u", "n"});
    EXPECT_NE(out.find("\n[M.TP2] component 1 ~Addon~ fails component requirements, *not* "
                       "Re-Installing.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(entries(), "M.TP2 0 (gone)\nM.TP2 1 (gone)\n");
}

// AT_UNINSTALL runs at every removal, AT_INTERACTIVE_UNINSTALL only when the user asked for that
// component to go. Each command appends one letter to ran.txt, so the file records which ran and
// in what order.
TEST_F(InstallRun, UninstallCommandsRunOnlyWhenTheyShould) {
    dir.write("m.tp2", std::string(kHeader) +
                           "BEGIN ~A~ AT_UNINSTALL ~printf a >> ran.txt~"
                           " AT_INTERACTIVE_UNINSTALL ~printf i >> ran.txt~\n"
                           "BEGIN ~B~\n"
                           "BEGIN ~Fails~ AT_UNINSTALL ~printf r >> ran.txt~"
                           " AT_INTERACTIVE_UNINSTALL ~printf R >> ran.txt~ FAIL ~no~\n");
    // The fourth answer is for Fails, which is asked about again after its failure.
    run("m.tp2", {"y", "y", "y", "n"});
    // The rollback runs only the plain command.
    EXPECT_EQ(read_or_none("ran.txt"), "r");
    // Taking A off temporarily for B's removal runs only A's plain command...
    run("m.tp2", {"n", "u", "n"});
    // A was installed before B, so removing B leaves it in place and runs neither of its commands:
    // the file still holds just the "r" of the rollback.
    EXPECT_EQ(read_or_none("ran.txt"), "r");
    // Starts the record afresh, so that the next check sees the letters of A alone.
    std::filesystem::remove(dir.path() + "/ran.txt");
    run("m.tp2", {"u", "n"});
    // Both commands ran, the plain one before the interactive one.
    EXPECT_EQ(read_or_none("ran.txt"), "ai");
}

// The user removes A, and B comes off just to be put back after it. That is no removal the user
// asked for, so the plain command writes "b" and the interactive "B" must not appear.
TEST_F(InstallRun, NewerComponentTakenOffRunsItsPlainCommand) {
    dir.write("m.tp2", std::string(kHeader) +
                           "BEGIN ~A~\n"
                           "BEGIN ~B~ AT_UNINSTALL ~printf b >> ran.txt~"
                           " AT_INTERACTIVE_UNINSTALL ~printf B >> ran.txt~\n");
    run("m.tp2", {"y", "y"});
    run("m.tp2", {"u", "n"});
    EXPECT_EQ(read_or_none("ran.txt"), "b");
    EXPECT_EQ(entries(), "M.TP2 0 (gone)\nM.TP2 1\n");
}

// A dialogue is written by the compiler and not by a COPY, but it must be recorded as a created
// file in the same way, or the uninstall would leave it behind.
TEST_F(InstallRun, CompiledDialoguesGoOnUninstall) {
    dir.write("src/newdlg.d",
              "BEGIN ~NEWDLG~\nIF ~~ THEN BEGIN first SAY ~Hi~ IF ~~ THEN EXIT END\n");
    dir.write("m.tp2", std::string(kHeader) + "BEGIN ~Talk~ COMPILE ~src/newdlg.d~\n");
    std::string out = run("m.tp2", {"y"});
    EXPECT_NE(out.find("Compiling 1 dialogues/scripts ...\n"), std::string::npos) << out;
    // The compiled file starts with its signature and version, which shows that real output was
    // written and not an empty file.
    EXPECT_TRUE(dir.read("override/NEWDLG.DLG").starts_with("DLG V1.0")) << out;
    EXPECT_EQ(entries(), "M.TP2 0\n");
    run("m.tp2", {"u"});
    EXPECT_FALSE(dir.exists("override/NEWDLG.DLG"));
}

// OTHER was installed after M, so it has to come off before A can be removed, and that needs
// other.tp2. With that file gone the removal must stop with both log entries and both installed
// files as they were; A may not be half removed.
TEST_F(InstallRun, MissingTp2OfAnInstalledModChangesNothing) {
    dir.write("other.tp2", "BACKUP ~bk2~ AUTHOR ~x~ BEGIN ~O~ COPY ~o~ ~override/o.itm~\n");
    dir.write("m.tp2", std::string(kHeader) + "BEGIN ~A~ COPY ~a~ ~override/a.itm~\n");
    run("m.tp2", {"y"});
    run("other.tp2", {"y"});
    std::filesystem::remove(dir.path() + "/other.tp2");
    std::string out = run("m.tp2", {"u", "n"});
    EXPECT_NE(out.find("ERROR: This Mod is too old (or too new) to uninstall that component for "
                       "you.\nUpgrade to the newest versions of this mod and that one and try "
                       "again.\n[TP2 not found!]\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ERROR: uninstallation error\n"), std::string::npos);
    EXPECT_EQ(entries(), "M.TP2 0\nOTHER.TP2 0\n");
    EXPECT_EQ(dir.read("override/a.itm"), "a");
    EXPECT_EQ(dir.read("override/o.itm"), "o");
}

// Calls the restore step directly with a Tp2File that has nothing but a backup directory, which is
// enough to form the path bk/4/UNINSTALL.4. A missing list is reported in the output and does not
// throw.
TEST_F(InstallRun, UninstallFilesReportsAMissingList) {
    Tp2File tp2;
    tp2.backup_dir = "bk";
    ::testing::internal::CaptureStdout();
    uninstall_files(tp2, "m.tp2", 4, true);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find(
            "ERROR: error loading [bk/4/UNINSTALL.4]\nError Uninstalling [m.tp2] component 4:\n"),
        std::string::npos)
        << out;
}

TEST_F(InstallRun, FindTp2TriesEachCandidateAndItsLastComponent) {
    dir.write("here.tp2", "x");
    dir.write("sub/deep.tp2", "x");
    // Neither gone/none.tp2 nor none.tp2 exists, so the search moves on to the second candidate
    // and returns it with its directory.
    EXPECT_EQ(find_tp2({"gone/none.tp2", "sub/deep.tp2"}), "sub/deep.tp2");
    // The full path does not exist, but its last component does when case is ignored. The result
    // keeps the spelling of the candidate, not that of the file here.tp2.
    EXPECT_EQ(find_tp2({"elsewhere/HERE.TP2"}), "HERE.TP2");
    EXPECT_THROW(find_tp2({"none.tp2"}), Failure);
}

// What a run stopped in the middle of a component leaves, rolled back by the next run: the
// marker records the copies made, so a copy that is missing or short (its bytes never reached
// the disk) stops the restore rather than overwriting or deleting the original.
TEST_F(InstallRun, InterruptedComponentIsRolledBackFromItsMarker) {
    struct Case {
        const char* name;
        const char* copy;  // the backup copy of override/a.itm, or nothing
        const char* a_after;
        const char* message;
    };
    const Case cases[] = {
        {"whole copy", "before", "before", "Restoring backed-up [bk/0/a.itm]"},
        {"short copy", "bef", "changed",
         "the backup [bk/0/a.itm] of [override/a.itm] is missing or short"},
        {"missing copy", nullptr, "changed",
         "the backup [bk/0/a.itm] of [override/a.itm] is missing or short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has to start like a new program that knows nothing but what is on the disk.
        mirel::testing::reset_program_state();
        // A stopped restore leaves its files in place. Without this the "bef" of the second case
        // would still be there in the third, which needs the copy to be missing.
        std::filesystem::remove_all(dir.path() + "/bk");
        dir.write("override/a.itm", "changed");
        dir.write("override/new.itm", "made by it");
        // The 6 is the size of the copy in bytes: "before" has six and passes, "bef" has three and
        // counts as short. new.itm is in the list below but not in the marker, so it had no
        // original and is to be deleted.
        dir.write("bk/0/IN_PROGRESS.0", "M.TP2\n6 a.itm\n");
        dir.write("bk/0/UNINSTALL.0", "override/a.itm\noverride/new.itm\n");
        if (c.copy) dir.write("bk/0/a.itm", c.copy);
        dir.write("m.tp2", std::string(kHeader) + "BEGIN ~A~\n");
        // The restore happens without a question; "n" is the answer for component 0, which is then
        // offered like one that is not installed.
        std::string out = run("m.tp2", {"n"});
        EXPECT_NE(out.find("\n[m.tp2] component 0 was interrupted; restoring the files it "
                           "changed\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(dir.read("override/a.itm"), c.a_after);
        const bool whole = std::string(c.a_after) == "before";
        // A stopped restore keeps everything it needs to be tried again.
        EXPECT_EQ(dir.exists("bk/0/IN_PROGRESS.0"), !whole);
        EXPECT_EQ(dir.exists("bk/0/UNINSTALL.0"), !whole);
        // Even the created file stays when the copy of a.itm is bad, so a restore that stops has
        // not deleted anything on its way.
        EXPECT_EQ(dir.exists("override/new.itm"), !whole);
    }
}

}  // namespace
}  // namespace mirel::installer::install_testing
