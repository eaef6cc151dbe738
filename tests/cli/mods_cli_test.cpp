// The real mods of the shared corpus installed and uninstalled on fixture games holding what
// each of their components reads, run as a player would run them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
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

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

const std::string kEmptyScript = "SC\nSC\n";

std::string one_state_dialogue() {
    DlgBytes d;
    d.states = {{0, -1, {{kDlgExit, 0, 0, 0, 0, "", 0}}}};
    return build_dlg(d);
}

// The strings of a talk table, in strref order.
std::vector<std::string> tlk_strings(const std::string& bytes) {
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes.at(at + k));
        return v;
    };
    std::vector<std::string> strings;
    const uint32_t count = u32(10), base = u32(14);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 18 + 26 * size_t{i};
        strings.push_back(bytes.substr(base + u32(entry + 18), u32(entry + 22)));
    }
    return strings;
}

// Installs the mod once per set of answers (each choosing one component or subcomponent, on
// standard input as a player types them), then uninstalls it: the game comes back byte for byte
// each time, and the talk table only grows. uninstall_input answers the uninstalling run.
void install_each_and_uninstall(const TempDir& dir, const std::string& setup,
                                const std::vector<std::string>& answers,
                                const std::vector<std::string>& mod_folders,
                                const std::string& uninstall_input = "",
                                const std::function<void()>& check_installed = [] {}) {
    std::vector<std::string> skip = mod_folders;
    skip.push_back("dialog.tlk");
    // The installer's own record of what is installed, its log and the program's link.
    skip.push_back("Mirel.log");
    skip.push_back("setup-" + setup);
    skip.push_back("SETUP-" + upper(setup) + ".DEBUG");
    const auto before = game_files(dir, skip);
    const size_t original_strings = tlk_strings(dir.read("dialog.tlk")).size();
    for (const std::string& input : answers) {
        SCOPED_TRACE("answers " + input);
        const std::vector<std::string> strings_before = tlk_strings(dir.read("dialog.tlk"));
        MirelResult r = run_setup(dir, setup, {}, input);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out << r.err;
        const std::vector<std::string> strings = tlk_strings(dir.read("dialog.tlk"));
        // Strings a reinstall adds again are found, not added twice.
        EXPECT_GT(strings.size(), original_strings);
        EXPECT_TRUE(std::equal(strings_before.begin(), strings_before.end(), strings.begin()));
        check_installed();
        r = run_setup(dir, setup, {"--uninstall"}, uninstall_input);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(differing_files(before, game_files(dir, skip)), std::vector<std::string>{})
            << r.out << r.err;
    }
}

TEST(ModsCli, GarricksInfatuationOnAnEnhancedEdition) {
    const auto mod = corpus_mod("Gibberlings3__Garricks_Infatuation");
    if (!mod) GTEST_SKIP() << "the corpus mods are not beside the project";
    TempDir dir;
    copy_mod(*mod, dir);
    std::vector<GameResource> resources = script_ids();
    resources.insert(resources.end(), {{"AR2600", "ARE", "AREAV1.0"},
                                       {"GARRIJ", "DLG", one_state_dialogue()},
                                       {"BXZAR", "DLG", one_state_dialogue()},
                                       {"NEERA", "DLG", one_state_dialogue()},
                                       {"GARRICK", "BCS", kEmptyScript}});
    write_game(dir, {GameArchive{"data\\GAME.BIF", resources}});
    dir.write("engine.lua", "");
    dir.write("override/.keep", "");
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
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(6000)));
    // English, then the one component.
    install_each_and_uninstall(dir, "minscfriendship", {"0\nY\n"}, {"minscfriendship"}, "0\n", [&] {
        EXPECT_EQ(get32(dir.read("override/misc84.itm"), 0x18) & (1u << 11), 1u << 11);
        EXPECT_NE(dir.read("override/itemdial.2da").find("misc84"), std::string::npos);
        EXPECT_GT(get32(dir.read("override/MISC84.DLG"), kDlgStateCount), 1u);
        EXPECT_TRUE(dir.exists("override/minscd.bcs"));
    });
}

}  // namespace
}  // namespace mirel::testing
