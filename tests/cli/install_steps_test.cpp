// Installing and uninstalling TP2 files from the command line and as a setup copy of the program.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli.h"
#include "scripts/baf_fixture.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// A game whose IDS files lie in override, with a 5-entry talk table, and a mod of two components:
// one compiles a script that adds a string, the other copies a resource with a patch that fails.
void write_mod_game(const TempDir& dir, const std::string& tp2_name) {
    // Offset 0 lies inside the sixteen bytes of OGRE.CRE, so Broken finds its resource and fails
    // only because 256 does not fit in a byte.
    write_game(dir, {GameArchive{"data\\ITEMS.BIF", {{"OGRE", "CRE", std::string(16, 'x')}}}});
    dir.write("override/ACTION.IDS", scripts::baf_testing::kActionIds);
    dir.write("override/TRIGGER.IDS", scripts::baf_testing::kTriggerIds);
    dir.write("override/OBJECT.IDS", scripts::baf_testing::kObjectIds);
    // Both install tests compare the final size of dialog.tlk with this five-entry table, so a
    // larger file shows that the script's string was added.
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(5)));
    fs::create_directories(dir.path() + "/mymod/backup");
    dir.write(
        "mymod/hello.baf",
        "IF\n  True()\nTHEN\n  RESPONSE #100\n    DisplayString(Myself,~Hello there~)\nEND\n");
    dir.write(tp2_name,
              "BACKUP ~mymod/backup~ AUTHOR ~me@example.com~\n"
              "BEGIN ~Greeting~ COMPILE ~mymod/hello.baf~ PRINT ~compiled~\n"
              "BEGIN ~Broken~ MKDIR ~mymod/made~ COPY_EXISTING ~ogre.cre~ ~override~ WRITE_BYTE 0 256\n");
}

// Tests compare the log as a whole, so the CRLF line ends count and the first entry must directly
// follow the last header line.
constexpr const char* kLogHeader =
    "// Log of Currently Installed Mirel Mods\r\n"
    "// The top of the file is the 'oldest' mod\r\n"
    "// ~TP2_File~ #language_number #component_number\r\n";

TEST(InstallSteps, InstallFromTheCommandLineThenUninstall) {
    TempDir dir;
    write_mod_game(dir, "mymod.tp2");
    // The answers in order: y installs Greeting, y tries Broken, n declines Broken when it is
    // offered again after its failure, and the empty line ends the ENTER pause.
    MirelResult r = run_in(dir, {"mymod.tp2", "--tlkout", "dialog.tlk"}, "y\ny\nn\n\n");
    // A component that fails and is rolled back does not make the exit code an error.
    EXPECT_EQ(r.exit_code, 0);
    const std::string& out = r.out;
    EXPECT_NE(out.find("\nInstall Component [Greeting]\n[Y]es or [N]o or [Q]uit? \nInstalling "
                       "[Greeting]\nCompiling 1 dialogues/scripts ...\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\ncompiled\n\n\n"), std::string::npos);
    EXPECT_NE(out.find("\nERROR Installing [Broken], rolling back to previous state\n"),
              std::string::npos);
    EXPECT_NE(
        out.find("ERROR: WRITE_BYTE value 256 is not between 0 and 255\n"
                 "\nInstall Component [Broken]\n[Y]es or [N]o or [Q]uit? \nSkipping [Broken]\n"),
        std::string::npos)
        << out;
    // The completion message comes after the talk table is written, last before the pause.
    EXPECT_TRUE(out.ends_with("\nSUCCESSFULLY INSTALLED [Greeting]\n\nPress ENTER to exit.\n"))
        << out;
    EXPECT_TRUE(dir.read("override/hello.bcs").starts_with("SC\nCR\nCO\nTR\n"));
    // The 0 in both the folder and the file name is the number of the Greeting component; the list
    // holds the one file it created.
    EXPECT_EQ(dir.read("mymod/backup/0/UNINSTALL.0"), "override/hello.bcs\n");
    // The TP2 name is logged in upper case although the file is mymod.tp2, and the rolled-back
    // Broken leaves no entry.
    EXPECT_EQ(dir.read("Mirel.log"), std::string(kLogHeader) + "~MYMOD.TP2~ #0 #0 ~Greeting~\r\n");
    EXPECT_GT(fs::file_size(dir.path() + "/dialog.tlk"), tlk_file_bytes(numbered_tlk(5)).size());

    // Uninstalling asks no questions, so the only input is the line that ends the pause.
    MirelResult u = run_in(dir, {"--uninstall", "mymod.tp2"}, "\n");
    EXPECT_EQ(u.exit_code, 0);
    EXPECT_NE(u.out.find("\nRemoving [Greeting]\n"), std::string::npos);
    // The script did not exist before the install, so restoring the game means deleting it instead
    // of copying a backup over it.
    EXPECT_NE(
        u.out.find("Will uninstall 1 files for [MYMOD.TP2] component "
                   "0.\n  Deleting [override/hello.bcs] (to restore original game condition)\n"
                   "Uninstalled    1 files for [MYMOD.TP2] component 0.\n"),
        std::string::npos)
        << u.out;
    EXPECT_EQ(u.out.find("Install Component"), std::string::npos);
    EXPECT_FALSE(dir.exists("override/hello.bcs"));
    // The entry stays in the log as a comment line instead of being dropped.
    EXPECT_EQ(
        dir.read("Mirel.log"),
        std::string(kLogHeader) + "// Recently Uninstalled: ~MYMOD.TP2~ #0 #0 ~Greeting~\r\n");
}

TEST(InstallSteps, SetupCopyInstallsItsOwnModAndLogsIt) {
    TempDir dir;
    write_mod_game(dir, "MYMOD.TP2");
    // No argument names a TP2 file in this run; the program's own name, setup-mymod, leads it to
    // MYMOD.TP2.
    fs::create_symlink(MIREL_BINARY, fs::path(dir.path()) / "setup-mymod");
    MirelRun run;
    run.program = dir.path() + "/setup-mymod";
    run.argv0 = "./setup-mymod";
    run.directory = dir.path();
    // Here q answers the repeated question for Broken. Quitting at that point must still keep
    // Greeting, report it as installed and log it.
    run.input = "y\ny\nq\n\n";
    run.environment["TERM"] = "xterm";
    MirelResult r = run_mirel(run);
    EXPECT_EQ(r.exit_code, 0);
    // Unlike the run with a TP2 argument, setup mode follows the error with a request that names
    // the debug file and the AUTHOR value.
    EXPECT_NE(r.out.find("ERROR: WRITE_BYTE value 256 is not between 0 and 255\n"
                         "PLEASE email the file SETUP-MYMOD.DEBUG to me@example.com\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("\nSUCCESSFULLY INSTALLED [Greeting]\n\nPress ENTER to exit.\n"));
    EXPECT_EQ(dir.read("Mirel.log"), std::string(kLogHeader) + "~MYMOD.TP2~ #0 #0 ~Greeting~\r\n");
    // Setup mode writes the talk table with the new string.
    EXPECT_GT(fs::file_size(dir.path() + "/dialog.tlk"), tlk_file_bytes(numbered_tlk(5)).size());
    std::string log = dir.read("SETUP-MYMOD.DEBUG");
    EXPECT_NE(log.find("MYMOD.TP2 0 0 ~Greeting~ Installed\r\n"), std::string::npos);
}

TEST(InstallSteps, ParseErrorEndsTheRunBeforeLaterTp2Files) {
    TempDir dir;
    dir.write("bad.tp2", "BACKUP ~b~ AUTHOR ~a~ BEGIN ~x~ END\n");
    dir.write("good.tp2", "BACKUP ~b~ AUTHOR ~a~ BEGIN ~y~ MKDIR ~made~\n");
    dir.write("empty.tp2", "");
    // The order matters: the error for bad.tp2 shows that the empty file before it did not end the
    // run, and good.tp2 would be next.
    MirelResult r = run_in(dir, {"--nogame", "--yes", "empty.tp2", "bad.tp2", "good.tp2"}, "\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("ERROR: problem parsing TP file [bad.tp2]: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nERROR: "), std::string::npos);
    EXPECT_EQ(r.out.find("[good.tp2] parsed"), std::string::npos);
    // MKDIR is the only action in good.tp2 and --yes answers its question, so this folder would
    // exist if the file had been run.
    EXPECT_FALSE(dir.exists("made"));
    EXPECT_FALSE(dir.exists("Mirel.log"));
}

}  // namespace
}  // namespace mirel::testing
