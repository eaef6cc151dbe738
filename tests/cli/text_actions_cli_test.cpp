// A mod that appends to a game table, compiles a script and extends an archived one, installed
// and uninstalled from the command line.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli.h"
#include "scripts/baf_fixture.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// Compiled blocks for True() and See(Player1), without responses. As they differ, their order in a
// script file shows whether a block was added at the top or at the bottom.
constexpr const char* kTrueBlock =
    "CR\nCO\nTR\n16385 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRS\nCR\n";
constexpr const char* kSeeBlock =
    "CR\nCO\nTR\n16386 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 3 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRS\nCR\n";
// Ends with a newline, so an appended row starts on a line of its own.
constexpr const char* kSongs = "2DA V1.0\n0\nNAME FILE\n0 NoMusic ****\n1 Battle BT.mus\n";

TEST(TextActionsCli, InstallThenUninstall) {
    TempDir dir;
    write_game(dir, {GameArchive{"data\\DEFAULT.BIF",
                                 {{"SONGLIST", "2DA", kSongs},
                                  {"BASE", "BCS", std::string("SC\n") + kTrueBlock + "SC\n"}}}});
    dir.write("override/ACTION.IDS", scripts::baf_testing::kActionIds);
    dir.write("override/TRIGGER.IDS", scripts::baf_testing::kTriggerIds);
    dir.write("override/OBJECT.IDS", scripts::baf_testing::kObjectIds);
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(2)));
    fs::create_directories(dir.path() + "/mod/backup");
    dir.write("mod/new.baf", "IF True() THEN END");
    dir.write("mod/add.baf", "IF See(Player1) THEN END");
    // The UNLESS text is not in the table yet, so the row is added. EXTEND_TOP works on new.bcs,
    // which exists only because COMPILE ran earlier in the same component; swapping the two would
    // leave it nothing to extend.
    dir.write("mod.tp2",
              "BACKUP ~mod/backup~ AUTHOR ~me~\n"
              "BEGIN ~Tables and scripts~\n"
              "APPEND ~SONGLIST.2DA~ ~2 Calm calm.mus~ UNLESS ~Calm~\n"
              "COMPILE ~mod/new.baf~\n"
              "EXTEND_BOTTOM ~BASE.BCS~ ~mod/add.baf~\n"
              "EXTEND_TOP ~new.bcs~ ~mod/add.baf~\n");

    MirelResult r = run_in(dir, {"--yes", "mod.tp2"}, "\n");
    EXPECT_EQ(r.exit_code, 0);
    // The IDS files are read when first needed. Compiling True() loads TRIGGER.IDS; OBJECT.IDS
    // follows only when add.baf names Player1, and ACTION.IDS does not show up as no block has an
    // action. The 186 bytes are 52 for SONGLIST, 82 for BASE and 52 for the archive's own header
    // and file table, so changing either text changes this number.
    EXPECT_NE(r.out.find("\nInstalling [Tables and scripts]\n"
                         "Appending game text ...\n"
                         "[./data/DEFAULT.BIF] 186 bytes, 2 files, 0 tilesets\n"
                         "Appended text to [SONGLIST.2DA]\n"
                         "Compiling 1 dialogues/scripts ...\n"
                         "[TRIGGER.IDS] parsed\n[mod/new.baf] parsed\n"
                         "Processing 1 dialogues/scripts ...\n"
                         "Extending game scripts ...\n"
                         "[OBJECT.IDS] parsed\n"
                         "Extended script [BASE.BCS] with [mod/add.baf]\n"
                         "Extending game scripts ...\n"
                         "Extended script [new.bcs] with [mod/add.baf]\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Tables and scripts]"), std::string::npos);
    EXPECT_EQ(dir.read("override/SONGLIST.2DA"), std::string(kSongs) + "2 Calm calm.mus\n");
    // Extended in the same component as it was compiled in.
    EXPECT_EQ(dir.read("override/new.bcs"), std::string("SC\n") + kSeeBlock + kTrueBlock + "SC\n");
    EXPECT_EQ(dir.read("override/BASE.BCS"), std::string("SC\n") + kTrueBlock + kSeeBlock + "SC\n");
    // One line for each file in the order of its first change. new.bcs is written by COMPILE and
    // again by EXTEND_TOP but is listed once.
    EXPECT_EQ(dir.read("mod/backup/0/UNINSTALL.0"),
              "override/SONGLIST.2DA\noverride/new.bcs\noverride/BASE.BCS\n");

    MirelResult u = run_in(dir, {"--uninstall", "mod.tp2"}, "\n");
    EXPECT_EQ(u.exit_code, 0);
    // The count matches the three lines of the uninstall list, and the TP2 name is shown in upper
    // case.
    EXPECT_NE(u.out.find("Uninstalled    3 files for [MOD.TP2] component 0.\n"), std::string::npos)
        << u.out;
    // The originals lie in the archive and override held none of these files, so uninstalling
    // deletes them.
    for (const char* file : {"override/SONGLIST.2DA", "override/new.bcs", "override/BASE.BCS"})
        EXPECT_FALSE(dir.exists(file)) << file;
}

TEST(TextActionsCli, AFailingExtensionRollsTheComponentBack) {
    TempDir dir;
    write_game(dir, {GameArchive{"data\\DEFAULT.BIF", {{"SONGLIST", "2DA", kSongs}}}});
    dir.write("override/TRIGGER.IDS", scripts::baf_testing::kTriggerIds);
    dir.write("override/OBJECT.IDS", scripts::baf_testing::kObjectIds);
    dir.write("override/ACTION.IDS", scripts::baf_testing::kActionIds);
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(2)));
    fs::create_directories(dir.path() + "/mod/backup");
    dir.write("mod/add.baf", "IF True() THEN END");
    // Three kinds of action succeed before the last line fails on a script that does not exist, so
    // the rollback has an appended table, a compiled script and an extended script to undo.
    dir.write("mod.tp2",
              "BACKUP ~mod/backup~ AUTHOR ~me~\n"
              "BEGIN ~Broken~\n"
              "APPEND ~SONGLIST.2DA~ ~2 Calm calm.mus~\n"
              "COMPILE ~mod/add.baf~\n"
              "EXTEND_BOTTOM ~add.bcs~ ~mod/add.baf~\n"
              "EXTEND_BOTTOM ~MISSING.BCS~ ~mod/add.baf~\n");

    MirelResult r = run_in(dir, {"--yes", "mod.tp2"}, "\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Resource [MISSING.BCS] not found in KEY file"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nERROR Installing [Broken], rolling back to previous state\n"),
              std::string::npos);
    EXPECT_FALSE(dir.exists("override/SONGLIST.2DA"));
    EXPECT_FALSE(dir.exists("override/MISSING.BCS"));
    EXPECT_FALSE(dir.exists("override/add.bcs"));
    // Looks for leftover working files: rfind with position 0 matches only at the start of a name,
    // so no entry may begin with .mirel-.
    for (const auto& entry : fs::directory_iterator(dir.path() + "/override"))
        EXPECT_EQ(entry.path().filename().string().rfind(".mirel-", 0), std::string::npos)
            << entry.path();
    EXPECT_EQ(r.out.find("SUCCESSFULLY INSTALLED"), std::string::npos);
}

TEST(TextActionsCli, TableActionsSubstituteTheirNamesTextsAndConditions) {
    TempDir dir;
    write_game(dir, {GameArchive{"data\\DEFAULT.BIF", {{"SONGLIST", "2DA", kSongs}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(2)));
    // No IDS files are written in this test, so the override directory has to be made by itself.
    fs::create_directories(dir.path() + "/override");
    fs::create_directories(dir.path() + "/mod/backup");
    // The first APPEND adds row 2, as Calm is not in the table. The second then finds Calm and is
    // skipped, so no row 3 appears. APPEND_COL has six words for the six lines the table has by
    // then, five original and one appended.
    dir.write("mod.tp2",
              "BACKUP ~mod/backup~ AUTHOR ~me~\n"
              "BEGIN ~Tables~\n"
              "OUTER_SPRINT table ~songlist~ OUTER_SPRINT song ~Calm~\n"
              "APPEND ~%table%.2da~ ~2 %song% calm.mus~ UNLESS ~%song%~\n"
              "APPEND ~%table%.2da~ ~3 %song% again.mus~ UNLESS ~%song%~\n"
              "APPEND_COL ~%table%.2da~ ~%song% %song% %song% %song% %song% %song%~\n"
              "MKDIR ~mod/%table%~\n");

    MirelResult r = run_in(dir, {"--yes", "mod.tp2"}, "\n");
    EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Tables]"), std::string::npos) << r.out;
    // The new column reaches the two header lines as well as the rows. The file is named after the
    // variable's value, songlist, not after the archive's SONGLIST.
    EXPECT_EQ(dir.read("override/songlist.2da"),
              "2DA V1.0 Calm\n0 Calm\nNAME FILE Calm\n0 NoMusic **** Calm\n1 Battle BT.mus Calm\n"
              "2 Calm calm.mus Calm\n");
    EXPECT_TRUE(fs::is_directory(dir.path() + "/mod/songlist"));
}

}  // namespace
}  // namespace mirel::testing
