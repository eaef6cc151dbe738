/*
 * Compiles short pieces of BAF script text against a fake game and compares the resulting
 * triggers, actions and scripts, and the errors reported on the way, with expected strings. The
 * fixture makes a ScriptGame from its FakeGame, parses the text with output captured, and the
 * describe functions turn the result into one compact line. Errors show up in two places, the
 * thrown Failure and the positioned reports in the captured output, and messages() cuts the latter
 * down to their message lines. Some tests change state outside the parser, such as the fake's IDS
 * text, the IDS cache and baf_state(), and must do so before the parse that depends on it.
 */
#include <gtest/gtest.h>

#include "scripts/baf_fixture.h"
#include "scripts/baf_lexer.h"
#include "scripts/ids_table.h"

namespace mirel::scripts {
namespace {

using namespace baf_testing;

// The fields of an object that are not empty.
std::string describe(const BcsObject& o) {
    // Fields equal to 0 are left out, so an expectation names only what the compiler filled in. A
    // field explicitly set to 0 looks the same as one never set: [0.0.0.FIGHTER] gives {class=2}.
    std::string s;
    auto field = [&s](const char* name, int32_t v) {
        if (v != 0) s += format(" %s=%d", name, v);
    };
    field("ea", o.ea);
    field("gen", o.general);
    field("race", o.race);
    field("sub", o.subrace);
    field("class", o.class_);
    field("specific", o.specific);
    field("gender", o.gender);
    field("align", o.alignment);
    // The identifiers are joined as ".3.0.0.0.0" and shown without the leading dot. Once one of
    // them is set all are printed, because the position matters: it tells the order of nested
    // calls.
    std::string ids;
    for (int32_t id : o.identifiers) ids += format(".%d", id);
    if (ids != ".0.0.0.0.0") s += " ids=" + ids.substr(1);
    if (!o.name.empty()) s += " name=" + o.name;
    // Each field was added with a space in front, which is dropped here. The test for an empty
    // string is needed, as substr(1) on one throws.
    return "{" + (s.empty() ? s : s.substr(1)) + "}";
}

std::string describe(const BcsAction& a) {
    // The id is printed in any case and the other slots only when they are set, so NoAction()
    // comes out as plain "0". For example, Cast(Myself,77) reads "10 o2{ids=1.0.0.0.0} i1=77".
    std::string s = format("%d", a.id);
    if (object_is_set(a.actor)) s += " actor" + describe(a.actor);
    if (object_is_set(a.object2)) s += " o2" + describe(a.object2);
    if (object_is_set(a.object3)) s += " o3" + describe(a.object3);
    if (a.int1) s += format(" i1=%d", a.int1);
    if (a.point.x || a.point.y) s += format(" p=%d.%d", a.point.x, a.point.y);
    if (a.int2) s += format(" i2=%d", a.int2);
    if (a.int3) s += format(" i3=%d", a.int3);
    if (!a.str1.empty()) s += " s1=" + a.str1;
    if (!a.str2.empty()) s += " s2=" + a.str2;
    return s;
}

std::string describe(const BcsTrigger& t) {
    // Ids are printed in decimal although IDS files may write them in hex: 0x4002 appears as
    // 16386. A negated trigger has "!" directly before the number.
    std::string s = format("%s%d", t.negated ? "!" : "", t.id);
    if (object_is_set(t.object)) s += " o" + describe(t.object);
    if (t.int1) s += format(" i1=%d", t.int1);
    if (t.int2) s += format(" i2=%d", t.int2);
    if (t.int3) s += format(" i3=%d", t.int3);
    if (!t.str1.empty()) s += " s1=" + t.str1;
    if (!t.str2.empty()) s += " s2=" + t.str2;
    return s;
}

// The message lines of the positioned reports in captured output.
std::string messages(const std::string& reports) {
    std::string out;
    size_t pos = 0;
    // A report is a position line, a "Near Text" line and then the message, indented by a tab.
    // Searching for a newline followed by a tab therefore lands on the message and skips the two
    // lines above it.
    while ((pos = reports.find("\n\t", pos)) != std::string::npos) {
        size_t end = reports.find('\n', pos + 2);
        // A type-mismatch message holds a second, tab-indented line of its own.
        while (end != std::string::npos && end + 1 < reports.size() && reports[end + 1] == '\t' &&
               reports.compare(end + 2, 9, "Expecting") == 0) {
            end = reports.find('\n', end + 1);
        }
        // Each message is closed with "|", so an expected string also fixes how many reports there
        // were.
        out += reports.substr(pos + 2, end - pos - 2) + "|";
        // If the last message has no newline after it, end is npos: substr then takes the rest,
        // and the next search, starting at npos, finds nothing and ends the loop.
        pos = end;
    }
    return out;
}

// Holds the fake game that the tests adjust before compiling. Both helpers build a new ScriptGame
// for each call, so a change to the fake made between two calls is there for the second one.
class BafCompileTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    FakeGame fake;

    std::vector<BcsAction> actions(const std::string& text, std::string* reports,
                                   bool extended = false) {
        ScriptGame game = fake.game(extended);
        // The reports are filled in even when the parse throws. failure() and the tests of fatal
        // errors rely on this, since they read the reports after catching the exception.
        return capturing(reports, [&] {
            return parse_text(text, [&](const auto& b) { return parse_baf_actions(game, b); });
        });
    }
    std::vector<BcsTrigger> triggers(const std::string& text, std::string* reports) {
        ScriptGame game = fake.game();
        return capturing(reports, [&] {
            return parse_text(text, [&](const auto& b) { return parse_baf_triggers(game, b); });
        });
    }
    // The failure text of compiling one action list, and its report messages.
    std::string failure(const std::string& text, std::string* reports, bool extended = false) {
        try {
            actions(text, reports, extended);
        } catch (const Failure& f) {
            return f.what();
        }
        // Stands for success where a failure text is expected, so one table can mix inputs that
        // must fail with inputs that must compile, as ObjectLimits does.
        return "(compiled)";
    }
};

TEST_F(BafCompileTest, LexerTokens) {
    auto buffer = start_from_text("T.BAF",
                                  "If THEN end Response anyone ActionOverride Foo_#-1 0x10 0x1A -5 "
                                  "-0x10 4294967297 @12 \"a ~b\" ~c\nd~ ( ) ! # , . [ ] // x\n/* a "
                                  "/* b */ */ z");
    BafLexer lexer(buffer);
    std::string seen;
    for (BafLexeme t = lexer.next(); t.kind != BafToken::End; t = lexer.next()) {
        seen += format("%d", static_cast<int>(t.kind));
        // Only integers and translation references have their value shown, and only words and
        // strings their text.
        if (t.kind == BafToken::Integer || t.kind == BafToken::TraRef)
            seen += format("=%d", t.value);
        if (t.kind == BafToken::Word || t.kind == BafToken::String ||
            t.kind == BafToken::TildeString) {
            seen += "<" + std::string(t.text) + ">";
        }
        seen += " ";
    }
    auto k = [](BafToken t) { return format("%d", static_cast<int>(t)); };
    // Three results are easy to get wrong. 0x1A is read as 0x1 followed by the word A, because hex
    // numbers take decimal digits only. 4294967297 is 2^32 + 1 and wraps to 1. The nested comment
    // ends at its second closing mark, so just z remains.
    std::string expected =
        k(BafToken::If) + " " + k(BafToken::Then) + " " + k(BafToken::EndKeyword) + " " +
        k(BafToken::Response) + " " + k(BafToken::Anyone) + " " + k(BafToken::ActionOverride) +
        " " + k(BafToken::Word) + "<Foo_#-1> " + k(BafToken::Integer) + "=16 " +
        k(BafToken::Integer) + "=1 " + k(BafToken::Word) + "<A> " + k(BafToken::Integer) + "=-5 " +
        k(BafToken::Integer) + "=-16 " + k(BafToken::Integer) + "=1 " + k(BafToken::TraRef) +
        "=12 " + k(BafToken::String) + "<a ~b> " + k(BafToken::TildeString) + "<c\nd> " +
        k(BafToken::LeftParen) + " " + k(BafToken::RightParen) + " " + k(BafToken::Bang) + " " +
        k(BafToken::Hash) + " " + k(BafToken::Comma) + " " + k(BafToken::Dot) + " " +
        k(BafToken::LeftBracket) + " " + k(BafToken::RightBracket) + " " + k(BafToken::Word) +
        "<z> ";
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(current_context().line, 3);
    // The lexer is driven directly here and not through parse_text, so the test itself has to
    // remove the context that start_from_text set up, or later tests would find it still in place.
    pop_context();
}

TEST_F(BafCompileTest, LexerFailures) {
    struct Case {
        const char* text;
        const char* failure;
    };
    // A string that is never closed, a lone @ and a minus sign apart from its number all end in
    // the same message as a stray character. Only an open comment has its own: comments nest, so
    // the single closing mark in the last case ends the inner one.
    const Case cases[] = {
        {"Wait($)", "lexing: empty token"},
        {"Wait(\"open", "lexing: empty token"},
        {"Wait(@)", "lexing: empty token"},
        {"Wait(- 1)", "lexing: empty token"},
        {"Wait(1) /* a /* b */", "unterminated comment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string reports;
        EXPECT_EQ(failure(c.text, &reports), c.failure);
    }
}

TEST_F(BafCompileTest, ScriptBlocksAndKeywordsIgnoringCase) {
    std::string reports;
    // Covers the loose ends of the grammar: lower-case keywords, a negative weight, a response
    // without actions, and a block with neither triggers nor responses, which still counts as a
    // block.
    BcsScript script = compile_script(fake.game(),
                                      "if See(Player1) !True() then RESPONSE #100 Wait(1) "
                                      "Response #-3 end\n"
                                      "IF THEN END\n",
                                      &reports);
    EXPECT_EQ(reports, "");
    ASSERT_EQ(script.size(), 2u);
    ASSERT_EQ(script[0].triggers.size(), 2u);
    EXPECT_EQ(describe(script[0].triggers[0]), "16386 o{ids=3.0.0.0.0}");
    EXPECT_EQ(describe(script[0].triggers[1]), "!16385");
    ASSERT_EQ(script[0].responses.size(), 2u);
    EXPECT_EQ(script[0].responses[0].weight, 100);
    ASSERT_EQ(script[0].responses[0].actions.size(), 1u);
    EXPECT_EQ(describe(script[0].responses[0].actions[0]), "3 i1=1");
    EXPECT_EQ(script[0].responses[1].weight, -3);
    EXPECT_TRUE(script[0].responses[1].actions.empty());
    EXPECT_TRUE(script[1].triggers.empty() && script[1].responses.empty());
}

TEST_F(BafCompileTest, ArgumentConversions) {
    // action is what describe() gives for the single compiled action, and reports what messages()
    // gives; an empty reports means that no positioned message was printed.
    struct Case {
        const char* baf;
        const char* action;
        const char* reports;
    };
    // Argument handling depends on the type in the prototype. An unknown symbol for an integer
    // with an IDS table is reported and leaves 0, and an unknown string does the same;
    // Wait("twelve"), with no table named, gives 0 without a report. [ANYONE] and [] both produce
    // an object with nothing set, so describe() shows only the action id. A missing scope leaves
    // the variable name alone: SetGlobal("foo") stores foo, not GLOBALfoo.
    const Case cases[] = {
        // Symbols: objects, IDS symbols; a symbol for a string recovers.
        {"Attack(Player1)", "1 o2{ids=3.0.0.0.0}", ""},
        {"Cast(Myself,CLERIC_BLESS)", "10 o2{ids=1.0.0.0.0} i1=2101", ""},
        {"Cast(Myself,cleric_bless)", "10 o2{ids=1.0.0.0.0} i1=2101", ""},
        {"Cast(Myself,77)", "10 o2{ids=1.0.0.0.0} i1=77", ""},
        {"Cast(Myself,FOO)", "10 o2{ids=1.0.0.0.0}",
         "[Cast] argument [FOO] not found in [Spell.IDS]|"},
        {"SetName(foo)", "22 s1=foo",
         "Type mismatch in \"Name\" argument of [SetName].\n\tExpecting type \"string\". "
         "Recovering.|"},
        // Strings: names, numbers and symbols for integers.
        {"Attack(\"bob\")", "1 o2{name=bob}", ""},
        {"Cast(Myself,\"123\")", "10 o2{ids=1.0.0.0.0} i1=123", ""},
        {"Cast(Myself,\"CLERIC_BLESS\")", "10 o2{ids=1.0.0.0.0} i1=2101", ""},
        {"Cast(Myself,\"x\")", "10 o2{ids=1.0.0.0.0}",
         "[Cast] argument [x] not found in [Spell.IDS]|"},
        {"Wait(\"12\")", "3 i1=12", ""},
        {"Wait(\"twelve\")", "3", ""},
        // Brackets: points, specifiers, a single symbol for an integer.
        {"MoveToPoint([10.-20])", "7 p=10.-20", ""},
        {"Attack([10.20])", "1 o2{ea=10 gen=20}", ""},
        {"Cast([PC],[CLERIC_BLESS])", "10 o2{ea=2} i1=2101", ""},
        {"Attack([ANYONE])", "1", ""},
        {"Attack([])", "1", ""},
        // Argument counts.
        {"Every(Player1)", "40 o2{ids=3.0.0.0.0}", "Not enough arguments to [Every]. Recovering.|"},
        {"Wait(1,2,3)", "3 i1=1", "Too many arguments to [Wait]. Recovering.|"},
        {"NoAction()", "0", ""},
        // Every slot of an action, in prototype order.
        {"Every(Myself,\"n\",1,[3.4],2,3,\"a\",\"b\")",
         "40 o2{ids=1.0.0.0.0} o3{name=n} i1=1 p=3.4 i2=2 i3=3 s1=a s2=b", ""},
        // Variables and their scopes are packed, scope first.
        {"SetGlobal(\"foo\",\"GLOBAL\",1)", "30 i1=1 s1=GLOBALfoo", ""},
        {"SetGlobal(\"foo\")", "30 s1=foo", "Not enough arguments to [SetGlobal]. Recovering.|"},
        {"Both(\"a\",\"SCOPE1\",\"b\",\"SCOPE2\")", "202 s1=SCOPE1a s2=SCOPE2b", ""},
        {"Both(\"a\",\"SCOPE1\",\"b\")", "202 s1=SCOPE1a s2=b",
         "Not enough arguments to [Both]. Recovering.|"},
        {"Both(\"a\")", "202 s1=a", "Not enough arguments to [Both]. Recovering.|"},
        // Case-insensitive names.
        {"wait(2)", "3 i1=2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baf);
        std::string reports;
        std::vector<BcsAction> list = actions(c.baf, &reports);
        // Has to stop the test, because the next check reads list[0], which does not exist in an
        // empty list.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(describe(list[0]), c.action);
        EXPECT_EQ(messages(reports), c.reports);
    }
}

TEST_F(BafCompileTest, FatalMismatchesAndUnknownNames) {
    struct Case {
        const char* baf;
        const char* message;
    };
    // These end the compile, unlike the mismatches that recover. The border is narrow:
    // SetName(foo) takes the symbol as a string and goes on, but Wait(ten) fails, and a point
    // accepts nothing except a bracket of exactly two numbers among the forms tried here.
    const Case cases[] = {
        {"Attack(5)",
         "Type mismatch in \"Target\" argument of [Attack].\n\tExpecting type \"object\"."},
        {"SetName(5)",
         "Type mismatch in \"Name\" argument of [SetName].\n\tExpecting type \"string\"."},
        {"MoveToPoint(5)",
         "Type mismatch in \"Point\" argument of [MoveToPoint].\n\tExpecting type \"point\"."},
        {"MoveToPoint(\"a\")",
         "Type mismatch in \"Point\" argument of [MoveToPoint].\n\tExpecting type \"point\"."},
        {"MoveToPoint([1.2.3])",
         "Type mismatch in \"Point\" argument of [MoveToPoint].\n\tExpecting type \"point\"."},
        {"MoveToPoint(Myself)",
         "Type mismatch in \"Point\" argument of [MoveToPoint].\n\tExpecting type \"point\"."},
        {"Wait(ten)",
         "Type mismatch in \"Seconds\" argument of [Wait].\n\tExpecting type \"integer\"."},
        {"Wait([1.2])",
         "Type mismatch in \"Seconds\" argument of [Wait].\n\tExpecting type \"integer\"."},
        {"Cast(Myself,LastSeenBy())",
         "Type mismatch in \"Spell\" argument of [Cast].\n\tExpecting type \"integer\"."},
        {"SetName([1])",
         "Type mismatch in \"Name\" argument of [SetName].\n\tExpecting type \"string\"."},
        {"NeedsAction(\"Wait(1)\")",
         "Type mismatch in \"Act\" argument of [NeedsAction].\n\tExpecting type \"action\"."},
        {"Bogus(1)", "[Bogus] not found in ACTION.IDS"},
        {"Attack([ENEMY.0.0.BOGUS])", "unknown object CLASS specifier [BOGUS]"},
        {"Attack(LastSeenBy(5))",
         "expecting compound object specifier or [bracket.object.specifier], got integer 5"},
        {"Wait(1", "syntax error"},
        {"Wait(1)) ", "syntax error"},
        {"DisplayString(Myself,ANYONE)", "syntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baf);
        std::string reports;
        EXPECT_EQ(failure(c.baf, &reports), c.message);
        // The thrown text and the positioned report must agree word for word, and the message must
        // be reported once, not again at each level that the exception passes through.
        EXPECT_EQ(messages(reports), std::string(c.message) + "|");
    }
    std::string reports;
    try {
        // The first trigger is valid, so the failure has to come from looking up the second.
        triggers("See(Myself) Nope()", &reports);
        FAIL();
    } catch (const ParseFailure& f) {
        EXPECT_STREQ(f.what(), "[Nope] not found in TRIGGER.IDS");
    }
}

TEST_F(BafCompileTest, ReportsPointAtTheClosingParenthesis) {
    std::string reports;
    actions("NoAction()\n  Wait(1,\n    2)", &reports);
    EXPECT_EQ(reports,
              "\n[TEST.BAF] PARSE ERROR at line 3 column 6-6\nNear Text: )\n\tToo many arguments "
              "to [Wait]. Recovering.\n");
}

TEST_F(BafCompileTest, Objects) {
    struct Case {
        const char* arg;
        const char* object;
    };
    // Identifiers are stored from the inside out: NearestEnemyOf(LastSeenBy(Player1)) becomes 3,
    // 2, 4. An empty call such as LastSeenBy() counts as one around Myself. A bracket or a name
    // goes into other fields and leaves all five identifiers for calls, whereas Myself uses one
    // and leaves room for four.
    const Case cases[] = {
        {"LastSeenBy()", "{ids=1.2.0.0.0}"},
        {"LastSeenBy(NearestEnemyOf([PC]))", "{ea=2 ids=4.2.0.0.0}"},
        {"NearestEnemyOf(LastSeenBy(Player1))", "{ids=3.2.4.0.0}"},
        {"LastSeenBy(\"bob\")", "{ids=2.0.0.0.0 name=bob}"},
        {"LastSeenBy(LastSeenBy(LastSeenBy(LastSeenBy(LastSeenBy([PC])))))",
         "{ea=2 ids=2.2.2.2.2}"},
        {"LastSeenBy(LastSeenBy(LastSeenBy(LastSeenBy(Myself))))", "{ids=1.2.2.2.2}"},
        {"[ENEMY.HUMANOID.HUMAN.FIGHTER.NORMAL.MALE.LAWFUL_GOOD]",
         "{ea=255 gen=1 race=1 class=2 specific=1 gender=1 align=17}"},
        {"[0.0.0.FIGHTER]", "{class=2}"},
        {"[-1.ANYONE.3]", "{ea=-1 race=3}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        std::string reports;
        std::vector<BcsAction> list = actions(std::string("Attack(") + c.arg + ")", &reports);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(describe(list[0].object2), c.object);
        // Compares the raw output, not just the message lines, so nothing at all may be printed.
        EXPECT_EQ(reports, "");
    }
    // With SUBRACE.IDS the fourth position is the subrace and class moves one on.
    std::string reports;
    // Passing true makes the helper build the extended game. The same FIGHTER that stood fourth
    // above must now stand fifth to reach the class field.
    std::vector<BcsAction> list =
        actions("Attack([ENEMY.0.0.DEEP.FIGHTER.0.0.LAWFUL_GOOD])", &reports, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(describe(list[0].object2), "{ea=255 sub=1 class=2 align=17}");
}

TEST_F(BafCompileTest, ObjectLimits) {
    struct Case {
        const char* arg;
        bool extended;
        const char* failure;
    };
    // Each limit is exceeded by one. Six calls around [PC], or five around Myself, need a sixth
    // identifier. Brackets take seven positions, or eight in the extended game. A number past the
    // end fails when it is assigned, but a symbol fails earlier, when its table is chosen; that
    // message counts from 0, so the eighth specifier is called the 7th.
    const Case cases[] = {
        {"LastSeenBy(LastSeenBy(LastSeenBy(LastSeenBy(LastSeenBy(LastSeenBy([PC]))))))", false,
         "assign to unknown compound position"},
        {"LastSeenBy(LastSeenBy(LastSeenBy(LastSeenBy(LastSeenBy(Myself)))))", false,
         "assign to unknown compound position"},
        {"[1.2.3.4.5.6.7.8]", false, "assign to unknown bracket position"},
        {"[1.2.3.4.5.6.7.MALE]", false, "Don't know what to do with the 7th specifier"},
        {"[1.2.3.4.5.6.7.8]", true, "(compiled)"},
        {"[1.2.3.4.5.6.7.8.9]", true, "assign to unknown bracket position"},
        // A function missing from OBJECT.IDS fails without a positioned report.
        {"Bogus()", false, "not found"},
        {"Nobody", false, "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        std::string reports;
        EXPECT_EQ(failure(std::string("Attack(") + c.arg + ")", &reports, c.extended), c.failure);
        EXPECT_EQ(reports, "");
    }
}

// Nesting that could never name an object is refused before it can exhaust the stack.
TEST_F(BafCompileTest, DeepNestingIsRefused) {
    std::string deep = "Attack(";
    for (int i = 0; i < 100000; ++i) deep += "LastSeenBy(";
    // One parenthesis more than the loop opened, for Attack itself. The text is balanced, so the
    // refusal can only come from the depth and not from a syntax error.
    deep += "Myself" + std::string(100001, ')');
    std::string reports;
    EXPECT_EQ(failure(deep, &reports), "arguments nested too deeply");
}

TEST_F(BafCompileTest, TriggersAndActionOverride) {
    std::string reports;
    // OR(2) compiles to a trigger like the others, with its count in the first integer. FIGHTER is
    // looked up as a symbol and arrives as 2.
    std::vector<BcsTrigger> list = triggers(
        "Three(1,2,3) !Global(\"foo\",\"GLOBAL\",4) Class(Myself,FIGHTER) OR(2)", &reports);
    ASSERT_EQ(list.size(), 4u);
    // A trigger has no third integer to fill.
    EXPECT_EQ(describe(list[0]), "16387 i1=1 i2=2");
    EXPECT_EQ(describe(list[1]), "!16399 i1=4 s1=GLOBALfoo");
    EXPECT_EQ(describe(list[2]), "16388 o{ids=1.0.0.0.0} i1=2");
    EXPECT_EQ(describe(list[3]), "16521 i1=2");

    // The second override has no closing parenthesis of its own and is accepted all the same.
    // NoAction() after it is therefore a separate action, with no actor.
    std::vector<BcsAction> acts =
        actions("ActionOverride(Player1,Wait(3)) actionoverride(\"bob\",Attack(Myself) NoAction()",
                &reports);
    ASSERT_EQ(acts.size(), 3u);
    EXPECT_EQ(describe(acts[0]), "3 actor{ids=3.0.0.0.0} i1=3");
    EXPECT_EQ(describe(acts[1]), "1 actor{name=bob} o2{ids=1.0.0.0.0}");
    EXPECT_EQ(describe(acts[2]), "0");
    EXPECT_EQ(failure("ActionOverride(5,Wait(3))", &reports),
              "Type mismatch in \"Actor\" argument of [ActionOverride].\n\tExpecting type "
              "\"object\".");
}

TEST_F(BafCompileTest, TriggerOverrideIsTheGamesTwoTriggers) {
    // Added before the first compile, since TriggerOverride is built from this trigger and cannot
    // be compiled when the IDS file lacks it.
    fake.ids["TRIGGER"] += "0x40E0 NextTriggerObject(O:Object*)\n";
    ScriptGame game = fake.game();
    struct Case {
        const char* baf;
        const char* held;  // as the games hold it, and as it prints
    };
    // The negation always ends up on the inner trigger and not on NextTriggerObject, also when
    // overrides are nested. In the OR case the list grows from two triggers after the OR to three,
    // while the count remains 2.
    const Case cases[] = {
        {"TriggerOverride(Player1,See(Myself))", "NextTriggerObject(Player1)\nSee(Myself)\n"},
        {"!TriggerOverride(Player1,Global(\"a\",\"LOCALS\",1))",
         "NextTriggerObject(Player1)\n!Global(\"a\",\"LOCALS\",1)\n"},
        {"triggeroverride(\"bob\",!See(Player1))", "NextTriggerObject(\"bob\")\n!See(Player1)\n"},
        // Both negations cancel out.
        {"!TRIGGEROVERRIDE(LastSeenBy(Player1),!Dead(\"x\"))",
         "NextTriggerObject(LastSeenBy(Player1))\nDead(\"x\")\n"},
        {"TriggerOverride(Player1,!TriggerOverride(\"bob\",See(Myself)))",
         "NextTriggerObject(Player1)\nNextTriggerObject(\"bob\")\n!See(Myself)\n"},
        // The OR count stays as written.
        {"OR(2) TriggerOverride(Player1,See(Myself)) True()",
         "OR(2)\nNextTriggerObject(Player1)\nSee(Myself)\nTrue()\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baf);
        std::string reports;
        // Wraps a trigger list in a complete block, because the comparison below is made on whole
        // compiled scripts.
        auto script = [](const std::string& triggers) {
            return "IF\n" + triggers + "\nTHEN\n  RESPONSE #100\n    NoAction()\nEND\n";
        };
        // Goes round in a full circle: the override form and the two-trigger form must compile to
        // the same bytes, those bytes are parsed and printed, and the printed text, compiled
        // again, must give the same bytes once more.
        const std::string bcs = bcs_text(compile_script(game, script(c.baf), &reports));
        EXPECT_EQ(reports, "");
        EXPECT_EQ(bcs, bcs_text(compile_script(game, script(c.held), &reports)));
        BcsScript read = parse_bcs("T.BCS", bcs);
        ASSERT_EQ(read.size(), 1u);
        std::string printed;
        capturing(&reports,
                  [&] { printed = baf_text(game, print_item::Triggers{read[0].triggers}, false); });
        EXPECT_EQ(printed, c.held);
        EXPECT_EQ(bcs_text(compile_script(game, script(printed), &reports)), bcs);
    }

    // Reuses Case, with held now carrying the expected failure text. Unlike ActionOverride, a
    // missing closing parenthesis is an error here, and a wrong object is reported under the name
    // NextTriggerObject.
    const Case failures[] = {
        {"TriggerOverride(Player1)", "syntax error"},
        {"TriggerOverride(Player1,See(Myself)", "syntax error"},
        {"TriggerOverride(Player1,5)", "syntax error"},
        {"TriggerOverride(5,See(Myself))",
         "Type mismatch in \"Object\" argument of [NextTriggerObject].\n\tExpecting type "
         "\"object\"."},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.baf);
        std::string reports;
        try {
            triggers(c.baf, &reports);
            // Records the failure and goes on with the next case, where FAIL() would leave the
            // test.
            ADD_FAILURE() << "compiled";
        } catch (const Failure& f) {
            EXPECT_EQ(std::string(f.what()), c.held);
        }
    }
    fake.ids["TRIGGER"] = kTriggerIds;
    // The table with the added line may still be in the cache from the compiles above. Without
    // this reset the lookup could find NextTriggerObject although the text no longer has it.
    ids_cache_state().reset();
    std::string reports;
    try {
        triggers("TriggerOverride(Player1,See(Myself))", &reports);
        ADD_FAILURE() << "compiled";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "[NextTriggerObject] not found in TRIGGER.IDS");
    }
}

TEST_F(BafCompileTest, TextsBecomeStrrefs) {
    std::string reports;
    std::vector<BcsAction> list = actions(
        "DisplayString(Myself,~Hello~) DisplayString(Myself,~Hi~ [SND1] ~Hey~ [SND2]) "
        "DisplayString(Myself,~Hello~) DisplayString(Myself,@7)",
        &reports);
    ASSERT_EQ(list.size(), 4u);
    // A repeated text gets the strref it was given before, so the first and third actions agree,
    // and a new text gets the next number. @7 is resolved separately and gives 507.
    EXPECT_EQ(list[0].int1, 1000);
    EXPECT_EQ(list[1].int1, 1001);
    EXPECT_EQ(list[2].int1, 1000);
    EXPECT_EQ(list[3].int1, 507);
    // The compiler asks once for every text, repeated or not, and passes on the source as written:
    // a literal with male and female text and sound, or a bare reference number.
    ASSERT_EQ(fake.resolved.size(), 4u);
    EXPECT_EQ(fake.resolved[1],
              dialogue::StringSource(dialogue::Literal{{"Hi", "SND1", "Hey", "SND2"}}));
    EXPECT_EQ(fake.resolved[3], dialogue::StringSource(dialogue::TraRef{7}));
}

TEST_F(BafCompileTest, UnresolvedTextsAndTheCollection) {
    // With nothing loaded to resolve against, both kinds of text must stop the compile instead of
    // leaving a 0 behind.
    fake.loaded = false;
    std::string reports;
    EXPECT_EQ(failure("DisplayString(Myself,~Hello~)", &reports),
              "unable to resolve TLK string ~Hello~");
    EXPECT_EQ(failure("DisplayString(Myself,@3)", &reports),
              "unable to resolve translation string @3");

    // While TRAify parses, texts compile to 0 and each literal is collected once.
    LiteralCollection collection;
    baf_state().allow_unresolved_strings = true;
    // The state keeps only a pointer, so the collection has to outlive the parse that fills it.
    baf_state().literals = &collection;
    std::vector<BcsAction> list =
        actions("DisplayString(Myself,~A~) DisplayString(Myself,~B~ [S]) DisplayString(Myself,~A~)",
                &reports);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].int1, 0);
    // Three actions but two literals: the second ~A~ is already there. The order is that of first
    // appearance, and the sound is kept as part of the literal.
    ASSERT_EQ(collection.literals().size(), 2u);
    EXPECT_EQ(collection.literals()[0], dialogue::single_local_string("A"));
    EXPECT_EQ(collection.literals()[1], dialogue::single_local_string("B", "S"));
    // @n has no such fallback.
    EXPECT_EQ(failure("DisplayString(Myself,@3)", &reports),
              "unable to resolve translation string @3");
}

TEST_F(BafCompileTest, NoGameLoaded) {
    ScriptGame game;  // no IDS fetch
    std::string reports;
    try {
        // Does the work of actions() by hand, because that helper would take its game from the
        // fake, which does have IDS files to offer.
        capturing(&reports, [&] {
            return parse_text("Wait(1)", [&](const auto& b) { return parse_baf_actions(game, b); });
        });
        FAIL();
    } catch (const ParseFailure& f) {
        EXPECT_STREQ(f.what(), "no game loaded");
    }
}

}  // namespace
}  // namespace mirel::scripts
