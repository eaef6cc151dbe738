// Mods whose components carry numbers, labels, choice groups, display groups and conditions,
// installed, installed again and uninstalled from the command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// The order matters: Extra needs Core and Old armour is refused because of it, so both outcomes
// depend on Core going in earlier in the same run. Extra has no DESIGNATED and takes 11, one after
// Core's 10. The spellings MY_CORE and setup-mymod.tp2 still match my_core and mymod.tp2.
const char* const kMod =
    "BACKUP ~mymod/backup~ SUPPORT ~me@example.com~\n"
    "VERSION ~v4~\n"
    "BEGIN ~Core~ DESIGNATED 10 LABEL ~my_core~\n"
    "  COPY ~mymod/a.txt~ ~override~\n"
    "  WARN ~careful: %TP2_BASE_NAME% %COMPONENT_NUMBER%~\n"
    "BEGIN ~Extra~\n"
    "  REQUIRE_PREDICATE MOD_IS_INSTALLED ~mymod.tp2~ ~MY_CORE~ ~needs the core~\n"
    "  COPY ~mymod/b.txt~ ~override~\n"
    "BEGIN ~Old armour~ FORBID_COMPONENT ~setup-mymod.tp2~ ~my_core~ ~conflicts with the core~\n"
    "  COPY ~mymod/c.txt~ ~override~\n"
    "BEGIN ~Red~ DESIGNATED 20 SUBCOMPONENT ~Colour~\n"
    "  COPY ~mymod/red.txt~ ~override/colour.txt~\n"
    "BEGIN ~Blue~ SUBCOMPONENT ~Colour~\n"
    "  COPY ~mymod/blue.txt~ ~override/colour.txt~\n"
    "BEGIN ~Never on this game~ REQUIRE_PREDICATE GAME_IS ~iwd2~ ~not for this game~\n"
    "  COPY ~mymod/c.txt~ ~override~\n";

// Gives each test its own temporary game with kMod as mymod.tp2. Two of the tests overwrite that
// script before the first run but go on using the text files written here.
class Tp2FlagsCli : public ::testing::Test {
  protected:
    void SetUp() override {
        write_game(dir_, {GameArchive{"data\\ITEMS.BIF", {{"AR6200", "ARE", "area"}}}});
        dir_.write("dialog.tlk", tlk_file_bytes(numbered_tlk(2)));
        fs::create_directories(dir_.path() + "/mymod/backup");
        // Each source file holds its own name, so the content of override/colour.txt tells which
        // component wrote it last.
        for (const char* name : {"a", "b", "c", "red", "blue"})
            dir_.write(std::string("mymod/") + name + ".txt", name);
        // This file exists before the mod does: uninstalling must bring its text back, whereas the
        // copied a.txt and b.txt must vanish.
        dir_.write("override/colour.txt", "before");
        dir_.write("mymod.tp2", kMod);
    }
    TempDir dir_;
};

TEST_F(Tp2FlagsCli, InstallReinstallAndUninstall) {
    MirelResult r = run_in(dir_, {"--yes", "mymod.tp2"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // Each text is searched for on its own, so the order is not checked. Core ends with warnings
    // because its WARN runs, with mymod and 10 put in for the two variables.
    for (const char* line : {
             "[mymod.tp2] version v4\n",
             "\nInstalling [Core]\nCopying 1 file(s) ...\n\ncareful: mymod 10\n",
             "\nSKIPPING: [Old armour]\n\tconflicts with the core\n",
             "\nSKIPPING: [Never on this game]\n\tnot for this game\n",
             "\nINSTALLED WITH WARNINGS [Core]\n",
             "\nSUCCESSFULLY INSTALLED [Extra]\n",
             "\nSUCCESSFULLY INSTALLED [Red]\n",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n---\n" << r.out;
    // With --yes the Colour group gets its first member, Red; Blue is not even reported as
    // skipped.
    EXPECT_EQ(r.out.find("[Blue]"), std::string::npos) << r.out;
    // Cut from the first ~MYMOD to the end, the log must hold exactly these entries, so a skipped
    // component must leave none.
    EXPECT_EQ(dir_.read("Mirel.log").substr(dir_.read("Mirel.log").find("~MYMOD")),
              "~MYMOD.TP2~ #0 #10 ~Core: v4~\r\n"
              "~MYMOD.TP2~ #0 #11 ~Extra: v4~\r\n"
              "~MYMOD.TP2~ #0 #20 ~Red: v4~\r\n");
    EXPECT_EQ(dir_.read("mymod/backup/20/UNINSTALL.20"), "override/colour.txt\n");
    EXPECT_EQ(dir_.read("override/colour.txt"), "red");

    // Installed again: each installed component is first taken off, then installed anew.
    MirelResult again = run_in(dir_, {"--yes", "mymod.tp2"});
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_NE(again.out.find("\nRemoving old installation of [Red] first ...\n"), std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("\nSKIPPING: [Old armour]\n"), std::string::npos);
    EXPECT_EQ(dir_.read("override/colour.txt"), "red");

    MirelResult u = run_in(dir_, {"--uninstall", "mymod.tp2"});
    EXPECT_EQ(u.exit_code, 0) << u.out;
    for (const char* line : {"\nRemoving [Core]\n", "\nRemoving [Extra]\n", "\nRemoving [Red]\n"})
        EXPECT_NE(u.out.find(line), std::string::npos) << line << "\n---\n" << u.out;
    // The text from SetUp is back even after two installations, because the second took Red off
    // before saving the file again. A backup made on top of the first would hold red and return
    // that.
    EXPECT_EQ(dir_.read("override/colour.txt"), "before");
    EXPECT_FALSE(dir_.exists("override/a.txt"));
    EXPECT_FALSE(dir_.exists("override/b.txt"));
    // Only comment lines are left of the mod.
    EXPECT_EQ(dir_.read("Mirel.log").find("\n~MYMOD"), std::string::npos) << dir_.read("Mirel.log");
}

TEST_F(Tp2FlagsCli, ChoiceGroupMenuAndDisplayGroups) {
    // A false condition takes a component out of the questions: Hidden gets no line in the Colour
    // menu, and Never shown, alone in its group, keeps the question about Other from being asked.
    dir_.write("mymod.tp2",
               "BACKUP ~mymod/backup~ AUTHOR ~me~ ASK_EVERY_COMPONENT\n"
               "BEGIN ~Red~ SUBCOMPONENT ~Colour~\n"
               "  COPY ~mymod/red.txt~ ~override/colour.txt~\n"
               "BEGIN ~Blue~ SUBCOMPONENT ~Colour~\n"
               "  COPY ~mymod/blue.txt~ ~override/colour.txt~\n"
               "BEGIN ~Hidden~ SUBCOMPONENT ~Colour~ (1 = 2)\n"
               "  COPY ~mymod/c.txt~ ~override/colour.txt~\n"
               "BEGIN ~Tweak~ GROUP ~Tweaks~\n"
               "  COPY ~mymod/a.txt~ ~override~\n"
               "BEGIN ~Never shown~ GROUP ~Other~ (0)\n"
               "  COPY ~mymod/b.txt~ ~override~\n");
    // The Tweaks group is declined; from the menu, 3 is no choice and 2 picks Blue.
    MirelResult r = run_in(dir_, {"mymod.tp2"}, "n\n3\n2\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The menu stands twice in a row because 3 is turned down without a message and the question
    // is put again.
    EXPECT_NE(r.out.find("\nShow the components of group [Tweaks]? [Y]es or [N]o? "
                         "\nInstall Component [Colour]\n1] Red\n2] Blue\n"
                         "[N]o change, [Q]uit or the number of your choice? "
                         "\nInstall Component [Colour]\n1] Red\n2] Blue\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("[Other]"), std::string::npos) << r.out;
    // Declining the group settles its component too: Tweak is not asked about although
    // ASK_EVERY_COMPONENT is set.
    EXPECT_EQ(r.out.find("Install Component [Tweak]"), std::string::npos) << r.out;
    EXPECT_EQ(dir_.read("override/colour.txt"), "blue");
    EXPECT_FALSE(dir_.exists("override/a.txt"));

    // Choosing the other member takes the installed one off first.
    MirelResult swap = run_in(dir_, {"mymod.tp2"}, "n\n1\n");
    // The second run finds Blue installed by the first and marks it in the menu.
    EXPECT_NE(swap.out.find("1] Red\n2] Blue (installed)\n"), std::string::npos) << swap.out;
    EXPECT_NE(swap.out.find("\nRemoving [Blue]\n"), std::string::npos) << swap.out;
    EXPECT_EQ(dir_.read("override/colour.txt"), "red");
}

TEST_F(Tp2FlagsCli, QuickMenuDecidesTheComponentsNotInstalled) {
    // Components without DESIGNATED count from 0, so the 1 in QUICK_MENU means Second. The menu
    // adds entry 0 itself and numbers the script's entries from 1.
    dir_.write("mymod.tp2",
               "BACKUP ~mymod/backup~ AUTHOR ~me~ ASK_EVERY_COMPONENT\n"
               "QUICK_MENU (~Only the second~ 1) (~None~)\n"
               "BEGIN ~First~ COPY ~mymod/a.txt~ ~override~\n"
               "BEGIN ~Second~ COPY ~mymod/b.txt~ ~override~\n");
    MirelResult r = run_in(dir_, {"mymod.tp2"}, "7\n1\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string menu =
        "\nQuick selection:\n 0] Ask about every component\n 1] Only the second\n 2] None\n"
        "Your choice? ";
    // 7 is no entry, so the menu is shown again. After the 1, Second is installed at once with no
    // question in between, even under ASK_EVERY_COMPONENT.
    EXPECT_NE(r.out.find(menu + menu + "\nInstalling [Second]\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[First]"), std::string::npos) << r.out;
    EXPECT_TRUE(dir_.exists("override/b.txt"));
    EXPECT_FALSE(dir_.exists("override/a.txt"));
}

}  // namespace
}  // namespace mirel::testing
