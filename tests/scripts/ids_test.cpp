/*
 * Checks how IDS texts become tables of numbers, names and parameter prototypes, and how those
 * tables are cached and searched. The first half calls parse_ids directly, through the parse
 * helper where a standard header will do, and compares entries as the strings describe makes. The
 * second half goes through get_ids_table and the ids_ lookups, with FakeGame supplying the texts
 * and counting fetches. Tests that load through the cache use different table names under the
 * directory "game", so a table loaded by one cannot answer for another.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "base/failure.h"
#include "base/parse_context.h"
#include "scripts/ids_table.h"
#include "support/temp_dir.h"

namespace mirel::scripts {
namespace {

// A game whose IDS resources are the given texts; counts the fetches.
struct FakeGame {
    // Looked up at each fetch, so a test can change a text between two calls on the same source,
    // as FailuresAreNotCached does.
    std::map<std::string, std::string> files;
    int fetches = 0;
    IdsSource source(const std::string& dir = "game", bool subrace = false) {
        // The function holds this, so the FakeGame must outlive the IdsSource made from it and
        // must not be moved or copied in its place.
        return IdsSource{dir, subrace, [this](const std::string& name) {
                             // Counted before the lookup, so a fetch that ends in NotFound counts
                             // too.
                             ++fetches;
                             auto it = files.find(name);
                             if (it == files.end()) throw NotFound("resource " + name + ".IDS");
                             return it->second;
                         }};
    }
};

// Adds the header line that parse_ids drops. The name is more than a label for messages: together
// with subrace it decides which lexer reads the body, and ACTION gets the prototype lexer with
// either flag.
IdsTable parse(const std::string& body, const std::string& name = "ACTION", bool subrace = false) {
    return parse_ids(name, "IDS V1.0\n" + body, subrace);
}

// Puts an entry into one comparable string, such as "17 <DoThing> object|Target|
// integer|Value|Spell". A parameter without an IDS file ends in a bare bar.
std::string describe(const IdsEntry& e) {
    std::string s = std::to_string(e.number) + " <" + e.name + ">";
    for (const IdsParam& p : e.params) {
        s += std::string(" ") + arg_type_name(p.type) + "|" + p.name + "|" + p.ids_file;
    }
    return s;
}

class IdsTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
};

TEST_F(IdsTest, LinesAndPrototypes) {
    struct Case {
        const char* line;
        const char* entry;
    };
    // 0x80000000 is past the signed range and wraps to -2147483648. The digit 0 before a colon
    // counts as the type letter O, and both the star and a trailing comma may be present or
    // absent. A line break does not end an entry: Split and Name are joined with nothing between
    // them, because no number starts the second line.
    const Case cases[] = {
        {"17 DoThing(O:Target*,I:Value*Spell)", "17 <DoThing> object|Target| integer|Value|Spell"},
        {"1 All(O:o*,A:a*,P:p*,S:s*,I:i*Ids)",
         "1 <All> object|o| action|a| point|p| string|s| integer|i|Ids"},
        {"0x4000 Foo", "16384 <Foo>"},
        {"0XfF Hex", "255 <Hex>"},
        {"0x80000000 Wrapped", "-2147483648 <Wrapped>"},
        {"-1 Minus", "-1 <Minus>"},
        {"5", "5 <>"},
        {"2 F(I:Value*)", "2 <F> integer|Value|"},
        {"2 F(I:Value)", "2 <F> integer|Value|"},
        {"2 F(I:Value*Spell,)", "2 <F> integer|Value|Spell"},
        {"9 Num(0:Who*)", "9 <Num> object|Who|"},
        {"3 Two Words  (S:Long Name*)", "3 <Two Words> string|Long Name|"},
        {"4 Split\n/* gap */ Name\n// tail", "4 <SplitName>"},
        {"6 Odd!#'-./Chars", "6 <Odd!#'-./Chars>"},
        {"7 Empty()", "7 <Empty>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        IdsTable table = parse(std::string(c.line) + "\n");
        ASSERT_EQ(table.entries().size(), 1u);
        EXPECT_EQ(describe(table.entries()[0]), c.entry);
    }
}

TEST_F(IdsTest, HeaderLineAndLeadingWordAreSkipped) {
    // The first line is dropped even when it holds an entry; a lone word after it is a header.
    IdsTable table =
        parse_ids("OBJECT", "1 Lost\nV2.0\n2 Kept\r\n\t3 Tabbed\n/* a\n /* nested */ */\n", false);
    ASSERT_EQ(table.entries().size(), 2u);
    EXPECT_EQ(describe(table.entries()[0]), "2 <Kept>");
    EXPECT_EQ(describe(table.entries()[1]), "3 <Tabbed>");
    // A header line alone gives an empty table. Its line break is required, as
    // FailuresAreNotCached shows.
    EXPECT_TRUE(parse_ids("EMPTY", "IDS\n", false).entries().empty());
}

TEST_F(IdsTest, LaterLinesWin) {
    IdsTable table = parse("3 A\n4 Other\n3 B\n5 B\n");
    EXPECT_EQ(table.find_number(3)->name, "B");
    std::vector<std::string> all;
    for (const IdsEntry* e : table.find_all_of_number(3)) all.push_back(e->name);
    // The newest line comes first: 3 A and 3 B come back as B, A, so the first element agrees with
    // find_number.
    EXPECT_EQ(all, (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(table.find_all_of_number(99).empty());
    // B is bound to 3 and later to 5, and the later line wins for names as it does for numbers.
    EXPECT_EQ(table.find_name("B")->number, 5);
}

TEST_F(IdsTest, NamesExactFirstThenUpperCase) {
    IdsTable table = parse("1 Myself\n2 MYSELF\n3 Player1\n");
    EXPECT_EQ(table.find_name("Myself")->number, 1);
    EXPECT_EQ(table.find_name("myself")->number, 2);  // the upper-case binding is the later line
    // PLAYER1 has no exact match and is found through the upper-case form of Player1.
    EXPECT_EQ(table.find_name("PLAYER1")->number, 3);
    EXPECT_EQ(table.find_name("player2"), nullptr);
}

TEST_F(IdsTest, LexerVariantFollowsSubraceFlag) {
    // The plain lexer keeps parentheses and commas in words, the prototype lexer keeps "!".
    struct Case {
        const char* name;
        bool subrace;
        const char* body;
        const char* result;
    };
    // GENERAL turns to the plain lexer only when the flag is set, while ACTION and TRIGGER keep
    // the prototype lexer even then. The same body, 1 Foo(bar), is thus a name in one case and a
    // bad argument type in another.
    const Case cases[] = {
        {"GENERAL", true, "1 Foo(bar, baz)\n", "1 <Foo(bar, baz)>"},
        {"GENERAL", false, "1 Foo(bar)\n", "unknown argument type [bar]"},
        {"ACTION", true, "1 Foo(bar)\n", "unknown argument type [bar]"},
        {"TRIGGER", true, "1 Foo(O:Who)\n", "1 <Foo> object|Who|"},
        {"GENERAL", false, "1 Not!Plain\n", "1 <Not!Plain>"},
        {"GENERAL", true, "1 Not!Plain\n", "invalid character [!]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.subrace ? " subrace " : " ") + c.body);
        std::string result;
        ::testing::internal::CaptureStdout();
        try {
            IdsTable table = parse(c.body, c.name, c.subrace);
            // The word "entries" matches no expected result, so a table with no entry or several
            // fails the case.
            result = table.entries().size() == 1 ? describe(table.entries()[0]) : "entries";
        } catch (const ParseFailure& failure) {
            result = failure.what();
        }
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(IdsTest, SyntaxErrorsAreReported) {
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"1 F(X:a)\n", "unknown argument type [X]"},
        {"1 F(o:a)\n", "unknown argument type [o]"},
        {"1 F = 2\n", "invalid character [=]"},
        {"1 F\n/* open /* */\n", "unterminated comment"},
        {"1 F(O:a\n", "syntax error"},
        {"1 F(O*a)\n", "syntax error"},
        {"1 F\n:\n", "syntax error"},
        {"1 F\n)\n", "syntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            parse(c.body);
            ADD_FAILURE() << "parsed";
        } catch (const ParseFailure& failure) {
            EXPECT_STREQ(failure.what(), c.message);
        }
        // The context must be popped on failure as well as on success.
        EXPECT_TRUE(parse_context_state().stack.empty());
    }
}

TEST_F(IdsTest, ReportNamesFileLineAndToken) {
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(parse_ids("TRIGGER", "IDS\n1 Ok\n2 Bad(Q:x)\n", false), ParseFailure);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\n[TRIGGER.IDS] PARSE ERROR at line 3 column 7-7\nNear Text: Q\n"
              "\tunknown argument type [Q]\n");
}

TEST_F(IdsTest, CacheParsesOncePerGame) {
    FakeGame game;
    game.files["SPELL"] = "IDS\n1101 CLERIC_BLESS\n";
    IdsSource source = game.source();
    ::testing::internal::CaptureStdout();
    const IdsTable& first = get_ids_table(source, "spell");
    const IdsTable& again = get_ids_table(source, "Spell");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[SPELL.IDS] parsed\n");
    // Both spellings lead to the same table object, so the cache ignores case in names and hands
    // out a reference, not a copy.
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(game.fetches, 1);
    // The directory is part of what identifies a table: the same name and text under another
    // directory is fetched anew.
    get_ids_table(game.source("other game"), "SPELL");
    EXPECT_EQ(game.fetches, 2);
}

TEST_F(IdsTest, FailuresAreNotCached) {
    FakeGame game;
    IdsSource source = game.source();
    EXPECT_THROW(get_ids_table(source, "EA"), NotFound);
    game.files["EA"] = "no line break";
    // The text ends before its header line does, which is a Failure raised before there is an
    // entry to parse.
    EXPECT_THROW(get_ids_table(source, "EA"), Failure);
    game.files["EA"] = "IDS\n1 F(\n";
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(get_ids_table(source, "EA"), ParseFailure);
    ::testing::internal::GetCapturedStdout();
    game.files["EA"] = "IDS\n255 ENEMY\n";
    EXPECT_EQ(ids_number_of_name(source, "EA", "enemy"), 255);
    // Four calls, four fetches: missing, without a line break, with a syntax error, and good. A
    // remembered failure would make the count smaller and the last lookup fail.
    EXPECT_EQ(game.fetches, 4);
}

TEST_F(IdsTest, Lookups) {
    FakeGame game;
    game.files["OBJECT"] = "IDS\n1 Myself\n2 Player1\n2 Protagonist\n";
    IdsSource source = game.source();
    ::testing::internal::CaptureStdout();
    // Number 2 appears twice, and the single lookup gives the later line, Protagonist.
    EXPECT_EQ(ids_entry_of_number(source, "OBJECT", 2).name, "Protagonist");
    EXPECT_EQ(ids_entries_of_number(source, "OBJECT", 2).size(), 2u);
    EXPECT_TRUE(ids_entries_of_number(source, "OBJECT", 7).empty());
    EXPECT_EQ(ids_entry_of_name(source, "object", "MYSELF").number, 1);
    EXPECT_EQ(ids_number_of_name(source, "OBJECT", "Player1"), 2);
    EXPECT_EQ(ids_name_of_number(source, "OBJECT", 1), "Myself");
    EXPECT_EQ(ids_name_of_number(source, "OBJECT", -1), "-1");
    // A missing table is not an error for this lookup, which falls back to the decimal number as
    // it does for an unlisted one. ids_entry_of_number throws NotFound instead.
    EXPECT_EQ(ids_name_of_number(source, "MISSING", 12), "12");
    ::testing::internal::GetCapturedStdout();
    try {
        ids_entry_of_number(source, "OBJECT", 7);
        ADD_FAILURE();
    } catch (const NotFound& e) {
        EXPECT_STREQ(e.what(), "not found");
    }
    EXPECT_THROW(ids_entry_of_name(source, "OBJECT", "Nobody"), NotFound);
    // The default source must fail even though OBJECT is already loaded for "game".
    EXPECT_THROW(ids_entry_of_name(IdsSource{}, "OBJECT", "Myself"), Failure);
}

TEST_F(IdsTest, SpecifierFiles) {
    // With the flag there are eight files, without it seven: SUBRACE is gone and the last is
    // ALIGN, not ALIGNMNT. CLASS follows SUBRACE here, whereas the extended BCS text stores class
    // last, so these indexes are not positions in that text.
    const char* extended[] = {"EA",    "GENERAL",  "RACE",   "SUBRACE",
                              "CLASS", "SPECIFIC", "GENDER", "ALIGNMNT"};
    const char* plain[] = {"EA", "GENERAL", "RACE", "CLASS", "SPECIFIC", "GENDER", "ALIGN"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(specifier_ids_name(true, i), extended[i]);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(specifier_ids_name(false, i), plain[i]);
    try {
        specifier_ids_name(false, 7);
        ADD_FAILURE();
    } catch (const Failure& e) {
        // The index counts from 0, so 7 is the first one past the seven plain files, and the
        // message prints it unchanged.
        EXPECT_STREQ(e.what(), "Don't know what to do with the 7th specifier");
    }
    EXPECT_THROW(specifier_ids_name(true, 8), Failure);
}

}  // namespace
}  // namespace mirel::scripts
