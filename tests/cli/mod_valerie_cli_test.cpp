// The Valerie NPC mod of the shared corpus installed and uninstalled on a Baldur's Gate: Enhanced
// Edition fixture, run as a player would run it.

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
    write_valerie_game(dir);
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
        // Her banters extend the others' files; her interjections branch from theirs.
        EXPECT_GT(get32(dir.read("override/BSKIE.DLG"), kDlgStateCount), 1u);
        EXPECT_GT(get32(dir.read("override/T2VALJ.DLG"), kDlgStateCount), 20u);
        EXPECT_TRUE(dir.exists("override/t2vald.bcs"));
    });
}

}  // namespace
}  // namespace mirel::testing
