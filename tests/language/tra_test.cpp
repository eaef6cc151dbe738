/*
 * Exercises the loading of numbered strings from text files and the stack of tables that holds
 * them. The file tests write their input into a temporary directory, load it by bare name, and
 * compare both the console text and what find_translation and translation_numbers then give. The
 * tables are state shared between calls rather than an object the tests own, so exact number lists
 * hold only if a test starts with an empty table. Each CaptureStdout needs its GetCapturedStdout
 * before the next one, because GoogleTest allows one stdout capture at a time.
 */
#include <gtest/gtest.h>

#include <string>

#include "language/translation.h"
#include "base/failure.h"
#include "support/temp_dir.h"

namespace mirel::dialogue {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Builds the value that a looked-up entry is compared with: one text and one sound. An entry
// without a [sound] part must equal the one made with the default empty sound.
StringSource literal(const char* text, const char* sound = "") {
    return Literal{single_local_string(text, sound)};
}

TEST(TraFile, EntriesInEveryFormAndLayout) {
    mirel::testing::TempDir dir;
    // CR LF line ends, a Windows-1252 byte, a TAB before "=", comments, an entry spread over
    // lines, no final line break.
    dir.write("x.tra",
              "// header\r\n"
              "@0\t= ~Caf\xe9 \"quoted\"~ [snd0]\r\n"
              "@1 = \"with ~tilde~\" /* c /* nested */ */ @2=word\r\n"
              "@3\r\n=\r\n~male~ [m] ~female~ [f]\r\n"
              "@4 = #17 @5 = @1 @6 = ~a\r\nb~ @5 = ~again~");
    CaptureStdout();
    load_tra_file("x.tra");
    // The count is of entries read, not of distinct numbers: @0 to @6 are seven numbers, but @5 is
    // defined twice, which makes 8.
    EXPECT_EQ(GetCapturedStdout(), "[x.tra] parsed\n[x.tra] has 8 translation strings\n");

    EXPECT_EQ(find_translation(0), literal("Caf\xe9 \"quoted\"", "snd0"));
    EXPECT_EQ(find_translation(1), literal("with ~tilde~"));
    EXPECT_EQ(find_translation(2), literal("word"));
    // Two texts after one "=" are the male and female forms, each with its own sound. An entry
    // with one text goes through single_local_string instead.
    EXPECT_EQ(find_translation(3), (StringSource{Literal{{"male", "m", "female", "f"}}}));
    EXPECT_EQ(find_translation(4), StringSource{TlkIndex{17}});
    EXPECT_EQ(find_translation(5), literal("again"));  // the later definition wins
    EXPECT_EQ(find_translation(6), literal("a\nb"));   // text mode: CR LF read as LF
}

TEST(TraFile, ASecondFileReplacesOnlyTheNumbersItDefines) {
    mirel::testing::TempDir dir;
    dir.write("a.tra", "@0 = ~a~ @1 = ~b~");
    // @1 occurs twice here as well as in a.tra, so the test covers replacement within a file and
    // across files. The report counts 3 entries although only two numbers are defined.
    dir.write("b.tra", "@1 = ~B~ @2 = ~c~ @1 = ~last~");
    CaptureStdout();
    load_tra_file("a.tra");
    load_tra_file("b.tra");
    EXPECT_EQ(GetCapturedStdout(),
              "[a.tra] parsed\n[a.tra] has 2 translation strings\n"
              "[b.tra] parsed\n[b.tra] has 3 translation strings\n");
    // The list is the union of both files in ascending order, with each number once. Number 0
    // survives because b.tra does not mention it.
    EXPECT_EQ(translation_numbers(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(find_translation(0), literal("a"));
    EXPECT_EQ(find_translation(1), literal("last"));
    EXPECT_EQ(find_translation(2), literal("c"));
}

TEST(TraFile, EmptyOrMissingFileIsSkippedSilently) {
    mirel::testing::TempDir dir;
    dir.write("empty.tra", "");
    CaptureStdout();
    load_tra_file("empty.tra");
    load_tra_file("missing.tra");
    // Neither the "parsed" line nor the count line appears, and the missing file does not throw.
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(translation_numbers().empty());
}

// A broken entry is reported once at its position, and the load adds nothing.
TEST(TraFile, SyntaxErrorsAreReportedAtTheirToken) {
    struct Case {
        const char* text;
        const char* report;
    };
    const Case cases[] = {
        {"@0 = ~ok~\n@1 ~no equals~",
         "[bad.tra] PARSE ERROR at line 2 column 4-14\nNear Text: ~no equals~\n\tsyntax error"},
        {"@0 = ~ok~\n@1 =",
         "[bad.tra] PARSE ERROR at line 2 column 5-4\nNear Text: \n\tsyntax error"},
        {"@0 = ~ok~ @1 = = ~x~",
         "[bad.tra] PARSE ERROR at line 1 column 15-15\nNear Text: =\n\tsyntax error"},
        {"@0 = ~a~ ~b~ ~c~",
         "[bad.tra] PARSE ERROR at line 1 column 13-15\nNear Text: ~c~\n\tsyntax error"},
        {"~x~ = @0", "[bad.tra] PARSE ERROR at line 1 column 0-2\nNear Text: ~x~\n\tsyntax error"},
        {"@0 = COPY",
         "[bad.tra] PARSE ERROR at line 1 column 5-8\nNear Text: COPY\n\tsyntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        mirel::testing::TempDir dir;
        dir.write("bad.tra", c.text);
        CaptureStdout();
        EXPECT_THROW(load_tra_file("bad.tra"), ParseFailure);
        std::string out = GetCapturedStdout();
        std::string expected = "\n" + std::string(c.report) + "\n";
        // Only the start is compared here, since the summary line checked next comes later in the
        // same output.
        EXPECT_EQ(out.substr(0, expected.size()), expected);
        EXPECT_NE(out.find("ERROR: parsing [bad.tra]: syntax error\n"), std::string::npos);
        // Four of the cases hold a complete @0 entry before the error, so this shows that a failed
        // load keeps none of its entries. It also lets every pass start from an empty table.
        EXPECT_TRUE(translation_numbers().empty());
    }
}

TEST(TraFile, LexicalErrorFailsTheLoadWithTheFileNamed) {
    mirel::testing::TempDir dir;
    dir.write("bad.tra", "@0 = ~ok~\n@1 = ~open");
    CaptureStdout();
    EXPECT_THROW(load_tra_file("bad.tra"), ParseFailure);
    // The whole output is compared, so the position must be printed twice: first under LEXER
    // ERROR, then under a heading with no kind, which leaves two spaces before ERROR. The summary
    // with the file name comes last.
    EXPECT_EQ(GetCapturedStdout(),
              "\n[bad.tra] LEXER ERROR at line 2 column 6-6\nNear Text: ~\n"
              "\tinvalid character [~]\n"
              "\n[bad.tra]  ERROR at line 2 column 6-6\nNear Text: ~\n"
              "\tinvalid character [~]\n"
              "ERROR: parsing [bad.tra]: invalid character [~]\n");
}

TEST(TraFile, ForcedStringNeedsALoadedGame) {
    mirel::testing::TempDir dir;
    dir.write("f.tra", "@0 = !5 ~x~");
    CaptureStdout();
    // A try block is used instead of EXPECT_THROW because the message itself is compared.
    // ADD_FAILURE catches the case where the load returns normally.
    try {
        load_tra_file("f.tra");
        ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "cannot set strings at this point: no game loaded");
    }
    EXPECT_NE(GetCapturedStdout().find(
                  "ERROR: parsing [f.tra]: cannot set strings at this point: no game loaded\n"),
              std::string::npos);
}

TEST(TranslationStack, TopTableOnly) {
    mirel::testing::TempDir dir;
    add_translation(1, literal("base"));
    push_translation_copy();
    EXPECT_EQ(find_translation(1), literal("base"));
    // Replaces the value in the copy only; the last lookup of the test still finds "base"
    // underneath.
    add_translation(1, literal("copy"));
    // A fresh table hides everything below it, so a lookup of 1 fails with a printed error instead
    // of falling through to "copy".
    push_translations();
    CaptureStdout();
    EXPECT_THROW(find_translation(1), NotFound);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: No translation provided for @1\n");
    pop_translations();
    EXPECT_EQ(find_translation(1), literal("copy"));
    pop_translations();
    EXPECT_EQ(find_translation(1), literal("base"));
}

// A copy of a copy sees every table below it, each number by its newest value, until a fresh one.
TEST(TranslationStack, CopiesSeeTheTablesBelowThemUntilAFreshOne) {
    mirel::testing::TempDir dir;
    add_translation(1, literal("a"));
    add_translation(2, literal("b"));
    // From here until this table is popped, the first two additions are hidden. The 1 and 2 seen
    // further up come from the copy above it, which has to add them again.
    push_translations();
    add_translation(5, literal("hidden"));
    push_translation_copy();
    add_translation(1, literal("a"));
    add_translation(2, literal("b"));
    push_translation_copy();
    add_translation(2, literal("c"));
    add_translation(3, literal("d"));
    push_translation_copy();
    add_translation(4, literal("e"));
    // From the top down the visible tables hold {4}, {2, 3}, {1, 2} and {5}. Number 2 is in two of
    // them and is listed once, with the upper value "c".
    EXPECT_EQ(translation_numbers(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(find_translation(2), literal("c"));
    EXPECT_EQ(find_translation(5), literal("hidden"));
    // Two pops remove the tables with 4 and with 2 and 3, so 2 goes back to "b". The next two
    // remove the copy and the fresh table, which leaves the first table with 1 and 2.
    pop_translations();
    pop_translations();
    EXPECT_EQ(find_translation(2), literal("b"));
    EXPECT_EQ(translation_numbers(), (std::vector<int>{1, 2, 5}));
    pop_translations();
    pop_translations();
    EXPECT_EQ(translation_numbers(), (std::vector<int>{1, 2}));
}

// Numbers far apart, negative ones, and a far number that the run of numbers from 0 later reaches
// and that is then set again: each number is listed once, by its newest value.
TEST(TranslationStack, ScatteredNumbersKeepOneValueEach) {
    mirel::testing::TempDir dir;
    add_translation(2500, literal("far"));
    add_translation(-3, literal("negative"));
    add_translation(1000000, literal("very far"));
    // Adds 0 to 1999 in rising order after the far numbers are already present, so the order of
    // adding differs from the sorted order expected below.
    for (int n = 0; n < 2000; ++n) add_translation(n, literal(n % 2 ? "odd" : "even"));
    add_translation(2500, literal("far again"));
    add_translation(2100, literal("after a gap"));
    add_translation(7, literal("seven"));

    const std::vector<int> numbers = translation_numbers();
    // 2000 numbers from the loop plus -3, 2100, 2500 and 1000000 make 2004. Setting 2500 and 7 a
    // second time must not add to the count.
    ASSERT_EQ(numbers.size(), 2004u);
    EXPECT_EQ(numbers.front(), -3);
    EXPECT_EQ(std::vector<int>(numbers.end() - 4, numbers.end()),
              (std::vector<int>{1999, 2100, 2500, 1000000}));
    EXPECT_EQ(find_translation(-3), literal("negative"));
    EXPECT_EQ(find_translation(7), literal("seven"));
    EXPECT_EQ(find_translation(1998), literal("even"));
    EXPECT_EQ(find_translation(2100), literal("after a gap"));
    EXPECT_EQ(find_translation(2500), literal("far again"));
    EXPECT_EQ(find_translation(1000000), literal("very far"));
    // Both numbers lie in gaps, 2050 between 1999 and 2100 and -1 between -3 and 0. A failed
    // lookup prints an error, so the output is captured and dropped.
    CaptureStdout();
    EXPECT_THROW(find_translation(2050), NotFound);
    EXPECT_THROW(find_translation(-1), NotFound);
    GetCapturedStdout();
}

}  // namespace
}  // namespace mirel::dialogue
