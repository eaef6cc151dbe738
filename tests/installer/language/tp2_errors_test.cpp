// Syntax errors and bad numbers: the positioned report at the token being looked at.

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "installer/language/tp2_parser.h"
#include "support/temp_dir.h"

namespace mirel::installer {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The output of parsing text as t.tp2, which must fail.
std::string failed_parse(const std::string& text) {
    // The parser gets the bare name "t.tp2" and has to find what dir wrote, so dir must stay alive
    // until the parse is over.
    mirel::testing::TempDir dir;
    dir.write("t.tp2", text);
    // EXPECT_THROW records a mismatch without leaving the function, so the capture begun here is
    // ended by GetCapturedStdout whether or not the parse failed as expected. GoogleTest allows
    // one stdout capture at a time, and a capture left open would abort the next call.
    CaptureStdout();
    EXPECT_THROW(parse_tp2_file("t.tp2"), ParseFailure);
    return GetCapturedStdout();
}

// Each text is parsed behind the same valid head, then both the first report and the closing ERROR
// line are checked. Columns are inclusive: in "COPY GLOB + ~a~ ~b~" the "+" is the eleventh
// character, hence 11-11. At the end of input the token is empty, so its end lies one before its
// start: the 15 characters of "OUTER_SET x += " give 16-15.
TEST(Tp2Errors, ReportedAtTheTokenBeingLookedAt) {
    struct Case {
        const char* text;
        const char* report;  // the first report, without its leading line break
    };
    const char* head = "BACKUP ~b~ AUTHOR ~a~\nBEGIN ~c~\n";
    // Numbers given by counting on can collide too. In the fourth case c takes 3, d takes 2, and
    // e, with no number of its own, would follow with 3. That shows only when the token after ~e~
    // is looked at, here the end of input. Labels collide without regard to case, and the message
    // quotes the later spelling.
    const Case cases[] = {
        // "+" must come before GLOB.
        {"COPY GLOB + ~a~ ~b~", "PARSE ERROR at line 3 column 11-11\nNear Text: +\n\tsyntax error"},
        {"DESIGNATED ~x1~", "PARSE ERROR at line 3 column 12-15\nNear Text: ~x1~\n\tNot An Integer"},
        {"RANDOM_SEED 99999999999",
         "PARSE ERROR at line 3 column 13-23\nNear Text: 99999999999\n\tNot An Integer"},
        {"DESIGNATED 3 BEGIN ~d~ DESIGNATED 2 BEGIN ~e~",
         "PARSE ERROR at line 3 column 46-45\nNear Text: \n\tduplicate component number 3"},
        {"DESIGNATED 3 BEGIN ~d~ DESIGNATED 3",
         "PARSE ERROR at line 3 column 35-35\nNear Text: 3\n\tduplicate component number 3"},
        {"LABEL ~Core~ BEGIN ~d~ LABEL core",
         "PARSE ERROR at line 3 column 30-33\nNear Text: core\n\tduplicate LABEL [core]"},
        {"OUTER_TEXT_SPRINT x @1",
         "PARSE ERROR at line 3 column 21-22\nNear Text: @1\n\tTEXT_SPRINT needs a string"},
        {"OUTER_SET x += ", "PARSE ERROR at line 3 column 16-15\nNear Text: \n\tsyntax error"},
        {"OUTER_FOR (i = 0; i < 3) BEGIN END",
         "PARSE ERROR at line 3 column 24-24\nNear Text: )\n\tsyntax error"},
        {"ACTION_MATCH x WITH 1 END",
         "PARSE ERROR at line 3 column 23-25\nNear Text: END\n\tsyntax error"},
        {"OUTER_SET x = STATE_WHICH_SAYS 3 IN ~a.tra~ sola",
         "PARSE ERROR at line 3 column 45-48\nNear Text: sola\n\tsyntax error"},
        {"COPY a b IF_SIZE_IS 12k",
         "PARSE ERROR at line 3 column 21-23\nNear Text: 12k\n\tNot An Integer"},
        // An odd number of names.
        {"COPY a b c WRITE_BYTE 0 1",
         "PARSE ERROR at line 3 column 12-21\nNear Text: WRITE_BYTE\n\tsyntax error"},
        // Conditions come after the patches.
        {"COPY a b IF x WRITE_BYTE 0 1",
         "PARSE ERROR at line 3 column 15-24\nNear Text: WRITE_BYTE\n\tsyntax error"},
        {"COPY a b IF_EVAL a == = b",
         "PARSE ERROR at line 3 column 23-23\nNear Text: =\n\tsyntax error"},
        {"COPY a b IF_EVAL a ? b c",
         "PARSE ERROR at line 3 column 24-24\nNear Text: c\n\tsyntax error"},
        {"COPY a b IF_EVAL (a + b",
         "PARSE ERROR at line 3 column 24-23\nNear Text: \n\tsyntax error"},
        {"COPY a b SET x 5", "PARSE ERROR at line 3 column 16-16\nNear Text: 5\n\tsyntax error"},
        {"COPY a b WHILE x BEGIN MKDIR y END",
         "PARSE ERROR at line 3 column 24-28\nNear Text: MKDIR\n\tsyntax error"},
        {"ACTION_IF FILE_EXISTS a THEN BEGIN MKDIR x",
         "PARSE ERROR at line 3 column 43-42\nNear Text: \n\tsyntax error"},
        {"ACTION_IF FILE_EXISTS a THEN END",
         "PARSE ERROR at line 3 column 30-32\nNear Text: END\n\tsyntax error"},
        // Thirteen strings where ADD_KIT wants fourteen.
        {"ADD_KIT 1 2 3 4 5 6 7 8 9 10 11 12 13 SAY a SAY b SAY c",
         "PARSE ERROR at line 3 column 39-41\nNear Text: SAY\n\tsyntax error"},
        // Component flags come before the actions.
        {"MKDIR a DEPRECATED ~x~",
         "PARSE ERROR at line 3 column 9-18\nNear Text: DEPRECATED\n\tsyntax error"},
        {"LANGUAGE a b", "PARSE ERROR at line 3 column 1-8\nNear Text: LANGUAGE\n\tsyntax error"},
        {"PRINT x ELSE", "PARSE ERROR at line 3 column 9-12\nNear Text: ELSE\n\tsyntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out = failed_parse(head + std::string(c.text));
        // The closing line break makes the comparison cover the whole message, so a longer message
        // with the same beginning does not pass.
        std::string expected = "\n[t.tp2] " + std::string(c.report) + "\n";
        // Only the start is compared, because more output follows the first report. If out is
        // shorter than expected, substr returns what there is and the comparison fails.
        EXPECT_EQ(out.substr(0, expected.size()), expected);
        // The message is what follows the last tab, including the line break added above: "syntax
        // error\n" for most cases.
        const std::string message = expected.substr(expected.rfind('\t') + 1);
        EXPECT_NE(out.find("ERROR: parsing [t.tp2]: " + message), std::string::npos);
    }
}

TEST(Tp2Errors, HeaderOrder) {
    struct Case {
        const char* text;
        const char* report;
    };
    // A file with only a comment fails at its end, since BACKUP is required. BEGIN takes up to two
    // strings as the name, so only the third is refused.
    const Case cases[] = {
        {"// nothing\n", "PARSE ERROR at line 2 column 1-0\nNear Text: \n\tsyntax error"},
        {"BACKUP ~b~ ~a~", "PARSE ERROR at line 1 column 11-13\nNear Text: ~a~\n\tsyntax error"},
        {"AUTHOR ~a~ BACKUP ~b~",
         "PARSE ERROR at line 1 column 0-5\nNear Text: AUTHOR\n\tsyntax error"},
        // After BACKUP and AUTHOR or SUPPORT the header items come in any order.
        {"BACKUP b VERSION v AUTHOR a",
         "PARSE ERROR at line 1 column 9-15\nNear Text: VERSION\n\tsyntax error"},
        {"BACKUP b AUTHOR a ALWAYS MKDIR x",
         "PARSE ERROR at line 1 column 32-31\nNear Text: "
         "\n\tsyntax error"},
        {"BACKUP b AUTHOR a COPY x y",
         "PARSE ERROR at line 1 column 18-21\nNear Text: COPY\n\tsyntax error"},
        {"BACKUP b AUTHOR a\nBEGIN ~c~ ~d~ ~e~",
         "PARSE ERROR at line 2 column 15-17\nNear Text: ~e~\n\tsyntax error"},
        {"BACKUP b AUTHOR a BEGIN",
         "PARSE ERROR at line 1 column 23-22\nNear Text: \n\tsyntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out = failed_parse(c.text);
        std::string expected = "\n[t.tp2] " + std::string(c.report) + "\n";
        EXPECT_EQ(out.substr(0, expected.size()), expected);
    }
}

// The whole output is compared, so this also fixes the number and order of the messages: the
// lexer's report, a second report at the same place with no word before ERROR (hence the two
// spaces), and the closing line.
TEST(Tp2Errors, LexicalErrorNamesTheFile) {
    // "%name%" is a string; a "%" that opens none is not.
    EXPECT_EQ(failed_parse("BACKUP b AUTHOR a\nBEGIN ~c~ MKDIR %x% 100%"),
              "\n[t.tp2] LEXER ERROR at line 2 column 24-24\nNear Text: %\n"
              "\tinvalid character [%]\n"
              "\n[t.tp2]  ERROR at line 2 column 24-24\nNear Text: %\n"
              "\tinvalid character [%]\n"
              "ERROR: parsing [t.tp2]: invalid character [%]\n");
}

// Trees are walked recursively by the installer, so an absurd depth is refused while parsing,
// whether it comes from recursion (parentheses, NOT, blocks) or from a long operator chain.
TEST(Tp2Errors, AbsurdNestingIsRefused) {
    // Joins n copies of s, so a text can be made as deep as a case needs.
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string head = "BACKUP b AUTHOR a BEGIN c ";
    // Several texts are also incomplete, such as 5000 "(" without a single ")". The expected
    // message can appear only if the depth check stops the parser before it reaches the end of
    // input.
    const std::string cases[] = {
        head + "COPY a b IF_EVAL " + repeat("(", 5000) + "1",
        head + "COPY a b IF_EVAL " + repeat("NOT ", 5000) + "1",
        head + "COPY a b IF_EVAL 1" + repeat(" + 1", 5000),
        head + "COPY a b IF_EVAL 1" + repeat(" ? 1 : 1", 5000),
        head + "COPY a b IF_EVAL 1" + repeat(" ** 1", 5000),
        head + "COPY a b" + repeat(" WHILE 1 BEGIN", 5000),
        head + repeat("ACTION_IF FILE_EXISTS a THEN BEGIN ", 5000),
        head + "ACTION_IF " + repeat("NOT ", 5000) + "FILE_EXISTS a",
        head + "ACTION_IF FILE_EXISTS a" + repeat(" OR FILE_EXISTS a", 5000),
    };
    for (const std::string& text : cases) {
        // The texts run to many thousands of characters, so only the first 60 go into the trace.
        SCOPED_TRACE(text.substr(0, 60));
        std::string out = failed_parse(text);
        EXPECT_NE(out.find("\n\ttoo deeply nested\n"), std::string::npos) << out.substr(0, 200);
    }
    // Within the limit, deep nesting is fine.
    mirel::testing::TempDir dir;
    // One expression combines both kinds of depth: 350 parentheses around a number, then a chain
    // of 350 additions on top of them.
    dir.write("ok.tp2", head + "COPY a b IF_EVAL " + repeat("(", 350) + "1" + repeat(")", 350) +
                            repeat(" + 1", 350));
    // The 99 ACTION_IF blocks are all closed before COPY opens its 98 WHILE blocks, so the two
    // groups follow each other and are not nested in one another.
    dir.write("blocks.tp2", head + repeat("ACTION_IF 1 BEGIN ", 99) + repeat("END ", 99) +
                                "COPY a b" + repeat(" WHILE 1 BEGIN", 98) + repeat(" END", 98));
    // A successful parse prints a line as well, which is kept out of the test output.
    CaptureStdout();
    EXPECT_EQ(parse_tp2_file("ok.tp2").components.size(), 1u);
    EXPECT_EQ(parse_tp2_file("blocks.tp2").components.size(), 1u);
    // The text is not needed, but the call is: it ends the capture.
    GetCapturedStdout();
}

}  // namespace
}  // namespace mirel::installer
