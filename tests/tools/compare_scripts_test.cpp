/*
 * Checks making a patch from two scripts and applying it again. create_script_patch writes the
 * patch into a file named after the second script and puts the TP2 code that uses it on the
 * channel; apply_script_patch saves its result beside the original name with ".new" added. Scripts
 * can be loose files or resources of the loaded game, here FIGHT.BCS in override. Patch trouble is
 * printed and the command returns normally, whereas a script or patch that can't be found ends it
 * with a failure.
 */
#include <gtest/gtest.h>

#include <optional>

#include "tools/compare_fixture.h"
#include "resources/game_context.h"
#include "support/game_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"
#include "tools/compare.h"
#include "installer/patches/patch_engine.h"

namespace mirel::tools {
namespace {

using compare_testing::CompareRun;
using compare_testing::file_text;
using compare_testing::run_compare;

const std::string kOld = "SC\nCR\nCO\nTR\n0 0 0\nTR\nCO\nRS\nRE\nAC\n3\nAC\nRE\nRS\nCR\nSC\n";
const std::string kNew = "SC\nCR\nCO\nTR\n0 0 0\nTR\nCO\nRS\nRE\nAC\n4\nAC\nRE\nRS\nCR\nSC\n";

// A game whose override holds FIGHT.BCS, so that scripts can be named as resources.
class CompareScripts : public ::testing::Test {
  protected:
    testing::TempDir dir;
    std::optional<resources::GameContext> game;

    void SetUp() override {
        testing::write_game(dir, {testing::GameArchive{"data\\A.BIF", {{"X", "CRE", "x"}}}});
        dir.write("dialog.tlk", testing::tlk_file_bytes(testing::numbered_tlk(2)));
        dir.write("override/FIGHT.BCS", kOld);
        resources::game_settings().candidate_dirs = {"."};
        ::testing::internal::CaptureStdout();
        game.emplace(resources::load_game());
        ::testing::internal::GetCapturedStdout();
    }

    CompareRun create(const std::string& from, const std::string& to) {
        return run_compare([&](Channel& out) { create_script_patch(*game, from, to, out); });
    }
    CompareRun apply(const std::string& original, const std::string& patch) {
        // apply_script_patch takes no channel, so the listing stays empty and the tests look at
        // the printed text and the .new file.
        return run_compare([&](Channel&) { apply_script_patch(*game, original, patch); });
    }
};

TEST_F(CompareScripts, CreatedPatchTurnsTheOldScriptIntoTheNew) {
    dir.write("new.bcs", kNew);
    CompareRun run = create("FIGHT.BCS", "new.bcs");
    EXPECT_FALSE(run.failure);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.listing,
              "// TP2 patch to turn FIGHT.BCS into new.bcs.  For example using:\n"
              "COPY_EXISTING ~FIGHT.BCS~ ~override/FIGHT.BCS~\n"
              "\tAPPLY_BCS_PATCH ~new.bcs.patch~\n");
    std::string patch = file_text("new.bcs.patch");
    EXPECT_EQ(patch, installer::make_patch(kOld, kNew, 20));
    EXPECT_TRUE(patch.starts_with("@@ -1,16 +1,16 @@\n")) << patch;

    CompareRun applied = apply("FIGHT.BCS", "new.bcs.patch");
    EXPECT_FALSE(applied.failure);
    EXPECT_EQ(applied.printed, "Saving new file to FIGHT.BCS.new\n");
    // The result goes to a new file in the working folder, under the resource's name.
    EXPECT_EQ(file_text("FIGHT.BCS.new"), kNew);
}

TEST_F(CompareScripts, EqualScriptsGiveAnEmptyPatch) {
    dir.write("same.bcs", kOld);
    CompareRun run = create("same.bcs", "FIGHT.BCS");
    EXPECT_FALSE(run.failure);
    // file_text also gives an empty string for a file that isn't there, so the existence check is
    // what proves that an empty patch was written.
    EXPECT_TRUE(dir.exists("FIGHT.BCS.patch"));
    EXPECT_EQ(file_text("FIGHT.BCS.patch"), "");
}

TEST_F(CompareScripts, APatchThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
    dir.write("new.bcs", kNew);
    // Writing a file below new.bcs.patch makes a folder of that name, so the patch file can't be
    // opened for writing.
    dir.write("new.bcs.patch/keep", "a folder where the patch file should go");
    CompareRun run = create("FIGHT.BCS", "new.bcs");
    EXPECT_FALSE(run.failure);
    // The TP2 code must not appear when the patch it names could not be written.
    EXPECT_EQ(run.listing, "");
    EXPECT_TRUE(run.printed.starts_with("create_patch: couldn't create patch: ")) << run.printed;
    EXPECT_NE(run.printed.find("\nFailed to create patch for [FIGHT.BCS] to [new.bcs] : "),
              std::string::npos)
        << run.printed;
}

TEST_F(CompareScripts, AppliedPatchesReportHunksAlreadyThereOrBad) {
    dir.write("new.bcs", kNew);
    dir.write("p.patch", installer::make_patch(kOld, kNew, 20));
    // new.bcs already holds the 4 that the hunk would put in, so the hunk counts as applied and no
    // .new file is made.
    CompareRun already = apply("new.bcs", "p.patch");
    EXPECT_FALSE(already.failure);
    EXPECT_TRUE(already.printed.starts_with("*** CHUNK ALREADY APPLIED:\n    @@ -1,16 +1,16 @@\n"))
        << already.printed;
    EXPECT_TRUE(
        already.printed.ends_with("WARNING: 1 chunks in patch file p.patch already applied.\n"
                                  "File new.bcs unchanged by patch p.patch.\n"))
        << already.printed;
    EXPECT_FALSE(dir.exists("new.bcs.new"));

    // This script matches neither the old nor the new side of the hunk, so the hunk is bad and
    // nothing is saved.
    dir.write("other.bcs", "SC\nSC\n");
    CompareRun bad = apply("other.bcs", "p.patch");
    EXPECT_FALSE(bad.failure);
    EXPECT_TRUE(bad.printed.starts_with("!!! FAILED PATCH CHUNK:\n")) << bad.printed;
    EXPECT_TRUE(
        bad.printed.ends_with("ERROR: Cannot apply patch p.patch (1 bad chunks).\n"
                              "Failed to patch file [other.bcs] with patch [p.patch] : "
                              "Cannot Apply Patch\n"))
        << bad.printed;
    EXPECT_FALSE(dir.exists("other.bcs.new"));

    // Text without any hunk heading is reported as a failed patch too, and the command still
    // returns normally.
    dir.write("junk.patch", "not a patch\n");
    CompareRun junk = apply("new.bcs", "junk.patch");
    EXPECT_FALSE(junk.failure);
    EXPECT_NE(junk.printed.find("Failed to patch file [new.bcs] with patch [junk.patch] : "),
              std::string::npos)
        << junk.printed;
    EXPECT_FALSE(dir.exists("new.bcs.new"));
}

TEST_F(CompareScripts, AMissingScriptOrPatchEndsTheCommand) {
    dir.write("new.bcs", kNew);
    // Each side is missing once, and the failure names the missing resource either way.
    for (const auto& [a, b] :
         {std::pair{"NONE.BCS", "new.bcs"}, std::pair{"new.bcs", "NONE.BCS"}}) {
        SCOPED_TRACE(std::string(a) + " " + b);
        CompareRun created = create(a, b);
        EXPECT_EQ(created.failure.value_or(""), "resource [NONE.BCS] not found");
        EXPECT_TRUE(created.printed.starts_with("\nERROR locating resource:\n")) << created.printed;
        CompareRun applied = apply(a, b);
        EXPECT_EQ(applied.failure.value_or(""), "resource [NONE.BCS] not found");
    }
    // The second pair would have named its patch after NONE.BCS, so this shows the lookup failed
    // before any patch was written.
    EXPECT_FALSE(dir.exists("NONE.BCS.patch"));
}

}  // namespace
}  // namespace mirel::tools
