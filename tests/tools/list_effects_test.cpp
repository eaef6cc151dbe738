/*
 * Runs the effect listing on items, spells and EFF files of a small temporary game and compares
 * the printed text and the failure that ended it. small_game builds and loads the game, and
 * run_listing calls the listing with standard output captured and turns a Failure into its text.
 * One test covers how effects are named; the other adds damaged files to override and shows which
 * problems let the listing go on to the next name and which stop it.
 */
#include "tools/list_effects.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "resources/game_context.h"
#include "support/game_files.h"
#include "support/resource_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::tools {
namespace {

using namespace mirel::testing;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A game with an item in its archive (and a spell and an EFF file in override); talk-table entry
// 5 has a sound.
resources::GameContext small_game(const TempDir& dir) {
    ItemFile sword;
    sword.extended_headers = 1;
    // The first number is the opcode. For 139 the third is the strref, 5 or the nonexistent 999;
    // for 101 the fourth is the opcode made harmless, 25 being listed as Poison. The -2 of opcode
    // 0 does not appear in the listing.
    sword.features = {{139, 2, 5, 0, 0}, {101, 1, 0, 25, 0}, {0, 1, -2, 0, 0}, {139, 2, 999, 0, 0}};
    write_game(dir, {GameArchive{"data\\ITEMS.BIF", {{"SW1H01", "ITM", item_file_bytes(sword)}}}});
    TlkFile main = numbered_tlk(10, "Text ");
    main.entries[5].sound = "GREET01";
    dir.write("dialog.tlk", tlk_file_bytes(main));
    ItemFile spell{.signature = "SPL V1  "};
    // 319 is the highest opcode with a name, and it is listed in hexadecimal: 319 = 256 + 48 + 15
    // = 13F.
    spell.features = {{319, 0, 0, 0, 0}, {16, 0, 0, 0, 0}};
    dir.write("override/SPWI101.SPL", item_file_bytes(spell));
    dir.write("override/cure.eff", eff_file_bytes(101, 1, 0, 209));
    resources::game_settings().candidate_dirs = {"."};
    CaptureStdout();
    resources::GameContext game = resources::load_game();
    GetCapturedStdout();
    return game;
}

// What the listing writes, and the failure that ended it ("" when none).
std::pair<std::string, std::string> run_listing(resources::GameContext& game,
                                                const std::vector<std::string>& names) {
    Channel out = Channel::standard_output();
    std::string failure;
    // The listing and the messages of the resource lookup both go to standard output, so one
    // capture keeps them in the order they were printed.
    CaptureStdout();
    try {
        list_effects(game, names, out);
    } catch (const Failure& f) {
        failure = f.what();
    }
    return {GetCapturedStdout(), failure};
}

TEST(ListEffects, NamesStringsAndImmunities) {
    TempDir dir;
    resources::GameContext game = small_game(dir);
    // The names differ in case from the stored ones. They are found all the same, and each heading
    // repeats the name as it was asked for.
    auto [out, failure] = run_listing(game, {"sw1h01.itm", "spwi101.spl", "Cure.Eff"});
    EXPECT_EQ(failure, "");
    // The item comes from its archive, which reports itself when it is opened.
    EXPECT_EQ(out,
              "[./data/ITEMS.BIF] 398 bytes, 1 files, 0 tilesets\n"
              "[sw1h01.itm] has effects:\n"
              "\tDisplay string ~Text 5~ [GREET01] #5\n"
              "\tImmunity to effect (Poison)\n"
              "\tBonus to AC\n"
              "\tDisplay string <Invalid Strref 999> #999\n"
              "[spwi101.spl] has effects:\n"
              "\tUnknown (13F)\n"
              "\tHaste\n"
              "[Cure.Eff] has effects:\n"
              "\tImmunity to effect (Power word: Kill)\n");
}

TEST(ListEffects, DamagedItemsListNothingOtherFailuresEndTheListing) {
    TempDir dir;
    resources::GameContext game = small_game(dir);
    // These files are added after the game was loaded and are still found, so override is searched
    // when a name is asked for.
    dir.write("override/BAD.ITM", "ITM V9  and some more bytes");
    dir.write("override/BAD.EFF", eff_file_bytes(1, 0, 0, 0, "EFF V1.0"));
    // The good effect comes first, to show that Haste is already printed when opcode 320 ends the
    // listing.
    dir.write("override/FAR.SPL",
              item_file_bytes(
                  {.signature = "SPL V1  ", .features = {{16, 0, 0, 0, 0}, {320, 0, 0, 0, 0}}}));
    // The immunity's own opcode, 101, is in range; the -1 it refers to is not, and it fails the
    // same check.
    dir.write("override/IMM.SPL",
              item_file_bytes({.signature = "SPL V1  ", .features = {{101, 0, 0, -1, 0}}}));
    struct Case {
        std::vector<std::string> names;
        std::string out;
        std::string failure;
    };
    // Where a second name is given, its presence in the output tells whether the listing went on:
    // it does after bad.itm, but not after bad.eff or missing.itm. The heading is printed before
    // the contents are checked but after the lookup, so bad.eff has one and missing.itm has none.
    const Case cases[] = {
        {{"bad.itm", "spwi101.spl"},
         "[bad.itm] has effects:\nERROR: not a valid SPL/ITM file (wrong sig)\n"
         "ERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n"
         "[spwi101.spl] has effects:\n\tUnknown (13F)\n\tHaste\n",
         ""},
        {{"bad.eff", "spwi101.spl"},
         "[bad.eff] has effects:\n",
         "not a valid EFF v2.0 file (wrong sig)"},
        {{"far.spl"},
         "[far.spl] has effects:\n\tHaste\n",
         "effect opcode 320 has no name (known opcodes are 0 -- 319)"},
        {{"imm.spl"},
         "[imm.spl] has effects:\n",
         "effect opcode -1 has no name (known opcodes are 0 -- 319)"},
        {{"missing.itm", "spwi101.spl"},
         "\nERROR locating resource:\nResource [MISSING.ITM] not found in KEY file:\n"
         "\t[./chitin.key]\n",
         "resource [MISSING.ITM] not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names[0]);
        auto [out, failure] = run_listing(game, c.names);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(failure, c.failure);
    }
}

}  // namespace
}  // namespace mirel::tools
