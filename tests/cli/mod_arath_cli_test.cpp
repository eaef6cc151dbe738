// The Arath NPC of the shared corpus installed and uninstalled on a Throne of Bhaal game holding
// what its component reads, run as a player would run it.

#include <gtest/gtest.h>

#include <string>

#include "support/arath_game.h"
#include "support/dlg_files.h"
#include "support/mod_games.h"
#include "support/temp_dir.h"

namespace mirel::testing {
namespace {

TEST(ModArathCli, TheComponentInstallsAndUninstalls) {
    const auto mod = corpus_mod("SpellholdStudios__Arath_NPC");
    if (!mod) GTEST_SKIP() << "the corpus mods are not beside the project";
    TempDir dir;
    copy_mod(*mod, dir);
    write_arath_game(dir);
    // English, then the one component.
    install_each_and_uninstall(dir, "arath", {"0\nY\n"}, {"arath"}, "0\n", [&] {
        EXPECT_EQ(dir.read("override/lk#arath.cre").substr(0x2cc, 8), "lk#arath");
        EXPECT_NE(dir.read("override/lk#arvmp.cre").find("LK#ARBDY"), std::string::npos);
        EXPECT_NE(dir.read("override/lk#arwre.cre").find("MINHP1"), std::string::npos);
        // The slavers' areas each gain the region that starts the mod's scenes.
        for (const char* area : {"AR0404", "AR0405", "AR0700"})
            EXPECT_EQ(get32(dir.read(std::string("override/") + area + ".are"), 0x5a) & 0xffff,
                      1u)
                << area;
        // The tables: Imoen's banter file mended, the kit numbers set, the spell actions added.
        EXPECT_NE(dir.read("override/interdia.2da").find("BIMOEN2  "), std::string::npos);
        EXPECT_NE(dir.read("override/kit.ids").find("0x4000 TRUECLASS"), std::string::npos);
        EXPECT_NE(dir.read("override/ACTION.IDS").find("31 SpellRES(S:RES*,O:Target*)"),
                  std::string::npos);
        EXPECT_NE(dir.read("override/yoshimox.dlg").find("SetGlobal(\"LK#ArathYoshBetray\""),
                  std::string::npos);
        EXPECT_TRUE(dir.exists("override/LK#ARATJ.DLG"));
        EXPECT_TRUE(dir.exists("override/lk#arath.bcs"));
    });
}

}  // namespace
}  // namespace mirel::testing
