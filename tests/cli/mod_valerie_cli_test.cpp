// The Valerie NPC mod of the shared corpus installed and uninstalled on fixtures of two of the
// games it targets, run as a player would run it.

#include <gtest/gtest.h>

#include <string>

#include "support/dlg_files.h"
#include "support/mod_games.h"
#include "support/temp_dir.h"
#include "support/valerie_game.h"

namespace mirel::testing {
namespace {

TEST(ModValerieCli, InstallsOnBaldursGateEnhancedEdition) {
    const auto mod = corpus_mod("SpellholdStudios__Valerie_NPC");
    if (!mod) GTEST_SKIP() << "the corpus mods are not beside the project";
    TempDir dir;
    copy_mod(*mod, dir);
    write_valerie_game(dir, bgee_valerie_game());
    // The one component, in English and in Russian (whose texts are converted to UTF-8 first).
    install_each_and_uninstall(dir, "valerie", {"0\nY\n", "1\nY\n"}, {"valerie"}, "0\n", [&] {
        const std::string cre = dir.read("override/t2val.cre");
        EXPECT_EQ(cre.substr(0x248, 6), std::string("t2val\0", 6));
        EXPECT_EQ(cre.substr(0x2cc, 6), std::string("t2val\0", 6));
        // The enhanced edition's portraits.
        EXPECT_EQ(cre.substr(0x34, 7), std::string("t2valm\0", 7));
        EXPECT_TRUE(dir.exists("override/t2valm.bmp"));
        // Forest and outdoor; city and outdoor.
        EXPECT_EQ(dir.read("override/AR1500.are").at(0x48), 0x11);
        EXPECT_EQ(dir.read("override/AR4000.are").at(0x48), 0x09);
        EXPECT_NE(dir.read("override/AR4800.bcs").find("T2ValExists"), std::string::npos);
        EXPECT_NE(dir.read("override/pdialog.2da").find("T2VALJ"), std::string::npos);
        EXPECT_NE(dir.read("override/interdia.2da").find("BT2VAL"), std::string::npos);
        EXPECT_NE(dir.read("override/state.ids").find("CD_STATE_NOTVALID"), std::string::npos);
        EXPECT_NE(dir.read("override/GTIMES.IDS").find("FIFTEEN_TURNS"), std::string::npos);
        // The shouts take their names from the new table.
        EXPECT_NE(dir.read("override/action.ids").find("106 Shout(I:ID*SHOUTIDS)"),
                  std::string::npos);
        EXPECT_NE(dir.read("override/trigger.ids").find("Heard(O:Object*,I:ID*SHOUTIDS)\r\n"),
                  std::string::npos);
        // The kit table gains the kits it lacks, and only those.
        const std::string kits = dir.read("override/kit.ids");
        EXPECT_EQ(kits.find("TRUECLASS"), kits.rfind("TRUECLASS")) << kits;
        EXPECT_NE(kits.find("0x40000000 BARBARIAN"), std::string::npos);
        // Made from the mod's inline file, the game having none.
        EXPECT_EQ(dir.read("override/shoutids.ids").substr(0, 7), "90\n123 ");
        // Her banters extend the others' files; her interjections branch from theirs.
        EXPECT_GT(get32(dir.read("override/BSKIE.DLG"), kDlgStateCount), 1u);
        EXPECT_GT(get32(dir.read("override/T2VALJ.DLG"), kDlgStateCount), 20u);
        EXPECT_TRUE(dir.exists("override/t2vald.bcs"));
    });
    // The Russian texts reached the talk table as UTF-8.
    EXPECT_NE(dir.read("dialog.tlk").find("\xD0\x92\xD0\xB0\xD0\xBB\xD0\xB5\xD1\x80\xD0\xB8"),
              std::string::npos);
}

TEST(ModValerieCli, InstallsOnSiegeOfDragonspear) {
    const auto mod = corpus_mod("SpellholdStudios__Valerie_NPC");
    if (!mod) GTEST_SKIP() << "the corpus mods are not beside the project";
    TempDir dir;
    copy_mod(*mod, dir);
    ValerieGame game = bgee_valerie_game();
    game.areas.push_back("BD0010");
    game.scripts.push_back("BD0103");
    write_valerie_game(dir, game);
    install_each_and_uninstall(dir, "valerie", {"0\nY\n"}, {"valerie"}, "0\n", [&] {
        // She leaves the party when the campaign moves on to Dragonspear.
        EXPECT_NE(dir.read("override/bd0103.bcs").find("T2Val"), std::string::npos);
    });
}

TEST(ModValerieCli, InstallsOnBaldursGateTrilogy) {
    const auto mod = corpus_mod("SpellholdStudios__Valerie_NPC");
    if (!mod) GTEST_SKIP() << "the corpus mods are not beside the project";
    TempDir dir;
    copy_mod(*mod, dir);
    write_valerie_game(dir, bgt_valerie_game());
    install_each_and_uninstall(dir, "valerie", {"0\nY\n"}, {"valerie"}, "0\n", [&] {
        // The Throne of Bhaal row mended, then the table laid out again.
        const std::string interdia = dir.read("override/interdia.2da");
        EXPECT_NE(interdia.find("\nIMOEN2 BIMOEN2\n"), std::string::npos) << interdia;
        EXPECT_NE(interdia.find("BT2VAL"), std::string::npos);
        // Imoen's banter file made for her, then extended by Valerie's banters.
        EXPECT_GT(get32(dir.read("override/BIMOEN2.DLG"), kDlgStateCount), 1u);
        EXPECT_GT(get32(dir.read("override/BGSENDAI.DLG"), kDlgStateCount), 16u);
        EXPECT_NE(dir.read("override/aram00.bcs").find("T2Val"), std::string::npos);
        EXPECT_NE(dir.read("override/AR3700.bcs").find("T2ValExists"), std::string::npos);
        EXPECT_EQ(dir.read("override/ARW500.are").at(0x48), 0x11);
        // The classic games' portraits.
        EXPECT_EQ(dir.read("override/t2val.cre").substr(0x34, 7), std::string("t2vals\0", 7));
        EXPECT_TRUE(dir.exists("override/t2vals.bmp"));
    });
}

}  // namespace
}  // namespace mirel::testing
