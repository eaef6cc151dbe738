// The patches of COPY actions, parsed from TP2 text and applied to small buffers.

#include "installer/patches/patches.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "language/translation.h"
#include "base/failure.h"
#include "installer/language/tp2_variables.h"
#include "resources/game_context.h"
#include "resources/tlk.h"
#include "support/game_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"
#include "installer/tp2_test_support.h"

namespace mirel::installer {
namespace {

using mirel::testing::GameArchive;
using mirel::testing::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Takes ints so that values such as 0xFF can be listed without a narrowing error where char is
// signed.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// A game whose talk table holds "String 0" .. "String 2", and helpers that run patch text.
class PatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mirel::testing::write_game(dir_, {GameArchive{"data\\A.BIF", {{"X", "ITM", "x"}}}});
        dir_.write("dialog.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(3)));
        // The search for a game is limited to the current folder, which holds the files just
        // written.
        resources::game_settings().candidate_dirs = {"."};
        // What loading prints is captured and thrown away, so that it stays out of the output the
        // tests compare.
        CaptureStdout();
        game_ = resources::load_game();
        GetCapturedStdout();
        // Strrefs 0 to 2 are taken by the talk table, so the first new text in a test gets 3.
        resources::set_next_strref(3);
    }

    // Patches are parsed only as the tail of an action, so the text is put behind a dummy COPY
    // whose patch list is then taken out. The files a and b are never opened. Text that gives no
    // action, or another kind first, throws here.
    static std::vector<Tp2Patch> parse_patches(const std::string& text) {
        std::vector<Tp2Action> actions = tp2_test::parse_actions("COPY ~a~ ~b~ " + text);
        return std::get<Tp2Action::Copy>(actions.at(0).node).patches;
    }

    std::string run(const std::string& buffer, const std::string& text) {
        return apply_patches(game_, buffer, parse_patches(text));
    }

    // The failure text of running the patches, and what they printed.
    std::pair<std::string, std::string> failure_of(const std::string& buffer,
                                                   const std::string& text) {
        // Parsing comes before the capture and outside the try, so a syntax error ends the test
        // instead of passing for a failure of the patch.
        std::vector<Tp2Patch> patches = parse_patches(text);
        std::string failure = "no failure";
        CaptureStdout();
        try {
            apply_patches(game_, buffer, patches);
        } catch (const Failure& f) {
            failure = f.what();
        }
        return {failure, GetCapturedStdout()};
    }

    TempDir dir_;
    resources::GameContext game_;
};

TEST_F(PatchTest, ChangesTheBytes) {
    struct Case {
        std::string buffer;
        const char* patches;
        std::string expected;
    };
    // Numbers are little-endian and cut to the width written: 65536 as a short leaves 0 0, and -2
    // gives FE FF. INSERT_BYTES may start right at the end of the buffer. THIS is the value
    // already at the offset: bytes 1 2 read as 0x0201, plus 1 is 0x0202, hence 2 2. LONG_AT gives
    // 7, n becomes 9, and 9 times a BUFFER_LENGTH of 4 is 36. The body of WHILE 0 would fail on
    // its offset if it ran once. Replaced text is not searched again, so "aaaa" ends as "aa", not
    // "a".
    const Case cases[] = {
        {bytes({1, 2, 3, 4}), "WRITE_BYTE 1 255", bytes({1, 255, 3, 4})},
        {bytes({1, 2, 3, 4}), "WRITE_SHORT 2 65536", bytes({1, 2, 0, 0})},
        {bytes({1, 2, 3, 4}), "WRITE_SHORT 0 ~-2~", bytes({0xFE, 0xFF, 3, 4})},
        {bytes({0, 0, 0, 0, 9}), "WRITE_LONG 1 0x01020304", bytes({0, 4, 3, 2, 1})},
        {bytes({0, 0, 0, 0}), "WRITE_LONG 0 ~-1~", bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {"abcdef", "WRITE_ASCII 1 ~XY~", "aXYdef"},
        {"abc", "WRITE_ASCII 3 ~~", "abc"},
        {"ab", "INSERT_BYTES 2 3", bytes({'a', 'b', 0, 0, 0})},
        {"ab", "INSERT_BYTES 0 1", bytes({0, 'a', 'b'})},
        {"abcdef", "DELETE_BYTES 1 2", "adef"},
        {"abc", "DELETE_BYTES 0 3", ""},
        // Offsets and values are expressions, with variables and constants.
        {std::string(12, '\0'), "SET ~o~ = NAME1 WRITE_BYTE ~%o%~ + 1 7",
         std::string(9, '\0') + bytes({7, 0, 0})},
        // Patches run strictly in order: a read sees what the patches before it wrote.
        {bytes({5, 0, 0, 0}), "WRITE_LONG 0 100 READ_LONG 0 ~x~ WRITE_LONG 0 ~%x%~ + 1",
         bytes({101, 0, 0, 0})},
        {bytes({1, 2}), "INSERT_BYTES 0 2 READ_BYTE 2 b WRITE_BYTE 0 b", bytes({1, 0, 1, 2})},
        {bytes({1, 2, 3, 4}), "WRITE_SHORT 0 THIS + 1 WRITE_BYTE 3 (THIS BAND BNOT BIT2)",
         bytes({2, 2, 3, 0})},
        {bytes({7, 0, 0, 0}), "n = LONG_AT 0 n += 2 WRITE_LONG 0 n * BUFFER_LENGTH",
         bytes({36, 0, 0, 0})},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF}),
         "READ_BYTE 0 b READ_SHORT 0 s READ_LONG 0 l "
         "WRITE_LONG 0 ~%b%~ + ~%s%~ + ~%l%~",
         bytes({0xFD, 0x00, 0x01, 0x00})},  // 255 + 65535 - 1
        // Inside WHILE a read sees the changes of the body's earlier patches.
        {bytes({0, 0}),
         "SET i = 0 WHILE ~%i%~ < 3 BEGIN WRITE_BYTE 0 ~%i%~ + 10 READ_BYTE 0 r "
         "WRITE_BYTE 1 ~%r%~ SET i = ~%i%~ + 1 END",
         bytes({12, 12})},
        {"ab", "WHILE 0 BEGIN WRITE_BYTE 5 5 END", "ab"},
        // REPLACE_TEXTUALLY: plain bytes, case significant, a substituted template.
        {"a.b A.B a.b", "REPLACE_TEXTUALLY ~a.b~ ~[\\0]~", "[a.b] A.B [a.b]"},
        {"aaaa", "REPLACE_TEXTUALLY ~aa~ ~a~", "aa"},
        {"x", "REPLACE_TEXTUALLY ~x~ ~\\\\%v% DESC~", "\\7 DESC"},
        {"abc", "REPLACE_TEXTUALLY ~zz~ ~y~", "abc"},
        {"abc", "REPLACE_TEXTUALLY ~~ ~y~", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patches);
        // One template reads %v%. Its doubled backslash stands for a single one, so the result is
        // a backslash followed by "7 DESC".
        tp2_set_var("v", "7");
        EXPECT_EQ(run(c.buffer, c.patches), c.expected);
    }
}

TEST_F(PatchTest, ReadsSetUnsignedBytesAndShortsAndSignedLongs) {
    // The same bytes are read at three widths: FE is 254, FE FF is 0xFFFE or 65534, and all four
    // as a signed number are -2. The variables keep them as decimal text.
    run(bytes({0xFE, 0xFF, 0xFF, 0xFF}), "READ_BYTE 0 b READ_SHORT 0 s READ_LONG 0 l");
    const VariableTable& vars = variable_state().variables;
    EXPECT_EQ(vars.at("b"), "254");
    EXPECT_EQ(vars.at("s"), "65534");
    EXPECT_EQ(vars.at("l"), "-2");
}

TEST_F(PatchTest, FailsCleanly) {
    struct Case {
        std::string buffer;
        const char* patches;
        const char* failure;
    };
    // A write or read must fit whole: a short at offset 3 of 4 bytes would need byte 4, and SAY
    // needs four bytes like WRITE_LONG. Unlike the wider writes, WRITE_BYTE refuses a value out of
    // range instead of cutting it. WHILE 1 can end only through the failure inside its body.
    // REPLACE_TEXTUALLY searches for plain text, which has no groups, so \1 has nothing to name.
    const Case cases[] = {
        {"abcd", "WRITE_BYTE 0 256", "WRITE_BYTE value 256 is not between 0 and 255"},
        {"abcd", "WRITE_BYTE 0 ~-1~", "WRITE_BYTE value -1 is not between 0 and 255"},
        {"abcd", "WRITE_BYTE 4 0", "WRITE_BYTE at offset 4 is outside the buffer of 4 bytes"},
        {"abcd", "WRITE_SHORT 3 0", "WRITE_SHORT at offset 3 is outside the buffer of 4 bytes"},
        {"abcd", "WRITE_LONG ~-1~ 0", "WRITE_LONG at offset -1 is outside the buffer of 4 bytes"},
        {"abcd", "WRITE_LONG 1 0", "WRITE_LONG at offset 1 is outside the buffer of 4 bytes"},
        {"abcd", "WRITE_ASCII 2 ~xyz~",
         "WRITE_ASCII at offset 2 is outside the buffer of 4 bytes"},
        {"abcd", "SAY 1 ~String 0~", "SAY at offset 1 is outside the buffer of 4 bytes"},
        {"abcd", "READ_LONG 1 x", "READ_LONG at offset 1 is outside the buffer of 4 bytes"},
        {"abcd", "READ_SHORT ~-2~ x", "READ_SHORT at offset -2 is outside the buffer of 4 bytes"},
        {"", "READ_BYTE 0 x", "READ_BYTE at offset 0 is outside the buffer of 0 bytes"},
        {"abcd", "WHILE 1 BEGIN READ_BYTE 4 x END",
         "READ_BYTE at offset 4 is outside the buffer of 4 bytes"},
        {"abcd", "INSERT_BYTES 5 1",
         "INSERT_BYTES of 1 bytes at offset 5 does not fit the 4 bytes of the file"},
        {"abcd", "INSERT_BYTES 0 ~-1~",
         "INSERT_BYTES of -1 bytes at offset 0 does not fit the 4 bytes of the file"},
        {"abcd", "INSERT_BYTES 0 0x7FFFFFFF",
         "INSERT_BYTES of 2147483647 bytes at offset 0 does not fit the 4 bytes of the file"},
        {"abcd", "DELETE_BYTES 2 3",
         "DELETE_BYTES of 3 bytes at offset 2 does not fit the 4 bytes of the file"},
        {"abcd", "DELETE_BYTES 1 ~-1~",
         "DELETE_BYTES of -1 bytes at offset 1 does not fit the 4 bytes of the file"},
        {"abcd", "REPLACE_TEXTUALLY ~b~ ~\\n~", "replacement [\\n] holds the unknown sequence \\n"},
        {"abcd", "REPLACE_TEXTUALLY ~b~ ~\\1~",
         "replacement [\\1] names group 1, which the match lacks"},
        {"abcd", "REPLACE_TEXTUALLY ~b~ ~x\\~", "replacement [x\\] ends in a lone backslash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patches);
        EXPECT_EQ(failure_of(c.buffer, c.patches).first, c.failure);
    }
    // An operand that is no number prints the conversion error and fails with it.
    auto [failure, out] = failure_of("abcd", "WRITE_BYTE ~%nothing%~ 1");
    // An unset variable is left in the text as written, which is why both forms in the message
    // look alike.
    EXPECT_EQ(failure, "cannot convert ~%nothing%~ (or ~%nothing%~) to an integer");
    EXPECT_EQ(out, "ERROR: " + failure + "\n");
}

TEST_F(PatchTest, SayAndReplaceWriteStrrefs) {
    // "String 1" is already in the talk table and keeps strref 1; the unknown text gets 3. SAY
    // stores a strref as four bytes, while REPLACE below writes it as decimal digits.
    std::string out = run(std::string(8, '\0'), "SAY 0 ~String 1~ SAY 4 ~A new text~");
    EXPECT_EQ(out, bytes({1, 0, 0, 0, 3, 0, 0, 0}));
    // The same new text again gets the strref it was given; another gets the next one.
    EXPECT_EQ(run(std::string(4, '\0'), "SAY 0 ~A new text~"), bytes({3, 0, 0, 0}));
    EXPECT_EQ(run("<T> and <T> and <t>", "REPLACE ~<T>~ ~String 2~ REPLACE ~<t>~ ~Other~"),
              "2 and 2 and 4");
    // Only texts new to the game are queued, each once: "A new text" as 3 and "Other" as 4.
    ASSERT_EQ(resources::strings_to_add().queue.size(), 2u);
    EXPECT_EQ(resources::strings_to_add().queue[1].text, "Other");
    dialogue::add_translation(7, tp2_test::literal("String 0"));
    EXPECT_EQ(run(bytes({9, 9, 9, 9}), "SAY 0 @7"), bytes({0, 0, 0, 0}));
}

TEST_F(PatchTest, ComputedTranslationReferences) {
    dialogue::add_translation(200, tp2_test::literal("String 0"));
    dialogue::add_translation(201, tp2_test::literal("String 2"));
    // With shift at 1, ref becomes 201, whose text "String 2" has strref 2. Both ways of writing
    // tip_ref lead to 200, so to "String 0".
    variable_state().variables["shift"] = "1";
    variable_state().variables["tip_ref"] = "200";
    resources::set_current_game(&game_);  // SPRINT reads texts through the run's game
    // The value is taken when the patch runs, after the SET before it.
    EXPECT_EQ(run(bytes({9, 9, 9, 9, 9, 9, 9, 9}),
                  "SET ref = 200 + shift SAY 0 (AT ref) SPRINT tip (AT ~tip_ref~) "
                  "SAY 4 (AT %tip_ref%)"),
              bytes({2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(variable_state().variables["tip"], "String 0");
    auto [failure, out] = failure_of("abcd", "SAY 0 (AT 199 + 800)");
    EXPECT_EQ(failure, "resolve");
    EXPECT_EQ(out, "ERROR: No translation provided for @999\nERROR: cannot resolve SAY patch\n");
    std::tie(failure, out) = failure_of("abcd", "SPRINT x (AT ~%nothing%~)");
    EXPECT_EQ(failure, "cannot convert ~%nothing%~ (or ~%nothing%~) to an integer");
    // The pointer is global and game_ ends with this test, so it must not stay set for the next
    // one.
    resources::set_current_game(nullptr);
}

TEST_F(PatchTest, UnresolvableStringsFail) {
    // The lookup and the patch each print a line, but the failure itself says only "resolve".
    auto [failure, out] = failure_of("abcd", "SAY 0 @5");
    EXPECT_EQ(failure, "resolve");
    EXPECT_EQ(out, "ERROR: No translation provided for @5\nERROR: cannot resolve SAY patch\n");
    std::tie(failure, out) = failure_of("abcd", "REPLACE ~a~ @5");
    EXPECT_EQ(failure, "resolve");
    EXPECT_EQ(out, "ERROR: No translation provided for @5\nERROR: cannot resolve REPLACE patch\n");
}

TEST_F(PatchTest, ReplaceBcsBlock) {
    const std::string script = "SC\nCR\nCO\nold\nCO\nRS\nRE\nCR\nSC\n";
    // The first and last line of a block file are dropped before the search: "old" stands between
    // CO lines in the script, so the file's SC lines could not match. In the new block, \0 stands
    // for the text that was found.
    dir_.write("old.bcs", "SC\nold\nSC\n");
    dir_.write("new.bcs", "SC\nnew \\0\nSC\n");
    dir_.write("absent.bcs", "SC\nmissing\nSC\n");
    dir_.write("bad.bcs", "no line feed");
    EXPECT_EQ(run(script, "R_B_B ~old.bcs~ ~new.bcs~"),
              "SC\nCR\nCO\nnew old\nCO\nRS\nRE\nCR\nSC\n");

    // A block that is not found is only a warning, and the script comes back unchanged.
    CaptureStdout();
    EXPECT_EQ(run(script, "REPLACE_BCS_BLOCK ~absent.bcs~ ~new.bcs~"), script);
    EXPECT_EQ(GetCapturedStdout(), "WARNING: cannot find block matching [absent.bcs]\n");

    auto [failure, out] = failure_of(script, "REPLACE_BCS_BLOCK ~bad.bcs~ ~new.bcs~");
    EXPECT_EQ(failure, "not a BCS script");
    EXPECT_EQ(out, "ERROR: not a BCS script\n");
}

TEST_F(PatchTest, ReplaceBcsBlockRegexp) {
    // Groups are written \( and \), while a bare parenthesis stands for itself. Group 1 is taken
    // anew for each match, so AB and CD both survive. These files are used whole, without dropping
    // outer lines.
    dir_.write("old.re", "Global(\"\\([A-Z]+\\)\",\"GLOBAL\",[0-9])");
    dir_.write("new.txt", "Global(\"\\1\",\"LOCALS\",1)");
    dir_.write("lower.re", "global(");
    const std::string script = "Global(\"AB\",\"GLOBAL\",0)\nGlobal(\"CD\",\"GLOBAL\",2)\n";
    EXPECT_EQ(run(script, "R_B_B_RE ~old.re~ ~new.txt~"),
              "Global(\"AB\",\"LOCALS\",1)\nGlobal(\"CD\",\"LOCALS\",1)\n");
    // The pattern is case-sensitive.
    CaptureStdout();
    EXPECT_EQ(run(script, "REPLACE_BCS_BLOCK_REGEXP ~lower.re~ ~new.txt~"), script);
    EXPECT_EQ(GetCapturedStdout(), "WARNING: cannot find block matching [lower.re]\n");
}

TEST_F(PatchTest, ApplyBcsPatch) {
    const std::string base = "a\nb\nc\n";
    dir_.write("good.patch", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n");
    // Neither the old nor the new side of this hunk occurs in the base, so it counts as bad, not
    // as already applied.
    dir_.write("bad.patch", "@@ -1,3 +1,3 @@\n x\n-y\n+Y\n z\n");
    dir_.write("broken.patch", "not a patch\n");
    EXPECT_EQ(run(base, "APPLY_BCS_PATCH ~good.patch~"), "a\nB\nc\n");

    CaptureStdout();
    EXPECT_EQ(run("a\nB\nc\n", "A_B_P ~good.patch~"), "a\nB\nc\n");
    EXPECT_EQ(GetCapturedStdout(),
              "*** CHUNK ALREADY APPLIED:\nWARNING: 1 chunks in patch file good.patch already "
              "applied.\n");

    auto [failure, out] = failure_of(base, "APPLY_BCS_PATCH ~bad.patch~");
    EXPECT_EQ(failure, "Cannot Apply Patch");
    EXPECT_EQ(out,
              "!!! FAILED PATCH CHUNK:\nERROR: Cannot apply patch bad.patch (1 bad chunks).\n");

    CaptureStdout();
    // A malformed patch file prints an error but raises nothing, and the buffer is kept. An
    // unfitting hunk, as above, does fail the action.
    EXPECT_EQ(run(base, "APPLY_BCS_PATCH ~broken.patch~"), base);
    // Searched for rather than compared whole, because do_patch prints its own message about the
    // format first.
    EXPECT_NE(GetCapturedStdout().find("Error: applying patch broken.patch failed.\n"),
              std::string::npos);
}

TEST_F(PatchTest, Set2daEntry) {
    const std::string table = "a b c\nd e\n\n\nf g h\ni j k\n";
    // The operands are row, column and least number of columns, with row and column counted from
    // 0. Rows with fewer columns are not counted: "d e" is passed over, so row 2 is "i j k" and
    // its column 1 is "j". The whole table is written anew, without blank lines.
    EXPECT_EQ(run(table, "SET_2DA_ENTRY 2 1 3 ~xx~"),
              "a \tb \tc \t\nd \te \t\nf \tg \th \t\ni \txx\tk \t\n");

    // Just three rows have three columns, so index 3 is one past the last.
    auto [failure, out] = failure_of(table, "SET_2DA_ENTRY 3 0 3 ~x~");
    EXPECT_EQ(failure, "Cannot Set 2DA Entry");
    EXPECT_EQ(out, "ERROR: Cannot find 3 rows with at least 3 columns.");
    // With a minimum of 0 "d e" counts as row 1, and it has no column 2.
    EXPECT_EQ(failure_of(table, "SET_2DA_ENTRY 1 2 0 ~x~").first, "Cannot Set 2DA Entry");
}

}  // namespace
}  // namespace mirel::installer
