// The RPG Solaufein Flirt Pack of the shared corpus installed and uninstalled on Throne of Bhaal
// and Baldur's Gate II: Enhanced Edition fixtures that already hold the romance it extends, run
// as a player would run it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/mod_games.h"
#include "support/script_ids.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

// The romance's line the flirt pack finds Solaufein's state by.
constexpr const char* kRomanceLine = "Then walk beside me a while, and let the others go ahead.";
constexpr int kRomanceStrref = 40;
constexpr int kRomanceState = 130;

// Solaufein's dialogue as the romance leaves it: the state saying its line, with a reply, among
// others that each end the talk.
std::string romance_dialogue() {
    DlgBytes d;
    for (int i = 0; i <= kRomanceState + 2; ++i)
        d.states.push_back(
            {i == kRomanceState ? kRomanceStrref : 1, -1, {{kDlgExit, 0, 0, 0, 0, "", 0}}});
    d.state_triggers = {"True()\r\n"};
    d.states[kRomanceState].trigger = 0;
    d.states[kRomanceState].transitions = {{kDlgReply | kDlgExit, 2, 0, 0, 0, "", 0}};
    return build_dlg(d);
}

std::vector<GameResource> flirt_pack_ids() {
    std::vector<GameResource> resources = script_ids();
    const std::vector<std::pair<std::string, std::string>> more = {
        {"TRIGGER",
         "0x4036 Range(O:Object*,I:Range*)\r\n0x4038 RandomNum(I:Range*,I:Value*)\r\n"
         "0x4063 Detect(O:Object*)\r\n0x4079 IsGabber(O:Object*)\r\n"
         "0x40D5 ActuallyInCombat()\r\n0x4024 False()\r\n"},
        {"ACTION", "83 SmallWait(I:Time*)\r\n"},
        {"EA", "28 GOODCUTOFF\r\n128 NEUTRAL\r\n199 EVILBUTBLUE\r\n"},
        {"AREATYPE", "0x0001 OUTDOOR\r\n"},
        {"STATE", "0x00000080 STATE_SLEEPING\r\n"},
    };
    for (GameResource& resource : resources)
        for (const auto& [name, lines] : more)
            if (resource.name == name && resource.extension == "IDS") resource.content += lines;
    return resources;
}

TEST(ModSolaufeinCli, InstallsOnThroneOfBhaalAndItsEnhancedEditionWithTheRomance) {
    const auto mod = corpus_mod("SpellholdStudios__Solaufein_Flirt_Pack");
    if (!mod) GTEST_SKIP() << "the corpus mods are not beside the project";
    for (bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced ? "bg2ee" : "tob");
        TempDir dir;
        copy_mod(*mod, dir);
        std::vector<GameResource> resources = flirt_pack_ids();
        resources.insert(resources.end(), {{"AR6200", "ARE", "AREAV1.0"},
                                           {"SOLA", "DLG", romance_dialogue()},
                                           {"SOLA", "BCS", kEmptyScript}});
        write_game(dir, {GameArchive{"data\\GAME.BIF", resources}});
        if (enhanced) dir.write("engine.lua", "");
        dir.write("override/.keep", "");
        TlkFile tlk = numbered_tlk(60);
        tlk.entries[kRomanceStrref].text = kRomanceLine;
        dir.write("dialog.tlk", tlk_file_bytes(tlk));
        // The romance, installed before, and its translation the pack reads.
        dir.write("solarom/english/sola.tra", std::string("@229 = ~") + kRomanceLine + "~\r\n");
        if (!enhanced) {
            // Without the romance the pack refuses.
            MirelResult r = run_setup(dir, "rpgsolaflirtpack", {}, "Y\n");
            EXPECT_NE(r.out.find("SKIPPING: [The RPG Solaufein Flirt Pack for BG2 (Rated NC17)]\n"
                                 "\tThis mod requires the Weimer's Solaufein Romance Mod"),
                      std::string::npos)
                << r.out;
            EXPECT_FALSE(dir.exists("override/SOLA.DLG"));
        }
        dir.write("Mirel.log", "~SOLAROM/SETUP-SOLAUFEIN.TP2~ #0 #0 // Solaufein Romance\r\n");
        // One language, so only the component is asked about.
        install_each_and_uninstall(dir, "rpgsolaflirtpack", {"Y\n"}, {"rpgsolaflirtpack"}, "", [&] {
            const std::string sola = dir.read("override/SOLA.DLG");
            EXPECT_GT(get32(sola, kDlgStateCount), 133u);
            // The romance's own opening now never fires.
            EXPECT_NE(sola.find("False()"), std::string::npos);
            EXPECT_NE(dir.read("override/sola.bcs").find("RPGSolaFlirt"), std::string::npos);
        });
        // Taking the pack off leaves the romance installed.
        EXPECT_NE(dir.read("Mirel.log").find("SOLAROM/SETUP-SOLAUFEIN.TP2"), std::string::npos);
    }
}

}  // namespace
}  // namespace mirel::testing
