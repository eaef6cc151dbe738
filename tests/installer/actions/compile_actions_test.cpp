// EXTEND_TOP / EXTEND_BOTTOM and COMPILE on a small game with IDS files and a compiled script.

#include "installer/actions/compile_actions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dialogue/d_compile.h"
#include "dialogue/dlg_file.h"
#include "base/files.h"
#include "installer/game_text_fixture.h"
#include "installer/tp2_test_support.h"

namespace mirel::installer {
namespace {

using game_text_testing::GameTextTest;
using game_text_testing::kSeeBlock;
using game_text_testing::kTrueBlock;
using tp2_test::parse_actions;

// The tests parse a single action, run it through the fixture's run or failure, and compare the
// files then in override with expected bytes. Sources lie under mod, and COMPILE or EXTEND turns
// them into scripts and dialogues. Where backups matter, start_backups comes before the actions
// and clear_backup_dir before the UNINSTALL list is read. This source text is the one whose
// compiled form is kSeeBlock.
const char* const kSeeScript = "IF See(Player1) THEN END";

// Takes the first action of text, so text should hold a single one. On text with no action, at(0)
// throws instead of reading past the end.
Tp2Action action(const std::string& text) {
    return parse_actions(text).at(0);
}

// Builds the expected bytes of a compiled script: the blocks in the given order between two SC
// lines. script({kTrueBlock}) is what BASE.BCS holds before it is extended.
std::string script(std::initializer_list<const char*> blocks) {
    std::string text = "SC\n";
    for (const char* block : blocks) text += block;
    return text + "SC\n";
}

TEST_F(GameTextTest, ExtendAddsBlocksAtEitherEnd) {
    dir.write("mod/add.baf", kSeeScript);
    // The number names both the folder and the list in it, here backup/2/UNINSTALL.2.
    start_backups(2);
    EXPECT_EQ(run(action("EXTEND_BOTTOM ~BASE.BCS~ ~mod/add.baf~")),
              "Extending game scripts ...\nExtended script [BASE.BCS] with [mod/add.baf]\n");
    EXPECT_EQ(dir.read("override/BASE.BCS"), script({kTrueBlock, kSeeBlock}));
    // The next extension starts from the script in override; a BCS source is read as it is.
    dir.write("mod/add.bcs", script({kTrueBlock}));
    run(action("EXTEND_TOP ~base.bcs~ ~mod/add.bcs~"));
    // The same file in another letter case: changed in place, listed and backed up once.
    EXPECT_EQ(dir.read("override/BASE.BCS"), script({kTrueBlock, kTrueBlock, kSeeBlock}));
    clear_backup_dir();
    // Comparing the whole list, not searching it, is what proves the single entry: a second line
    // in either letter case would fail here.
    EXPECT_EQ(dir.read("backup/2/UNINSTALL.2"), "override/BASE.BCS\n");
}

// A script written in this run is extended from its text; one changed since, or one whose text
// does not read back as the same script, is read again.
TEST_F(GameTextTest, ExtendingScriptsWrittenInThisRun) {
    dir.write("mod/a.baf", kSeeScript);
    dir.write("mod/add.baf", "IF True() THEN END");
    start_backups(0);
    run(action("COMPILE ~mod/a.baf~"));
    // COMPILE wrote a.bcs, and the two extensions name it A.BCS and a.bcs. Both must land on the
    // same script, giving True, See, True.
    run(action("EXTEND_TOP ~A.BCS~ ~mod/add.baf~"));
    run(action("EXTEND_BOTTOM ~a.bcs~ ~mod/add.baf~"));
    clear_backup_dir();
    EXPECT_EQ(dir.read("override/a.bcs"), script({kTrueBlock, kSeeBlock, kTrueBlock}));

    std::string spaced = script({kSeeBlock});
    // Spaces for line ends change the bytes but not the script. The result below has one added
    // True block, not the three of a script extended from the earlier text, so the file was read
    // again.
    std::replace(spaced.begin(), spaced.end(), '\n', ' ');
    dir.write("override/a.bcs", spaced);
    run(action("EXTEND_BOTTOM ~a.bcs~ ~mod/add.baf~"));
    EXPECT_EQ(dir.read("override/a.bcs"), script({kSeeBlock, kTrueBlock}));

    // Written with the quotes as they are, which end the string when it is read.
    dir.write("mod/quoted.bcs",
              "SC CR CO TR 16385 0 0 0 0 \"\" \"\" OB 0 0 0 0 0 0 0 0 0 0 0 0 ~say \"hi\"~ OB TR "
              "CO RS RS CR SC");
    run(action("EXTEND_BOTTOM ~BASE.BCS~ ~mod/quoted.bcs~"));
    EXPECT_NE(dir.read("override/BASE.BCS").find("\"say \"hi\"\"OB"), std::string::npos);
    std::string out;
    // This extension has to read back what the last one wrote. The lexer therefore stops in
    // BASE.BCS, not in add.baf, and the message names the target.
    EXPECT_NE(failure(action("EXTEND_BOTTOM ~BASE.BCS~ ~mod/add.baf~"), &out), "");
    EXPECT_NE(out.find("[BASE.BCS] LEXER ERROR"), std::string::npos) << out;
}

TEST_F(GameTextTest, ExtendByPattern) {
    dir.write("mod/add.baf", kSeeScript);
    // The pattern ignores letter case and its dot stands for the A of BASE. The output shows the
    // name that was found, not the pattern.
    EXPECT_EQ(run(action("EXTEND_TOP_REGEXP ~^b.SE~ ~mod/add.baf~")),
              "Extending game scripts ...\nExtended script [BASE.BCS] with [mod/add.baf]\n");
    EXPECT_EQ(dir.read("override/BASE.BCS"), script({kSeeBlock, kTrueBlock}));
    // No match: the pattern is taken as the name.
    std::string out;
    EXPECT_NE(failure(action("EXTEND_TOP_REGEXP ~^NONE~ ~mod/add.baf~"), &out), "");
    // The unmatched pattern has no extension, so the name in the message ends in a bare dot.
    EXPECT_NE(out.find("Resource [^NONE.] not found"), std::string::npos) << out;
}

TEST_F(GameTextTest, ExtendFailures) {
    dir.write("mod/add.baf", kSeeScript);
    dir.write("mod/bad.baf", "IF Nope() THEN END");
    std::string out;
    // Three causes in turn: a target the game lacks, a source that does not compile, and a source
    // file that does not exist.
    EXPECT_NE(failure(action("EXTEND_BOTTOM ~MISSING.BCS~ ~mod/add.baf~"), &out), "");
    EXPECT_NE(failure(action("EXTEND_BOTTOM ~BASE.BCS~ ~mod/bad.baf~"), &out), "");
    EXPECT_NE(failure(action("EXTEND_BOTTOM ~BASE.BCS~ ~mod/none.baf~"), &out), "");
    EXPECT_FALSE(dir.exists("override/MISSING.BCS"));
    // BASE.BCS is in the game but not in override, so its absence there shows that the failed
    // extensions wrote nothing.
    EXPECT_FALSE(dir.exists("override/BASE.BCS"));

    // Patches need the patch engine of the caller.
    EXPECT_NE(failure(action("EXTEND_BOTTOM ~BASE.BCS~ ~mod/add.baf~ SET x = 1"), &out), "");
    EXPECT_EQ(out,
              "Extending game scripts ...\n"
              "ERROR: [mod/add.baf] -> [BASE.BCS] Patching Failed (EXTEND_TOP/BOTTOM)\n");
}

TEST_F(GameTextTest, ExtendPatchesAndTranslatesTheSource) {
    dir.write("mod/add.baf", "IF See(Player1) THEN RESPONSE #100 DisplayString(Myself,@4) END");
    dir.write("mod/english/add.tra", "@4 = ~String 1~");
    ctx.language_directory = "english";
    size_t patches = 0;
    // Takes the place of the patch engine: it counts the patches and swaps the object name in the
    // BAF text. The 7 is the length of Player1. Were that name not in the text, replace would
    // throw, so this also checks that the patches get the source before it is compiled.
    ctx.apply_patches = [&](std::string text, const std::vector<Tp2Patch>& list) {
        patches = list.size();
        text.replace(text.find("Player1"), 7, "Myself");
        return text;
    };
    // The %s in the USING path becomes the language directory, so mod/english/add.tra supplies @4.
    run(
        action("EXTEND_BOTTOM ~BASE.BCS~ ~mod/add.baf~ SET x = 1 SET y = 2 USING "
               "~mod/%s/add.tra~"));
    EXPECT_EQ(patches, 2u);
    std::string expected, ignored;
    // The expected bytes come from the script loader and writer themselves, with the patched name
    // and translated text put in by hand. BASE's own block goes first, as for EXTEND_BOTTOM.
    scripts::baf_testing::capturing(&ignored, [&] {
        std::string bcs;
        scripts::ScriptOutput output(bcs);
        scripts::BcsScript blocks = load_script(*game, "BASE.BCS", script({kTrueBlock}));
        scripts::BcsScript added =
            load_script(*game, "x.baf",
                        "IF See(Myself) THEN RESPONSE #100 DisplayString(Myself,~String 1~) END");
        blocks.insert(blocks.end(), added.begin(), added.end());
        scripts::save_bcs(false, output, blocks);
        expected = bcs;
    });
    EXPECT_EQ(dir.read("override/BASE.BCS"), expected);
    // The translations of USING are gone afterwards.
    EXPECT_NE(failure(action("EXTEND_BOTTOM ~BASE.BCS~ ~mod/add.baf~")), "");
}

TEST_F(GameTextTest, CompileScriptsAndDialogues) {
    dir.write("mod/a.baf", "IF True() THEN END");
    dir.write("mod/dlg/b.d", "BEGIN ~NEWDLG~ IF ~~ THEN BEGIN s SAY @1 IF ~~ THEN EXIT END");
    dir.write("mod/dlg/c.BAF", kSeeScript);
    // This is no script, so entering the subfolder would make the whole COMPILE fail.
    dir.write("mod/dlg/sub/ignored.baf", "not compiled");
    dir.write("mod/tra/german/b.tra", "@1 = ~String 2~");
    dir.write("mod/tra/c.tra", "@1 = ~unused~");
    ctx.auto_tra_directories = {"mod/tra/%s"};
    ctx.language_directory = "german";
    start_backups(0);
    std::string out = run(action("COMPILE ~mod/a.baf~ ~mod/dlg~"));
    clear_backup_dir();
    // 35 characters are the message, its line end and the bracket that follows. Three files get
    // compiled, yet both counts are 2: the first agrees with the two arguments, the second with
    // the two files directly in mod/dlg.
    EXPECT_EQ(out.substr(0, 35), "Compiling 2 dialogues/scripts ...\n[");
    EXPECT_NE(out.find("Processing 2 dialogues/scripts ...\n"), std::string::npos) << out;
    EXPECT_EQ(dir.read("override/a.bcs"), script({kTrueBlock}));
    EXPECT_EQ(dir.read("override/c.bcs"), script({kSeeBlock}));
    EXPECT_FALSE(dir.exists("override/ignored.bcs"));
    dialogue::DlgFile dlg = dialogue::unmarshal_dlg("NEWDLG", dir.read("override/NEWDLG.DLG"));
    ASSERT_EQ(dlg.states.size(), 1u);
    // "String 2" is already entry 2 of the talk table, so the state refers to that entry and not
    // to a new one.
    EXPECT_EQ(dlg.states[0].say, StringSource(dialogue::TlkIndex{2}));
    std::string listed = dir.read("backup/0/UNINSTALL.0");
    for (const char* file : {"override/a.bcs\n", "override/c.bcs\n", "override/NEWDLG.DLG\n"})
        EXPECT_NE(listed.find(file), std::string::npos) << listed;
}

TEST_F(GameTextTest, CompileFailures) {
    dir.write("mod/b.d", "BEGIN ~NEWDLG~ IF ~~ THEN BEGIN s SAY @1 IF ~~ THEN EXIT END");
    dir.write("mod/bad.baf", "IF Nope() THEN END");
    std::string out;
    // A missing translation fails the dialogue; nothing is written.
    EXPECT_NE(failure(action("COMPILE ~mod/b.d~"), &out), "");
    EXPECT_NE(out.find("ERROR: No translation provided for @1\n"), std::string::npos) << out;
    EXPECT_FALSE(dir.exists("override/NEWDLG.DLG"));
    // A failing script after a queued dialogue: the dialogue is not compiled later.
    dir.write("mod/b.tra", "@1 = ~x~");
    // The order matters: b.d must be queued before bad.baf fails. USING supplies @1, so the
    // dialogue itself gives no reason to fail.
    EXPECT_NE(failure(action("COMPILE ~mod/b.d~ ~mod/bad.baf~ USING ~mod/b.tra~"), &out), "");
    EXPECT_NE(out.find("ERROR: problem loading [mod/bad.baf]"), std::string::npos) << out;
    // The queue is shared state that outlives the action; a leftover entry would be compiled by a
    // later COMPILE.
    EXPECT_TRUE(dialogue::d_compile_state().files.empty());
}

}  // namespace
}  // namespace mirel::installer
