// The Angelo NPC of the shared corpus installed and uninstalled on a Throne of Bhaal game holding
// what each of its components reads, run as a player would run it.

#include <gtest/gtest.h>

#include <string>

#include "support/angelo_game.h"
#include "support/dlg_files.h"
#include "support/mod_games.h"
#include "support/ogg_files.h"
#include "support/temp_dir.h"

namespace mirel::testing {
namespace {

TEST(ModAngeloCli, EveryComponentInstallsAndUninstalls) {
    const auto mod = corpus_mod("Gibberlings3__Angelo");
    if (!mod) GTEST_SKIP() << "the corpus mods are not beside the project";
    TempDir dir;
    copy_mod(*mod, dir);
    write_angelo_game(dir);
    // Two of the NPC's sounds in the form the mod ships them (the corpus leaves its audio out).
    dir.write("angelo/audio/adangs01.ogg", ogg_tone(1, 22050, 2205));
    dir.write("angelo/audio/adangs02.ogg", ogg_tone(1, 22050, 4410));
    // English, the NPC, then each of the three portraits offered by one question.
    const std::string portraits[] = {"sisterv", "amaurea", "cassinus"};
    int choice = 0;
    install_each_and_uninstall(
        dir, "angelo", {"0\nY\n1\n", "0\nY\n2\n", "0\nY\n3\n"}, {"angelo"}, "0\n", [&] {
            const std::string portrait = portraits[choice++];
            EXPECT_EQ(dir.read("override/adangs02.wav").substr(0, 4), "RIFF");
            // The portrait of the chosen height replaces the one the NPC was given.
            EXPECT_EQ(dir.read("override/adangell.bmp"),
                      dir.read("angelo/portraits/" + portrait + "_330.bmp"));
            EXPECT_EQ(dir.read("override/adangelm.bmp"),
                      dir.read("angelo/portraits/" + portrait + "_170.bmp"));
            EXPECT_EQ(dir.read("override/ar1005.are").substr(0x94, 8),
                      std::string("ar1005\0\0", 8));
            // Each of the two ninjas copied from one file talks with a dialogue of its own name.
            EXPECT_EQ(dir.read("override/adnin02.cre").substr(0x2cc, 8),
                      std::string("adnin02\0", 8));
            EXPECT_NE(dir.read("override/pdialog.2da").find("ADANGEL      ADANGELP"),
                      std::string::npos);
            EXPECT_NE(dir.read("override/STATE.IDS").find("CD_STATE_NOTVALID"),
                      std::string::npos);
            // The summoning in the epilogue's dialogue gains the NPC's replies.
            EXPECT_GT(get32(dir.read("override/FATESP.DLG"), kDlgTransitionTable - 4), 9u);
            EXPECT_GT(get32(dir.read("override/ADANGELJ.DLG"), kDlgStateCount), 100u);
            EXPECT_TRUE(dir.exists("override/adang25.bcs"));
        });
}

TEST(ModAngeloCli, TheNpcInstallsAndUninstallsOnTheEnhancedEdition) {
    const auto mod = corpus_mod("Gibberlings3__Angelo");
    if (!mod) GTEST_SKIP() << "the corpus mods are not beside the project";
    TempDir dir;
    copy_mod(*mod, dir);
    write_angelo_game(dir, true);
    const std::string katana = dir.read("angelo/items/adwaki.itm");
    install_each_and_uninstall(dir, "angelo", {"0\nY\n1\n"}, {"angelo"}, "0\n", [&] {
        // The edition's own draining replaces the katana's: one of its two effects is gone and
        // the other drains to the wielder.
        const std::string patched = dir.read("override/adwaki.itm");
        EXPECT_EQ(patched.size(), katana.size() - 48);
        EXPECT_EQ(get32(patched, 170 + 8 * 48 + 0x2c), 1u);
        // The translations were made UTF-8 for the edition before their strings were added: the
        // banter's Windows-1252 apostrophes reach the talk table as UTF-8.
        const std::string banter = dir.read("angelo/english/badangel.tra");
        EXPECT_EQ(banter.find('\x92'), std::string::npos);
        EXPECT_NE(banter.find("\xE2\x80\x99"), std::string::npos);
        EXPECT_NE(dir.read("dialog.tlk").find("\xE2\x80\x99"), std::string::npos);
    });
}

}  // namespace
}  // namespace mirel::testing
