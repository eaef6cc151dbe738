/*
 * Runs the command line tool through run_in in a temporary folder and compares its exit code,
 * screen output and written files with exact text. Both tests first lay down the same small game,
 * then add the loose files they need. The expected text fixes the order of the output as well as
 * its wording.
 */
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/resource_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

constexpr const char* kVersionLine = "[mirel] Mirel version 133\n";

void write_fixture_game(const TempDir& dir) {
    ItemFile sword;
    // The effect listing reads these two back: 139 with 3 in third place prints as Display string
    // ~Text 3~ #3, and 101 with 25 in fourth place as Immunity to effect (Poison).
    sword.features = {{139, 2, 3, 0, 0}, {101, 1, 0, 25, 0}};
    write_game(dir, {GameArchive{"data\\ITEMS.BIF", {{"SW1H01", "ITM", item_file_bytes(sword)}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(10, "Text ")));
}

// Folders newest first; the TP2 text goes to the text output, the other lines to the screen.
TEST(ToolSteps, AutomateWritesTheTextOutput) {
    TempDir dir;
    write_fixture_game(dir);
    dir.write("one/x.sto", store_file_bytes(4));
    dir.write("two/y.sto", store_file_bytes(5));
    dir.write("two/z.bam", "BAM V1  ");
    // The minimum itself is left out: with 4, x.sto gets its COPY line but no SAY, while y.sto
    // with 5 gets SAY NAME2 ~Text 5~.
    MirelResult r = run_in(dir, {"--automate", "one", "--automate", "two", "--automate-min", "4",
                                 "--textout", "mod.tp2"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.substr(r.out.find("Not automating")), "Not automating [two/z.bam]\n");
    // Quoted paths are padded to 30 columns: ~two/y.sto~ has 11 characters and gets 19 spaces,
    // ~override/y.sto~ has 16 and gets 14.
    EXPECT_EQ(dir.read("mod.tp2"), "\r\nCOPY ~two/y.sto~" + std::string(19, ' ') +
                                       " ~override/y.sto~" + std::string(14, ' ') +
                                       "\r\n  SAY NAME2 ~Text 5~ \r\n"
                                       "\r\nCOPY ~one/x.sto~" +
                                       std::string(19, ' ') + " ~override/x.sto~" +
                                       std::string(14, ' ') + "\r\n");

    MirelResult missing = run_in(dir, {"--nogame", "--automate", "nowhere", "--tlkout", "."});
    EXPECT_EQ(missing.out, std::string(kVersionLine) +
                               "\nERROR: unable to read folder [nowhere]: No such file or "
                               "directory\n");
}

// --list-eff names newest first, then the file arguments in order.
TEST(ToolSteps, ListEffectsOfOptionsThenFileArguments) {
    TempDir dir;
    write_fixture_game(dir);
    dir.write("override/HASTE.SPL",
              item_file_bytes({.signature = "SPL V1  ", .features = {{16, 0, 0, 0, 0}}}));
    dir.write("override/a.eff", eff_file_bytes(0, 1, 2, 3));
    dir.write("b.eff", eff_file_bytes(44, 1, 2, 3));
    // haste.spl and A.EFF are found in override under another letter case, and the listing prints
    // the names as typed here.
    MirelResult r =
        run_in(dir, {"./b.eff", "--list-eff", "haste.spl", "--list-eff", "SW1H01.itm", "A.EFF"});
    EXPECT_EQ(r.exit_code, 0);
    std::string listing = r.out.substr(r.out.find("[SW1H01.itm]"));
    EXPECT_EQ(listing,
              "[SW1H01.itm] has effects:\n\tDisplay string ~Text 3~ #3\n"
              "\tImmunity to effect (Poison)\n"
              "[haste.spl] has effects:\n\tHaste\n"
              "[./b.eff] has effects:\n\tStrength bonus\n"
              "[A.EFF] has effects:\n\tBonus to AC\n");
}

}  // namespace
}  // namespace mirel::testing
