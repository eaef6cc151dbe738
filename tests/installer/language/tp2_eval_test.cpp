// Evaluation of TP2 expressions and of the predicates of ACTION_IF, from parsed TP2 texts.

#include "installer/language/tp2_eval.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <sstream>
#include <string>

#include "base/failure.h"
#include "base/output.h"
#include "installer/language/tp2_inline_files.h"
#include "installer/language/tp2_variables.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"
#include "installer/tp2_test_support.h"

namespace mirel::installer {
namespace {

using namespace tp2_test;
using mirel::testing::GameArchive;
using mirel::testing::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The expression of "IF_EVAL text" in a COPY.
Tp2Expr parse_expression(const std::string& text) {
    // The expression stands last in the action, so everything in text belongs to it. If the text
    // parses to another shape, at() or std::get throws and the test fails instead of looking at
    // the wrong node.
    std::vector<Tp2Action> actions = parse_actions("COPY ~a~ ~b~ IF_EVAL " + text);
    const auto& copy = std::get<Tp2Action::Copy>(actions.at(0).node);
    // Returned as a copy, since actions ends with this function.
    return std::get<CopyCondition::IfEval>(copy.conditions.at(0).node).expression;
}

// The counterpart of parse_expression for the condition of ACTION_IF. The empty block only
// completes the syntax; the condition is taken out of the tree and the action is never run.
Tp2Expr parse_predicate(const std::string& text) {
    std::vector<Tp2Action> actions = parse_actions("ACTION_IF " + text + " THEN BEGIN END");
    return std::get<Tp2Action::If>(actions.at(0).node).condition;
}

// Each text is parsed and evaluated to a signed 32-bit value. The table covers number forms,
// variables, wrapping arithmetic, shifts and grouping.
TEST(Tp2Eval, ExpressionValues) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Some rows tell two readings apart. "~%x%0~" puts 5 before the 0 and then reads 50. "(0 - 8)
    // >> 28" shifts zeros into 0xFFFFFFF8 and leaves 15, while BASR copies the sign and leaves -1.
    // "10 - 2 - 3" is 5 only when grouped from the left, from the right it would be 11. "1 ? 2 : 0
    // ? 3 : 4" is 2 only when grouped from the right, from the left it would be 3. "2 * 0 ? 3 : 4"
    // tests the product; otherwise it would be 8.
    const Case cases[] = {
        {"42", 42},
        {"~+7~", 7},
        {"~-2147483648~", INT_MIN},
        {"0x10 + 0o17 + 0b101", 16 + 15 + 5},
        {"0XfF", 255},
        {"0xFFFFFFFF", -1},
        {"~-0x80000000~", INT_MIN},
        {"~%x%0~", 50},
        {"NAME1", 8},
        {"x + 1", 6},           // a bare name reads the variable
        {"~%%key%%~ + 1", 6},   // "%x%" after one round names x
        {"EVAL ~%%key%%~", 5},  // a second round gives the value itself
        {"4294967295", -1},
        {"2147483648", INT_MIN},
        {"BIT31 BOR BIT0", INT_MIN + 1},
        // Arithmetic wraps modulo 2^32; division truncates toward 0 and 0 divides to 0.
        {"0 - 1", -1},
        {"0x7FFFFFFF + 1", INT_MIN},
        {"~-2147483648~ - 1", INT_MAX},
        {"65536 * 65536", 0},
        {"65535 * 65537", -1},
        {"7 / 2", 3},
        {"~-7~ / 2", -3},
        {"7 / 0", 0},
        {"~-2147483648~ / ~-1~", INT_MIN},
        {"7 MODULO 3", 1},
        {"~-7~ REM 3", -1},
        {"7 MODULO 0", 0},
        {"2 ** 10", 1024},
        {"2 ** 0", 1},
        {"2 ** (0 - 1)", 0},
        {"2 ** 32", 0},
        {"(0 - 8) >> 28", 15},
        {"(0 - 8) BASR 28", -1},
        {"1 << 32", 0},
        {"(0 - 1) BASR 40", -1},
        {"0xF0 BAND 0x3C", 0x30},
        {"0xF0 | 0x0F", 0xFF},
        {"0xFF ^ 0x0F", 0xF0},
        {"BNOT 0", -1},
        {"`0", -1},
        {"- 5 + 2", -3},
        {"!x + !~0~", 1},
        {"3 != 4", 1},
        {"3 == 3", 1},
        // Comparisons are signed.
        {"0xFFFFFFFF < 0", 1},
        {"2 > 1", 1},
        {"1 > 1", 0},
        {"1 >= 1", 1},
        {"2 <= 1", 0},
        {"3 = 3", 1},
        {"NOT 0", 1},
        {"NOT ~-5~", 0},
        {"5 AND 7", 1},
        {"5 AND 0", 0},
        {"0 OR 3", 1},
        {"0 OR 0", 0},
        {"1 ? 4 : 5", 4},
        {"0 ? 4 : 5", 5},
        // How operators group decides the result.
        {"1 + 2 = 3", 1},
        {"(1 + 2) = 3", 1},
        {"2 + 3 * 4", 14},
        {"10 - 2 - 3", 5},
        {"NOT 2 = 0", 1},
        {"0 AND 1 OR 1", 1},
        {"2 * 0 ? 3 : 4", 4},
        {"0 ? 1 : 0 ? 5 : 6", 6},
        {"2 + 3 * 4 = 14", 1},
        {"7 & 3 = 3", 1},
        {"1 ? 2 : 0 ? 3 : 4", 2},
        {"0x10 -1", 15},
    };
    TempDir dir;
    // Variables hold text. "5" becomes a number only when an expression reads it, and key holds
    // the name of the other variable, which the "%%key%%" rows depend on.
    tp2_set_var("x", "5");
    tp2_set_var("key", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(eval_expr(parse_expression(c.text)), c.value);
    }
}

// The message gives the text twice, first as written and then as it stood after variables were
// applied. For "bad" that is ~bad~ and ~DESC x~; where nothing could be replaced, both are the
// same.
TEST(Tp2Eval, ValueThatIsNoNumberFails) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The upper limit is the largest unsigned 32-bit number: 4294967295 is accepted as -1 in the
    // test above, while 4294967296 fails here. Names are case-sensitive, so name1 fails where
    // NAME1 has a value. Spaces, trailing letters, a prefix without digits and digits outside the
    // base fail too.
    const Case cases[] = {
        {"NAME1_X", "~NAME1_X~ (or ~NAME1_X~)"},
        {"name1", "~name1~ (or ~name1~)"},
        {"~%bad%~", "~%bad%~ (or ~DESC x~)"},
        {"bad", "~bad~ (or ~DESC x~)"},
        {"~%unset%~", "~%unset%~ (or ~%unset%~)"},
        {"~~", "~~ (or ~~)"},
        {"~ 1~", "~ 1~ (or ~ 1~)"},
        {"12abc", "~12abc~ (or ~12abc~)"},
        {"4294967296", "~4294967296~ (or ~4294967296~)"},
        {"0x100000000", "~0x100000000~ (or ~0x100000000~)"},
        {"0x", "~0x~ (or ~0x~)"},
        {"0b102", "~0b102~ (or ~0b102~)"},
        {"1_000", "~1_000~ (or ~1_000~)"},
    };
    TempDir dir;
    tp2_set_var("bad", "DESC x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Parsed outside the try block and before the capture, so an error in parsing cannot be
        // mistaken for the evaluation failure under test.
        Tp2Expr expr = parse_expression(c.text);
        // Stays in place if nothing is thrown, so the comparison below then fails with a readable
        // text.
        std::string failure = "no failure";
        CaptureStdout();
        try {
            eval_expr(expr);
        } catch (const Failure& f) {
            failure = f.what();
        }
        std::string out = GetCapturedStdout();
        std::string expected = std::string("cannot convert ") + c.message + " to an integer";
        EXPECT_EQ(failure, expected);
        // An exact match: the failure is printed once, with the same words the exception carries,
        // and nothing else is printed.
        EXPECT_EQ(out, "ERROR: " + expected + "\n");
    }
}

// Here x is a probe: it has no value, so reading it fails. An expression that evaluates without
// failing has therefore skipped it.
TEST(Tp2Eval, OnlyTheOperandsNeededAreEvaluated) {
    TempDir dir;
    for (const char* text : {"0 AND (1 / x)", "1 OR x", "1 ? 2 : x", "0 ? x : 3"}) {
        SCOPED_TRACE(text);
        EXPECT_NO_THROW(eval_expr(parse_expression(text)));
    }
    // Operands are evaluated left to right: the first bad one is reported.
    for (const char* text : {"1 AND x", "0 OR x", "x + y", "x ? y : z", "x = y"}) {
        SCOPED_TRACE(text);
        Tp2Expr expr = parse_expression(text);
        CaptureStdout();
        // This needs x to be unset. ExpressionValues gives it the value 5, and if that carried
        // over into this test these texts would no longer fail at x.
        EXPECT_THROW(eval_expr(expr), Failure);
        // The message must name x, not y or z, which are unset as well. In "x ? y : z" the
        // condition comes first, so neither branch is reached.
        EXPECT_EQ(GetCapturedStdout(), "ERROR: cannot convert ~x~ (or ~x~) to an integer\n");
    }
}

// A game with one archive, an override file and loose files for the file tests.
class Tp2PredicateTest : public ::testing::Test {
  protected:
    // Everything is written before load_game runs, so the game is loaded from a complete
    // directory.
    void SetUp() override {
        mirel::testing::write_game(
            dir_, {GameArchive{"data\\ITEMS.BIF", {{"SW1H01", "ITM", "sword one"}}}});
        dir_.write("dialog.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(2)));
        dir_.write("override/OVER.SPL", "spell");
        // Empty files, here and in mod, test the rule that a file without content does not count
        // as existing.
        dir_.write("override/EMPTY.SPL", "");
        dir_.write("mod/abc.txt", "abc");
        dir_.write("mod/empty.txt", "");
        // Three lines, so that the patterns can test "^" and "$" at line ends inside the file as
        // well as matches that would have to cross a line.
        dir_.write("mod/script.baf", "IF\n  Global(\"Met\",\"LOCALS\",1)\nTHEN\n");
        // The game is looked for in the current directory alone, the one the relative paths of the
        // tests refer to.
        resources::game_settings().candidate_dirs = {"."};
        CaptureStdout();
        game_ = resources::load_game();
        GetCapturedStdout();
    }

    // Evaluates a predicate against the fixture's game. The evaluator is given a pointer, so game_
    // has to be alive during the call. Any value other than 0 counts as true.
    bool holds(const std::string& text) {
        eval_state().game = &game_;
        return eval_expr(parse_predicate(text)) != 0;
    }

    // Members are destroyed in reverse order, so game_ goes first, while its directory still
    // exists. Keep dir_ declared before it.
    TempDir dir_;
    resources::GameContext game_;
};

TEST_F(Tp2PredicateTest, FileTests) {
    struct Case {
        const char* text;
        bool holds;
    };
    // The tests differ in how they treat absence. A missing file has size 0 for FILE_SIZE, and the
    // EVALUATED and RESOURCE forms are simply false for it. In patterns a plain ")" is an ordinary
    // character and "\\|" separates alternatives, so "1)$" matches the end of the Global line.
    // Game resources need a name with exactly one extension: neither SW1H01 nor SW1H01.ITM.BAK is
    // found.
    const Case cases[] = {
        {"FILE_EXISTS ~mod/abc.txt~", true},
        {"FILE_EXISTS ~MOD\\ABC.TXT~", true},
        {"FILE_EXISTS ~mod/empty.txt~", false},
        {"FILE_EXISTS ~mod/missing.txt~", false},
        {"FILE_EXISTS ~mod~", false},
        {"FILE_SIZE ~mod/abc.txt~ ~3~", true},
        {"FILE_SIZE ~mod/abc.txt~ ~4~", false},
        {"FILE_SIZE ~mod/missing.txt~ ~0~", true},
        {"FILE_SIZE ~mod/empty.txt~ ~0~", true},
        {"FILE_EXISTS_IN_GAME ~sw1h01.itm~", true},
        {"FILE_EXISTS_IN_GAME ~over.spl~", true},
        {"FILE_EXISTS_IN_GAME ~empty.spl~", false},
        {"FILE_EXISTS_IN_GAME ~SW1H02.ITM~", false},
        {"FILE_EXISTS_IN_GAME ~SW1H01~", false},
        {"FILE_EXISTS_IN_GAME ~SW1H01.ITM.BAK~", false},
        {"FILE_CONTAINS ~mod/script.baf~ ~global(\"met\"~", true},
        {"FILE_CONTAINS ~mod/script.baf~ ~^THEN$~", true},
        {"FILE_CONTAINS ~mod/script.baf~ ~Met\\|Never~", true},
        {"FILE_CONTAINS ~mod/script.baf~ ~1)$~", true},
        {"FILE_CONTAINS ~mod/script.baf~ ~1).THEN~", false},  // "." stops at line ends
        {"FILE_CONTAINS ~mod/empty.txt~ ~x~", false},
        {"NOT FILE_EXISTS ~mod/missing.txt~", true},
        {"FILE_EXISTS ~mod/abc.txt~ AND FILE_SIZE ~mod/abc.txt~ ~2~", false},
        {"FILE_EXISTS ~mod/missing.txt~ OR FILE_SIZE ~mod/abc.txt~ ~3~", true},
        {"DIRECTORY_EXISTS ~MOD~", true},
        {"DIRECTORY_EXISTS ~mod/abc.txt~", false},
        {"FILE_CONTAINS_EVALUATED (~mod/abc.txt~ ~B~)", true},
        {"FILE_CONTAINS_EVALUATED (~sw1h01.itm~ ~SWORD~)", true},
        {"FILE_CONTAINS_EVALUATED ~nothing.itm~ ~x~", false},
        {"RESOURCE_CONTAINS ~over.spl~ ~^spe~", true},
        {"RESOURCE_CONTAINS ~nothing.spl~ ~abc~", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CaptureStdout();
        const bool result = holds(c.text);
        // The capture ends before the checks, because GoogleTest reports failures on stdout and
        // they would otherwise land in the captured text.
        std::string out = GetCapturedStdout();
        EXPECT_EQ(result, c.holds);
        // A false result is an ordinary answer, so none of these rows may print an error.
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    }
}

TEST_F(Tp2PredicateTest, AllowedMissingResourceIsNotInTheGame) {
    // Written in upper case, the form in which the parser stores ALLOW_MISSING names. Being
    // allowed to be missing does not make the resource exist.
    resources::game_settings().allow_missing = {"GONE.ITM"};
    EXPECT_FALSE(holds("FILE_EXISTS_IN_GAME ~gone.itm~"));
}

TEST_F(Tp2PredicateTest, InlineFilesAreNotInTheGame) {
    store_inline_file("shoutids.ids", "90\n");
    store_inline_file("mod/inline.txt", "x");
    EXPECT_FALSE(holds("FILE_EXISTS_IN_GAME ~shoutids.ids~"));
    // Still there for the mod's own reads, after the game was asked as before it.
    EXPECT_TRUE(holds("FILE_EXISTS ~shoutids.ids~"));
    EXPECT_TRUE(holds("FILE_EXISTS ~mod/inline.txt~"));
    // A file of the game folder is found by the lookup's last step.
    dir_.write("shoutids.ids", "90\n");
    // The inline file of the same name is still stored at this point; what changed the answer is
    // the file on disk.
    EXPECT_TRUE(holds("FILE_EXISTS_IN_GAME ~shoutids.ids~"));
    // The store is not part of the fixture, so it is emptied by hand to keep these names from
    // turning up in later tests.
    clear_inline_files();
}

// Unlike the other file tests, FILE_CONTAINS throws when the file is missing. It also throws for a
// pattern that cannot be compiled: "\\(" opens a group that is never closed.
TEST_F(Tp2PredicateTest, FileContainsFailsWhenItCannotRead) {
    CaptureStdout();
    EXPECT_THROW(holds("FILE_CONTAINS ~mod/missing.txt~ ~x~"), Failure);
    EXPECT_THROW(holds("FILE_CONTAINS ~mod/abc.txt~ ~\\(~"), Failure);
    GetCapturedStdout();
    // The connectives stop at the first operand that decides, before any failing test.
    EXPECT_TRUE(holds("FILE_EXISTS ~mod/abc.txt~ OR FILE_CONTAINS ~mod/missing.txt~ ~x~"));
    // An empty file does not exist for FILE_EXISTS, so the left side is already false and the
    // missing file on the right is never read.
    EXPECT_FALSE(holds("FILE_EXISTS ~mod/empty.txt~ AND FILE_CONTAINS ~mod/missing.txt~ ~x~"));
}

TEST_F(Tp2PredicateTest, FileMd5ComparesIgnoringCaseAndLogs) {
    open_log("t.log");
    // The MD5 digest of "abc".
    EXPECT_TRUE(holds("FILE_MD5 ~mod/abc.txt~ ~900150983cd24fb0d6963f7d28e17f72~"));
    EXPECT_TRUE(holds("FILE_MD5 ~mod/abc.txt~ ~900150983CD24FB0D6963F7D28E17F72~"));
    // Differs from the digest above in the last digit only.
    EXPECT_FALSE(holds("FILE_MD5 ~mod/abc.txt~ ~900150983cd24fb0d6963f7d28e17f70~"));
    // An empty file is treated as not found: the predicate is false, and the log gets a warning
    // instead of a checksum.
    EXPECT_FALSE(holds("FILE_MD5 ~mod/empty.txt~ ~d41d8cd98f00b204e9800998ecf8427e~"));
    // Closed before it is read back, so that everything logged has reached the file.
    close_log();
    std::string log = dir_.read("t.log");
    EXPECT_NE(
        log.find("File [mod/abc.txt] has MD5 checksum [900150983cd24fb0d6963f7d28e17f72]\r\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("WARNING: File [mod/empty.txt] not found for MD5 checksum.\r\n"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace mirel::installer

namespace mirel::installer {
namespace {

// Games told apart by their marker resources (in override) and files, tried from the top.
TEST(Tp2GameTest, EveryGameKeyOnItsOwnFixture) {
    struct Case {
        std::vector<std::string> files;  // in the game directory; .ARE, .DLG, .2DA and .MENU go
                                         // to override
        const char* game;                // the one key GAME_IS holds for, "" for none
        const char* includes;            // GAME_INCLUDES keys that hold
        const char* engines;             // ENGINE_IS keys that hold
    };
    // One marker can mean different games depending on what stands beside it, so the order of the
    // tests matters. AR9100.ARE goes with iwdee next to engine.lua, with how next to IDMain.exe
    // and with iwd-in-bg2 next to AERIEJ.DLG, while AERIEJ.DLG alone gives soa. The engine can
    // differ from the game: bgt runs on tob. In the last row there are no markers and no key
    // holds.
    const Case cases[] = {
        {{"engine.lua", "BG2600.ARE", "AR6200.ARE"}, "eet", "bg1 totsc soa tob sod", "eet bg2ee"},
        {{"engine.lua", "AR6200.ARE"}, "bg2ee", "soa tob", "bg2ee"},
        {{"UI.MENU", "AR2600.ARE", "BD0010.ARE"}, "bgee", "bg1 totsc sod", "bgee"},
        {{"UI.MENU", "AR2600.ARE"}, "bgee", "bg1 totsc", "bgee"},
        {{"engine.lua", "AR9100.ARE"}, "iwdee", "iwd how totlm", "iwdee"},
        {{"engine.lua", "DMORTE.DLG"}, "pstee", "pst", "pstee"},
        {{"DMORTE.DLG"}, "pst", "pst", "pst"},
        {{"IWD2.exe"}, "iwd2", "iwd2", "iwd2"},
        {{"IDMain.exe", "AR9600.ARE"}, "totlm", "iwd how totlm", "totlm"},
        {{"idmain.EXE", "AR9100.ARE"}, "how", "iwd how", "how"},
        {{"IDMain.exe"}, "iwd", "iwd", "iwd"},
        {{"AR7200.ARE", "AR6200.ARE"}, "bgt", "bg1 totsc soa tob", "tob"},
        {{"FW2600.ARE", "FW1500.ARE", "25STWEAP.2DA"}, "tutu_totsc", "bg1 totsc", "tob"},
        {{"FW2600.ARE"}, "tutu", "bg1", "soa"},
        {{"AERIEJ.DLG", "AR9100.ARE"}, "iwd-in-bg2", "iwd how", "soa"},
        {{"AR6200.ARE"}, "tob", "soa tob", "tob"},
        {{"AERIEJ.DLG"}, "soa", "soa", "soa"},
        {{"AR2600.ARE", "AR1500.ARE"}, "totsc", "bg1 totsc", "totsc"},
        {{"AR2600.ARE"}, "bg1", "bg1", "bg1"},
        {{}, "", "", ""},
    };
    // Every key is asked for in every row, so a key that holds when it should not is noticed as
    // well. No row expects ca.
    const std::vector<std::string> keys = {
        "eet",  "bg2ee", "bgee",       "iwdee", "pstee",      "pst", "iwd2", "totlm",
        "how",  "iwd",   "bgt",        "tutu_totsc", "tutu",  "iwd-in-bg2", "ca", "tob",
        "soa",  "totsc", "bg1",        "sod"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game);
        // A new directory for each row, so that markers of the row before cannot be found.
        TempDir dir;
        mirel::testing::write_game(dir, {GameArchive{"data\\A.BIF", {{"X", "ITM", "x"}}}});
        dir.write("dialog.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(1)));
        for (const std::string& file : c.files) {
            // The check is case-sensitive, so a marker resource must have its extension in upper
            // case in the table to land in override.
            const bool resource = file.ends_with(".ARE") || file.ends_with(".DLG") ||
                                  file.ends_with(".2DA") || file.ends_with(".MENU");
            dir.write(resource ? "override/" + file : file, "marker");
        }
        resources::game_settings().candidate_dirs = {"."};
        CaptureStdout();
        resources::GameContext game = resources::load_game();
        GetCapturedStdout();
        eval_state().game = &game;
        // Collects the keys for which the given form is true. The "~" around the key keeps a name
        // such as iwd-in-bg2 in one string instead of an expression with minus signs.
        auto holding = [&](const char* form) {
            std::set<std::string> out;
            for (const std::string& key : keys)
                if (eval_expr(parse_expression(std::string(form) + " ~" + key + "~")))
                    out.insert(key);
            return out;
        };
        // Splits at white space into a set, so the order in the table does not matter, and ""
        // becomes the empty set that the row without markers needs.
        auto words = [](const std::string& text) {
            std::set<std::string> out;
            std::istringstream in(text);
            for (std::string word; in >> word;) out.insert(word);
            return out;
        };
        EXPECT_EQ(holding("GAME_IS"), words(c.game));
        EXPECT_EQ(holding("GAME_INCLUDES"), words(c.includes));
        EXPECT_EQ(holding("ENGINE_IS"), words(c.engines));
        // The evaluator still points at game, which ends with this round of the loop, so the
        // pointer has to be dropped here.
        eval_state().reset();
    }
}

TEST(Tp2GameTest, KeysListAliasesAndUnknownKeys) {
    TempDir dir;
    // The marker comes from an archive this time, not from override, and it identifies tob just
    // the same.
    mirel::testing::write_game(dir, {GameArchive{"data\\A.BIF", {{"AR6200", "ARE", "x"}}}});
    dir.write("dialog.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(1)));
    resources::game_settings().candidate_dirs = {"."};
    CaptureStdout();
    resources::GameContext game = resources::load_game();
    GetCapturedStdout();
    eval_state().game = &game;
    // A string may list several keys, and one that matches is enough: bgee does not hold, but TOB
    // does, whatever its case.
    EXPECT_EQ(eval_expr(parse_expression("GAME_IS ~bgee TOB~")), 1);
    EXPECT_EQ(eval_expr(parse_expression("GAME_INCLUDES ~bg2~")), 1);  // bg2 is soa
    EXPECT_EQ(eval_expr(parse_expression("GAME_IS ~iwd_in_bg2 bgee~")), 0);
    open_log("t.log");
    // An unknown key is no failure: it evaluates to 0 and leaves a note in the log.
    EXPECT_EQ(eval_expr(parse_expression("GAME_IS ~nosuch~")), 0);
    close_log();
    EXPECT_NE(dir.read("t.log").find("unknown game key [nosuch]"), std::string::npos)
        << dir.read("t.log");
    eval_state().reset();
}

// A dialogue whose states say talk-table texts, one of them twice under different entries, and
// the IDS files the script compiler reads.
class Tp2DialogueValueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        using namespace mirel::testing;
        // The entries are numbered from 0, so "Hello" is both 0 and 2, "Bye" is 1 and "Again" is
        // 3.
        TlkFile tlk;
        for (const char* text : {"Hello", "Bye", "Hello", "Again"})
            tlk.entries.push_back(TlkFileEntry{.text = text});
        dir_.write("dialog.tlk", tlk_file_bytes(tlk));
        DlgBytes dialogue;
        // Each number is the talk-table entry a state says: state 0 says "Bye", states 1 and 2 say
        // "Hello" through different entries, state 3 says "Again". State 4 refers to entry 99,
        // which the table does not have.
        for (int32_t say : {1, 0, 2, 3, 99}) dialogue.states.push_back(DlgStateBytes{.say = say});
        std::vector<GameResource> resources = {{"SOLA", "DLG", build_dlg(dialogue)}};
        for (const auto& [name, text] : scripts::baf_testing::FakeGame{}.ids)
            if (name != "SUBRACE") resources.push_back({name, "IDS", text});
        write_game(dir_, {GameArchive{"data\\DIALOG.BIF", resources}});
        // Three kinds of translation: @229 is a text that a state says, @7 refers to talk-table
        // entry 1, and @8 is a text found in no state.
        dir_.write("mod/english/sola.tra", "@229 = ~Again~\n@7 = #1\n@8 = ~Nobody says this~\n");
        resources::game_settings().candidate_dirs = {"."};
        CaptureStdout();
        game_ = resources::load_game();
        GetCapturedStdout();
        eval_state().game = &game_;
        // Supplies the name that replaces "%s" in a path, so "mod/%s/sola.tra" becomes
        // "mod/english/sola.tra".
        eval_state().language_directory = [] { return std::string("english"); };
    }
    // Runs before the members are destroyed, so the evaluator lets go of game_ while it still
    // exists.
    void TearDown() override { eval_state().reset(); }

    TempDir dir_;
    resources::GameContext game_;
};

TEST_F(Tp2DialogueValueTest, StateWhichSays) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // The result is a state number, -1 when no state says the text, or -2 when more than one does.
    // For "@7 IN" the file gives #1, entry 1 is "Bye", and state 0 says it. Texts are compared
    // with their case, so "hello" finds nothing, and a missing dialogue also gives -1.
    const Case cases[] = {
        {"STATE_WHICH_SAYS #1 FROM ~sola~", 0},
        {"STATE_WHICH_SAYS ~Again~ FROM SOLA", 3},
        {"STATE_WHICH_SAYS ~Hello~ FROM sola", -2},  // states 1 and 2, through two entries
        {"STATE_WHICH_SAYS ~hello~ FROM sola", -1},
        {"STATE_WHICH_SAYS #3 FROM missing", -1},
        {"STATE_WHICH_SAYS 229 IN ~mod/%s/sola.tra~ FROM sola", 3},
        {"STATE_WHICH_SAYS @7 IN ~mod/%s/sola.tra~ FROM sola", 0},
        {"STATE_WHICH_SAYS 8 IN ~mod/%s/sola.tra~ FROM sola", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The value itself is compared, not its truth: 0 is a valid state, while -1 for "not
        // found" would count as true.
        EXPECT_EQ(eval_expr(parse_predicate(c.text)), c.value);
    }
    // The file is read into a table of its own: the mod's translations are left as they were.
    EXPECT_THROW(eval_expr(parse_predicate("STATE_WHICH_SAYS @229 FROM sola")), Failure);
    // With IN, the text must be a number or a reference into that file; a literal string fails.
    EXPECT_THROW(eval_expr(parse_predicate("STATE_WHICH_SAYS ~x~ IN ~mod/%s/sola.tra~ FROM sola")),
                 Failure);
}

TEST_F(Tp2DialogueValueTest, ValidScriptTexts) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Unknown names and broken syntax both give 0 instead of throwing. Actions and triggers are
    // checked separately: Wait(2) passes as an action in the first row and is refused as a trigger
    // in the last.
    const Case cases[] = {
        {"VALID_SCRIPT_ACTIONS ~SetGlobal(\"a\",\"GLOBAL\",1) Wait(2)~", 1},
        {"VALID_SCRIPT_ACTIONS ~NoSuchAction()~", 0},
        {"VALID_SCRIPT_ACTIONS ~Wait(~", 0},
        {"VALID_SCRIPT_TRIGGERS ~True() !See(Player1)~", 1},
        {"VALID_SCRIPT_TRIGGERS ~Wait(2)~", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CaptureStdout();
        const int32_t value = eval_expr(parse_predicate(c.text));
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(out, "");  // compile messages go to the log only
    }
}

}  // namespace
}  // namespace mirel::installer
