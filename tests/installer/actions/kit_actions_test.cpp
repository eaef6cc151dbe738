// ADD_KIT and ADD_MUSIC: every table they touch, in order, with the exact rows.

#include "installer/actions/kit_actions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "installer/game_text_fixture.h"
#include "installer/language/tp2_variables.h"
#include "resources/tlk.h"
#include "installer/tp2_test_support.h"

namespace mirel::installer {
namespace {

using game_text_testing::GameTextTest;
using tp2_test::parse_actions;

// Fields in written order: name, CLASWEAP row, WEAPPROF values, ABCLASRQ, ABCLSMOD, ABDCDSRQ,
// ABDCSCRQ, ALIGNMNT, DUALCLAS rows, CLAB file, kit tables, KITLIST tail, abbreviation, weapon
// styles, then the three strings.
const char* const kKit =
    "ADD_KIT ~SWASH~ ~SWASH 1 1~ ~1 2 3 4~ ~SWASH 9 0~ ~SWASH 0 0~ ~SWASH dd~ ~SWASH dc~ "
    "~SWASH al~ ~SWASH du~ ~mod/kits/clabsw.2da~ ~KITTABLE~ ~0x4000 4~ ~SW~ ~a b $~ "
    "SAY ~Swash lower~ SAY #1 SAY ~String 2~";

// Adds the two files that kKit needs and the archived game lacks: the ability table it copies and
// a 25STWEAP.2DA in override. Paths are relative, since the tests run inside the temporary game
// directory.
class KitTest : public GameTextTest {
  protected:
    // The rows differ in length on purpose. H and S have a word at column 4 (counting from 0), R
    // stops at column 3 and T has only its name, so one table covers both replacing and adding.
    void SetUp() override {
        GameTextTest::SetUp();
        dir.write("mod/kits/clabsw.2da", "2DA V1.0\nclab\n");
        dir.write("override/25STWEAP.2DA", "2DA V1.0\n0\nH A B C D\nR 1 2 3\nS 1 2 3 4\nT\n");
    }
};

// Comparing the whole output fixes the order of the thirteen nested actions and shows that nothing
// else is printed. Tables are not written in field order: ABCLSMOD is the fourth table field but
// is written near the end, after 25STWEAP.
TEST_F(KitTest, AddsTheKitToEveryTable) {
    std::string out = run(parse_actions(kKit).at(0));
    EXPECT_EQ(out,
              "Adding SWASH Kit ...\n"
              "Appending game text ...\nAppended text to [CLASWEAP.2DA]\n"
              "Appending game text column-wise ...\nAppended text to [WEAPPROF.2DA] column-wise\n"
              "Appending game text ...\nAppended text to [ABCLASRQ.2DA]\n"
              "Appending game text ...\nAppended text to [ABDCDSRQ.2DA]\n"
              "Appending game text ...\nAppended text to [ABDCSCRQ.2DA]\n"
              "Appending game text ...\nAppended text to [ALIGNMNT.2DA]\n"
              "Copying 1 file(s) ...\n"
              "Appending game text ...\nAppended text to [KITLIST.2DA]\n"
              "Appending game text ...\nAppended text to [LUABBR.2DA]\n"
              "Setting game text column-wise ...\nSet text in [25STWEAP.2DA] column-wise\n"
              "Appending game text ...\nAppended text to [ABCLSMOD.2DA]\n"
              "Appending game text ...\nAppended text to [DUALCLAS.2DA]\n"
              "Appending game text ...\nAppended text to [KITTABLE.2DA]\n"
              "Added SWASH Kit\n");
    // The old row keeps its CR LF, while the new row ends in a plain line feed.
    EXPECT_EQ(dir.read("override/CLASWEAP.2DA"),
              "2DA V1.0\n0\n  A B\nBERSERKER 1 1\r\nSWASH 1 1\n");
    // Four values serve six lines: the first two lines get only a trailing blank, the heading line
    // gets 1, and the three weapon rows get 2, 3 and 4.
    EXPECT_EQ(dir.read("override/WEAPPROF.2DA"),
              "2DA V1.0 \n0 \n    ID BERSERKER WIZARDSLAYER 1\nBASTARD 89 1 1 2\nLONG 90 1 0 3\n"
              "SHORT 91 0 1 4\n");
    // The archived table has blank lines and no final line feed. The blank lines go, and FIGHTER 9
    // is ended before the new row starts.
    EXPECT_EQ(dir.read("override/ABCLASRQ.2DA"), "2DA V1.0\n0\nMIN_STR\nFIGHTER 9\nSWASH 9 0\n");
    EXPECT_EQ(dir.read("override/ALIGNMNT.2DA"), "2DA V1.0\n0\nSWASH al\n");
    EXPECT_EQ(dir.read("override/CLABSW.2DA"), "2DA V1.0\nclab\n");
    // The lower name is new (strref 3), the mixed one #1, the help text an existing string.
    EXPECT_EQ(dir.read("override/KITLIST.2DA"),
              std::string(game_text_testing::kKitlist) + "3  SWASH 3 1 2 CLABSW 3 0x4000 4\n");
    // Only text that the game lacks is queued. The fixture sets the next strref to 3, which is why
    // the row above holds 3 for the lower name, then 1 and 2.
    EXPECT_EQ(resources::strings_to_add().queue.at(0).text, "Swash lower");
    // LUABBR is missing from the game and may be.
    EXPECT_EQ(dir.read("override/LUABBR.2DA"), "\nSWASH     SW\n");
    // Column 4 of 25STWEAP: replaced where the row reaches it, added where it does not.
    auto padded = [](std::initializer_list<const char*> words) {
        std::string line;
        // Each word fills 20 characters, so an empty word becomes 20 blanks. Words here must not
        // exceed 20 characters, because the subtraction is unsigned.
        for (const char* w : words) line += w + std::string(20 - std::string(w).size(), ' ');
        return line + "\n";
    };
    // The styles "a b $" follow two empty values and the kit name, one value for each of the six
    // lines. In H, D becomes SWASH; R gains a; in S, 4 becomes b; T gains a blank.
    EXPECT_EQ(dir.read("override/25STWEAP.2DA"),
              padded({"2DA", "V1.0", ""}) + padded({"0", ""}) +
                  padded({"H", "A", "B", "C", "SWASH"}) + padded({"R", "1", "2", "3", "a"}) +
                  padded({"S", "1", "2", "3", "b"}) + padded({"T", ""}));
    EXPECT_EQ(dir.read("override/DUALCLAS.2DA"), "2DA V1.0\n0\nSWASH du\n");
    // The new row is numbered 8, following 7 even though a line without a number comes last. Its
    // second value, 3, is the kit's number in KITLIST.
    EXPECT_EQ(dir.read("override/KITTABLE.2DA"), "2DA V1.0\n0\nA\n0  1\n7  2\nnotes\n8  3\n");
    EXPECT_EQ(variable_state().variables.at("SWASH"), "3");
    // The list is global, so a name left in it would let a later action pass over a missing table
    // without an error.
    EXPECT_TRUE(resources::game_settings().allow_missing.empty());
}

TEST_F(KitTest, AnExistingKitIsSkipped) {
    // The row holds the kit name in other letter case and inside a longer word, and still counts
    // as the same kit.
    dir.write("override/kitlist.2da", "2DA V1.0\n3  xSwAshBuckler 1 2 3\n");
    std::string out = run(parse_actions(kKit).at(0));
    EXPECT_EQ(out, "Adding SWASH Kit ...\n\n\nERROR: Kit [SWASH] already present! Skipping!\n\n");
    EXPECT_FALSE(dir.exists("override/CLASWEAP.2DA"));
    // The check comes before the strings are resolved, so a skipped kit adds no text to the game
    // either.
    EXPECT_TRUE(resources::strings_to_add().queue.empty());
}

TEST_F(KitTest, FailuresStopTheKit) {
    std::string out;
    std::string kit = kKit;
    // No translation is loaded, so @7 cannot be resolved. The strings are resolved before the
    // first table is written, hence no CLASWEAP.2DA below.
    kit.replace(kit.find("SAY #1"), 6, "SAY @7");
    EXPECT_EQ(failure(parse_actions(kit).at(0), &out), "resolve");
    EXPECT_NE(out.find("ERROR: cannot resolve KIT mixed string\n"), std::string::npos) << out;
    EXPECT_FALSE(dir.exists("override/CLASWEAP.2DA"));

    // A missing ability table fails at its copy, after the tables before it were written.
    std::filesystem::remove("mod/kits/clabsw.2da");
    EXPECT_NE(failure(parse_actions(kKit).at(0), &out), "");
    EXPECT_TRUE(dir.exists("override/ALIGNMNT.2DA"));
    EXPECT_FALSE(dir.exists("override/KITLIST.2DA"));
    EXPECT_TRUE(resources::game_settings().allow_missing.empty());
}

TEST_F(KitTest, NestedActionsGoThroughTheDispatcher) {
    std::vector<size_t> kinds;
    ctx.run_action = [&](const Tp2Action& action) { kinds.push_back(action.node.index()); };
    run(parse_actions(kKit).at(0));
    using A = Tp2Action;
    // Takes the index from a default-built action, so the test does not depend on the order of the
    // variant's alternatives.
    auto kind = [](auto value) { return A{value}.node.index(); };
    size_t append = kind(A::Append{}), col = kind(A::AppendCol{}), copy = kind(A::Copy{});
    EXPECT_EQ(kinds, (std::vector<size_t>{append, col, append, append, append, append, copy, append,
                                          append, kind(A::SetCol{}), append, append, append}));
}

TEST_F(GameTextTest, AddMusic) {
    dir.write("mod/music/swing.mus", "song");
    // Makes the music directory exist before the song is copied into it.
    dir.write("music/placeholder", "");
    std::string out = run(parse_actions("ADD_MUSIC ~swing~ ~mod/music/swing.mus~").at(0));
    EXPECT_EQ(out,
              "Adding swing Music ...\nAppending game text ...\nAppended text to [SONGLIST.2DA]\n"
              "Copying 1 file(s) ...\nAdded swing Music\n");
    // The row takes the next number after 1 and only the file name of the given path. The variable
    // checked below holds the same number.
    EXPECT_EQ(dir.read("override/SONGLIST.2DA"),
              "2DA V1.0\n0\nNAME FILE\n0 NoMusic ****\n1 Battle BT.mus\n2 swing swing.mus\n");
    EXPECT_EQ(dir.read("music/swing.mus"), "song");
    EXPECT_EQ(variable_state().variables.at("swing"), "2");
}

}  // namespace
}  // namespace mirel::installer
