// The real mods of the shared corpus installed and uninstalled on fixture games holding what
// each of their components reads, run as a player would run them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/mod_games.h"
#include "support/resource_files.h"
#include "support/script_ids.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

TEST(ModsCli, GarricksInfatuationOnAnEnhancedEdition) {
    const auto mod = corpus_mod("Gibberlings3__Garricks_Infatuation");
    // Skipping returns from the test, so mod is known to hold a value where it is dereferenced
    // below.
    if (!mod) GTEST_SKIP() << "the corpus mods are not beside the project";
    TempDir dir;
    copy_mod(*mod, dir);
    std::vector<GameResource> resources = script_ids();
    // The dialogues, the script and the area join the IDS tables in one archive, so the mod's
    // patches start from archived files and not from override copies.
    resources.insert(resources.end(), {{"AR2600", "ARE", "AREAV1.0"},
                                       {"GARRIJ", "DLG", one_state_dialogue()},
                                       {"BXZAR", "DLG", one_state_dialogue()},
                                       {"NEERA", "DLG", one_state_dialogue()},
                                       {"GARRICK", "BCS", kEmptyScript}});
    write_game(dir, {GameArchive{"data\\GAME.BIF", resources}});
    // The file is empty because its presence alone makes the fixture an enhanced edition.
    dir.write("engine.lua", "");
    dir.write("override/.keep", "");
    // Three strings, numbered 0 to 2.
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    // One group of five timer speeds, asked about one by one: each is a choice of its question.
    install_each_and_uninstall(dir, "garrick_flirt",
                               {"A\n1\n", "A\n2\n", "A\n3\n", "A\n4\n", "A\n5\n"},
                               {"garrick_flirt"});
}

TEST(ModsCli, MinscFriendshipOnThroneOfBhaal) {
    const auto mod = corpus_mod("SpellholdStudios__MinscFriendship");
    if (!mod) GTEST_SKIP() << "the corpus mods are not beside the project";
    TempDir dir;
    copy_mod(*mod, dir);
    std::vector<GameResource> resources = script_ids();
    // ITEMDIAL has a single row, for MISC2B, and the list holds a MISC84 item but no MISC84
    // dialogue. The checks after the install rely on both.
    resources.insert(
        resources.end(),
        {{"AR6200", "ARE", "AREAV1.0"},
         {"MINSCJ", "DLG", one_state_dialogue()},
         {"MINSC25J", "DLG", one_state_dialogue()},
         {"IMOEN2J", "DLG", one_state_dialogue()},
         {"MINSC", "BCS", kEmptyScript},
         {"MINSC25", "BCS", kEmptyScript},
         {"BALDUR", "BCS", kEmptyScript},
         {"BALDUR25", "BCS", kEmptyScript},
         {"MISC84", "ITM", item_file_bytes(ItemFile{})},
         {"ITEMDIAL", "2DA", "2DA V1.0\r\n*\r\n        STRREF  DIALOG\r\nMISC2B  1000    x\r\n"}});
    write_game(dir, {GameArchive{"data\\GAME.BIF", resources}});
    dir.write("override/.keep", "");
    // The table must be long enough for the string 1000 that the ITEMDIAL row refers to.
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(6000)));
    // English, then the one component.
    install_each_and_uninstall(dir, "minscfriendship", {"0\nY\n"}, {"minscfriendship"}, "0\n", [&] {
        // The mask picks out one flag, 0x800, so the item's other flags cannot affect the check.
        EXPECT_EQ(get32(dir.read("override/misc84.itm"), 0x18) & (1u << 11), 1u << 11);
        // The fixture's table names only MISC2B, so this row can only come from the mod.
        EXPECT_NE(dir.read("override/itemdial.2da").find("misc84"), std::string::npos);
        // No such dialogue was put into the game above, so the install has to create it, and with
        // more than a single state.
        EXPECT_GT(get32(dir.read("override/MISC84.DLG"), kDlgStateCount), 1u);
        EXPECT_TRUE(dir.exists("override/minscd.bcs"));
    });
}

}  // namespace
}  // namespace mirel::testing
