// Compiled scripts patched as their source text, and scripts compiled from inline files with
// variables filled in, from the command line.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli.h"
#include "scripts/baf_fixture.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// Compiled form of a block with the condition True() and no response. The See(Player1) block below
// differs only in the trigger number, 16386 for 16385, and in the 3 among the object's numbers.
// Tests add the SC lines around them to get a whole script file.
constexpr const char* kTrueBlock =
    "CR\nCO\nTR\n16385 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRS\nCR\n";
constexpr const char* kSeeBlock =
    "CR\nCO\nTR\n16386 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 3 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRS\nCR\n";

void write_script_game(const TempDir& dir) {
    write_game(dir, {GameArchive{"data\\DEFAULT.BIF",
                                 {{"BASE", "BCS", std::string("SC\n") + kTrueBlock + "SC\n"},
                                  {"NOTBCS", "BCS", "garbage"}}}});
    dir.write("override/ACTION.IDS", scripts::baf_testing::kActionIds);
    dir.write("override/TRIGGER.IDS", scripts::baf_testing::kTriggerIds);
    dir.write("override/OBJECT.IDS", scripts::baf_testing::kObjectIds);
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(2)));
    fs::create_directories(dir.path() + "/mod/backup");
}

TEST(ScriptPatchesCli, DecompileAndPatchAndEvaluatedInlineScript) {
    TempDir dir;
    write_script_game(dir);
    // Two routes must give the same bytes. The archived script has True() replaced in its source
    // text and is compiled again; the inline file keeps a literal %who% until EVALUATE_BUFFER
    // fills in Player1, set by the OUTER_SPRINT before it.
    dir.write("mod.tp2",
              "BACKUP ~mod/backup~ AUTHOR ~me~\n"
              "BEGIN ~Scripts~\n"
              "COPY_EXISTING ~base.bcs~ ~override~\n"
              "  DECOMPILE_AND_PATCH BEGIN REPLACE_TEXTUALLY ~True()~ ~See(Player1)~ END\n"
              "OUTER_SPRINT who ~Player1~\n"
              "<<<<<<<< .../mod-inline/late.baf\n"
              "IF See(%who%) THEN END\n"
              ">>>>>>>>\n"
              "COMPILE EVALUATE_BUFFER ~.../mod-inline/late.baf~\n");
    MirelResult r = run_in(dir, {"--yes", "mod.tp2"}, "\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Scripts]"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("override/base.bcs"), std::string("SC\n") + kSeeBlock + "SC\n");
    EXPECT_EQ(dir.read("override/late.bcs"), std::string("SC\n") + kSeeBlock + "SC\n");

    MirelResult u = run_in(dir, {"--uninstall", "mod.tp2"}, "\n");
    EXPECT_EQ(u.exit_code, 0);
    // Neither file stood in override before the install, so undoing it has to delete them, not
    // restore an older copy.
    EXPECT_FALSE(dir.exists("override/base.bcs"));
    EXPECT_FALSE(dir.exists("override/late.bcs"));
}

TEST(ScriptPatchesCli, ScriptPatchErrorsRollBack) {
    struct Case {
        const char* patch;
        const char* message;
    };
    const Case cases[] = {
        {"COPY_EXISTING ~notbcs.bcs~ ~override~ DECOMPILE_AND_PATCH BEGIN END",
         "DECOMPILE_AND_PATCH: cannot decompile notbcs.bcs"},
        {"COPY_EXISTING ~base.bcs~ ~override~ DECOMPILE_AND_PATCH BEGIN "
         "REPLACE_TEXTUALLY ~True()~ ~NoSuchTrigger()~ END",
         "Patching Failed"},
    };
    for (const Case& c : cases) {
        // Each case gets its own game directory, so files or logs of a failed install cannot
        // affect the next case.
        TempDir dir;
        write_script_game(dir);
        dir.write("mod.tp2", std::string("BACKUP ~mod/backup~ AUTHOR ~me~\nBEGIN ~Broken~\n") +
                                 c.patch + "\n");
        MirelResult r = run_in(dir, {"--yes", "mod.tp2"}, "\n");
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.patch << "\n" << r.out;
        EXPECT_NE(r.out.find("ERROR Installing [Broken]"), std::string::npos) << c.patch;
        // A script whose patched text does not compile must not leave a copy in override.
        EXPECT_FALSE(dir.exists("override/base.bcs"));
    }
}

}  // namespace
}  // namespace mirel::testing
