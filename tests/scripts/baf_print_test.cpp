/*
 * Checks how compiled script structures are turned back into source text. Most tests fill actions,
 * triggers and objects by hand, starting from empty ones, and compare the exact text printed
 * against the IDS tables of the fixture's game. They go through the test class's print helper,
 * which also requires that nothing was reported. Tests of failures call the printing functions
 * under capturing instead, because there the report is part of the result. The last test closes
 * the loop by compiling source, printing it and compiling the printed text again.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "scripts/baf_fixture.h"

namespace mirel::scripts {
namespace {

using namespace baf_testing;

BcsAction attack(const BcsObject& target) {
    BcsAction a = empty_action();
    a.id = 1;
    // The actor is a field of its own, and the first object argument of a prototype is read from
    // object2.
    a.object2 = target;
    return a;
}

BcsTrigger trigger(int32_t id, int32_t int1 = 0) {
    BcsTrigger t = empty_trigger();
    t.id = id;
    t.int1 = int1;
    return t;
}

// A resource whose name field at `offset` holds strref.
std::string named_resource(uint64_t offset, int32_t strref) {
    // The result is exactly offset + 4 bytes long, just enough for the strref to be read.
    std::string bytes(offset, 'x');
    append32(bytes, static_cast<uint32_t>(strref));
    return bytes;
}

class BafPrintTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    FakeGame fake;

    // A game is made for each call, so changes to fake between calls are seen. Use it only where
    // printing succeeds silently, as any report fails the test.
    std::string print(const PrintItem& item, bool comments = true, bool extended = false,
                      const StrrefPrinter& printer = {}) {
        std::string reports;
        std::string text = capturing(
            &reports, [&] { return baf_text(fake.game(extended), item, comments, printer); });
        EXPECT_EQ(reports, "");
        return text;
    }
    std::string print_actions(const std::vector<BcsAction>& list, bool comments = true) {
        return print(print_item::Actions{list}, comments);
    }
};

TEST_F(BafPrintTest, Objects) {
    struct Case {
        BcsObject object;
        bool extended;
        const char* printed;
    };
    // Lets each table row name just the fields that differ from an empty object.
    auto with = [](auto set) {
        BcsObject o = empty_object();
        set(o);
        return o;
    };
    // An object prints its bracketed fields only up to the last one set, so ea 255 with race 9
    // gives [ENEMY.0.9]. The 9 stays a number because RACE has no such value. The subrace counts
    // only in the extended layout, where it comes before the class. A name prints in quotes, but
    // gives way to the brackets if a field such as ea is set. An identifier missing from
    // OBJECT.IDS, here 99, prints as its number.
    const Case cases[] = {
        {empty_object(), false, "[ANYONE]"},
        {with([](BcsObject& o) { o.identifiers[0] = 1; }), false, "Myself"},
        {with([](BcsObject& o) { o.ea = 255; }), false, "[ENEMY]"},
        {with([](BcsObject& o) { o.class_ = 2; }), false, "[0.0.0.FIGHTER]"},
        {with([](BcsObject& o) { o.ea = 255, o.race = 9; }), false, "[ENEMY.0.9]"},
        {with([](BcsObject& o) { o.subrace = 1; }), false, "[ANYONE]"},
        {with([](BcsObject& o) { o.subrace = 1, o.class_ = 2; }), true, "[0.0.0.DEEP.FIGHTER]"},
        {with([](BcsObject& o) { o.identifiers[1] = 2, o.class_ = 2; }), false,
         "LastSeenBy([0.0.0.FIGHTER])"},
        {with([](BcsObject& o) { o.identifiers[1] = 2; }), false, "LastSeenBy"},
        {with([](BcsObject& o) {
             // Slot 0 is the innermost call: 1, 2, 4 print as Myself inside LastSeenBy inside
             // NearestEnemyOf.
             o.identifiers = {1, 2, 4, 0, 0};
         }),
         false, "NearestEnemyOf(LastSeenBy(Myself))"},
        {with([](BcsObject& o) {
             // Zero slots are skipped, also between two used ones, and the innermost name then has
             // no parentheses.
             o.identifiers = {0, 2, 0, 4, 0};
         }),
         false, "NearestEnemyOf(LastSeenBy)"},
        {with([](BcsObject& o) { o.identifiers[0] = 2, o.name = "bob"; }), false,
         "LastSeenBy(\"bob\")"},
        {with([](BcsObject& o) { o.name = "bob"; }), false, "\"bob\""},
        {with([](BcsObject& o) { o.name = "bob", o.ea = 2; }), false, "[PC]"},
        {with([](BcsObject& o) { o.identifiers[0] = 99; }), false, "99"},
    };
    for (const Case& c : cases) {
        // Names the failing row by its expected text.
        SCOPED_TRACE(c.printed);
        std::vector<BcsAction> list{attack(c.object)};
        EXPECT_EQ(print(print_item::Actions{list}, true, c.extended),
                  std::string("Attack(") + c.printed + ")\n");
    }
}

TEST_F(BafPrintTest, ScriptLayoutWithOrGroups) {
    BcsScript script(1);
    BcsTrigger negated = trigger(0x4001);
    negated.negated = true;
    // OR with int1 = 2 indents exactly the next two triggers. The negated one is the third after
    // it and returns to the normal indentation.
    script[0].triggers = {trigger(0x4089, 2), trigger(0x4001), trigger(0x4001), negated};
    BcsResponse response;
    response.weight = 80;
    response.actions = {attack(empty_object())};
    BcsAction overridden = empty_action();
    overridden.id = 3;
    overridden.int1 = 7;
    // An actor that is not empty wraps the action in ActionOverride, with the actor as first
    // argument.
    overridden.actor.name = "bob";
    response.actions.push_back(overridden);
    // The default response has weight 0 and no actions, and still prints its RESPONSE line.
    script[0].responses = {response, BcsResponse{}};
    EXPECT_EQ(print(print_item::Script{script}),
              "IF\n"
              "  OR(2)\n"
              "    True()\n"
              "    True()\n"
              "  !True()\n"
              "THEN\n"
              "  RESPONSE #80\n"
              "    Attack([ANYONE])\n"
              "    ActionOverride(\"bob\",Wait(7))\n"
              "  RESPONSE #0\n"
              "END\n\n");
    // Trigger lists print without indentation or OR bookkeeping.
    std::vector<BcsTrigger> list{trigger(0x4089, 1), trigger(0x4001)};
    EXPECT_EQ(print(print_item::Triggers{list}), "OR(1)\nTrue()\n");
}

TEST_F(BafPrintTest, ArgumentsByPrototype) {
    // Every mixes the types in its prototype to show that each argument takes the next unused
    // field of its type: the integers come from int1, int2, int3 in turn, although a point stands
    // between the first two. The second object was left empty and prints as [ANYONE].
    BcsAction every = empty_action();
    every.id = 40;
    every.object2.identifiers[0] = 3;
    every.int1 = 1;
    every.point = {-5, 6};
    every.int2 = 2;
    every.int3 = 3;
    // Inner quotes are printed as they are, without escaping.
    every.str1 = "say \"hi\"";
    every.str2 = "b";
    BcsAction cast = empty_action();
    cast.id = 10;
    cast.int1 = 2101;
    BcsAction unknown_spell = cast;
    // 5 is not in SPELL.IDS, so the number itself is printed.
    unknown_spell.int1 = 5;
    BcsAction global = empty_action();
    global.id = 30;
    // Name and area share one string, with the area in the first six characters: "GLOBALfoo"
    // splits into GLOBAL and foo, and prints name first.
    global.str1 = "GLOBALfoo";
    global.int1 = 1;
    BcsAction both = empty_action();
    both.id = 202;
    both.str1 = "SCOPE1a";
    // Shorter than six characters, so all of it is the scope and the name is empty.
    both.str2 = "AR";
    EXPECT_EQ(print_actions({every, cast, unknown_spell, global, both}),
              "Every(Player1,[ANYONE],1,[-5.6],2,3,\"say \"hi\"\",\"b\")\n"
              "Cast([ANYONE],CLERIC_BLESS)\n"
              "Cast([ANYONE],5)\n"
              "SetGlobal(\"foo\",\"GLOBAL\",1)\n"
              "Both(\"a\",\"SCOPE1\",\"\",\"AR\")\n");
    BcsTrigger global_trigger = trigger(0x400F, 4);
    // Exactly six characters, which leaves an empty name. Triggers split their strings in the same
    // way as actions.
    global_trigger.str1 = "LOCALS";
    EXPECT_EQ(print(print_item::Triggers{{global_trigger}}), "Global(\"\",\"LOCALS\",4)\n");
}

TEST_F(BafPrintTest, EntryChosenByItsStrings) {
    struct Case {
        const char* str1;
        const char* str2;
        const char* name;
    };
    // Both lines have id 0x4030. PairNone fits when both strings are empty and PairTwo when both
    // are filled.
    const Case cases[] = {
        {"", "", "PairNone"},
        {"a", "b", "PairTwo"},
        {"a", "", "PairTwo"},  // nothing fits: the last-defined line
    };
    ScriptGame game = fake.game();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BcsTrigger t = trigger(0x4030);
        t.str1 = c.str1;
        t.str2 = c.str2;
        std::string reports;
        EXPECT_EQ(capturing(&reports, [&] { return resolve_trigger_entry(game, t).name; }), c.name);
    }
}

TEST_F(BafPrintTest, Comments) {
    // The name strref is at offset 12 in CRE and ITM resources but at offset 8 in SPL.
    fake.resources["OGRE.CRE"] = named_resource(12, 40);
    fake.resources["SWORD.ITM"] = named_resource(12, 41);
    fake.resources["BLESS.SPL"] = named_resource(8, 42);
    // One byte short of the 16 needed to read a strref at offset 12, so the comment falls back to
    // the resource name.
    fake.resources["SHORT.CRE"] = std::string(15, 'x');
    auto action = [](int32_t id, const char* str1, int32_t int1 = 0) {
        BcsAction a = empty_action();
        a.id = id;
        a.str1 = str1;
        a.int1 = int1;
        return a;
    };
    std::vector<BcsAction> actions{
        action(50, "OGRE"),    action(50, "SHORT"), action(51, "SWORD"),        action(52, "BLESS"),
        action(52, "NOSPELL"), action(11, "", 9),   action(53, "21011101x123"),
    };
    EXPECT_EQ(print_actions(actions),
              "CreateCreature(\"OGRE\",[0.0],0)  // ~text 40~\n"
              "CreateCreature(\"SHORT\",[0.0],0)  // SHORT\n"
              "CreateItem(\"SWORD\",0)  // ~text 41~\n"
              "SpellRES(\"BLESS\",[ANYONE])  // ~text 42~\n"
              "SpellRES(\"NOSPELL\",[ANYONE])  // NOSPELL\n"
              "DisplayString([ANYONE],9)  // ~text 9~\n"
              "MarkSpellAndObject(\"21011101x123\",[ANYONE],0)\n"
              "      // CLERIC_BLESS\n"
              "      // WIZARD_MISSILE\n"
              "      // ???\n");
    BcsTrigger dead = trigger(0x4010);
    dead.str1 = "OGRE";
    BcsTrigger has = trigger(0x4011);
    has.str1 = "SWORD";
    BcsTrigger seen = trigger(0x4002);
    // The name is inside the object argument, not in a string field, and is looked up as a
    // creature too.
    seen.object.name = "OGRE";
    std::vector<BcsTrigger> triggers{dead, has, seen};
    EXPECT_EQ(print(print_item::Triggers{triggers}),
              "Dead(\"OGRE\")  // ~text 40~\n"
              "HasItem(\"SWORD\",[ANYONE])  // ~text 41~\n"
              "See(\"OGRE\")  // ~text 40~\n");
    // Without comments, nothing follows the lines.
    EXPECT_EQ(print(print_item::Triggers{triggers}, false),
              "Dead(\"OGRE\")\nHasItem(\"SWORD\",[ANYONE])\nSee(\"OGRE\")\n");
    EXPECT_EQ(print_actions(actions, false).find("//"), std::string::npos);
}

TEST_F(BafPrintTest, StrrefPrinterForStrrefParameters) {
    std::vector<BcsAction> list{empty_action()};
    list[0].id = 11;
    list[0].int1 = 12;
    // The printer's result stands in place of the number in the argument itself. Comments are off
    // here, which shows that the two are independent.
    auto printer = [](int32_t n) { return format("#%d", n); };
    EXPECT_EQ(print(print_item::Actions{list}, false, false, printer),
              "DisplayString([ANYONE],#12)\n");
}

TEST_F(BafPrintTest, FailuresKeepWhatWasPrinted) {
    BcsScript script(2);
    script[0].triggers = {trigger(0x4001)};
    // The first block is complete and the second fails at its second trigger, so the text must
    // hold all of the first block and the second up to the indentation of the failing line.
    script[1].triggers = {trigger(0x4001), trigger(0x4999)};
    std::string text;
    ScriptOutput output(text);
    ScriptGame game = fake.game();
    std::string reports;
    try {
        // Calls print_baf directly because text has to survive the exception, which it would not
        // inside baf_text.
        capturing(&reports, [&] { print_baf(game, output, print_item::Script{script}, true); });
        FAIL();
    } catch (const NotFound& f) {
        EXPECT_STREQ(f.what(), "not found");
    }
    EXPECT_EQ(reports, "Cannot resolve trigger 0x4999\n");
    EXPECT_EQ(text, "IF\n  True()\nTHEN\nEND\n\nIF\n  True()\n  ");

    BcsAction negative = empty_action();
    // The report shows the id as unsigned 32-bit hex, so -2 becomes 0xfffffffe.
    negative.id = -2;
    std::vector<BcsAction> list{negative};
    EXPECT_THROW(capturing(&reports, [&] { baf_text(game, print_item::Actions{list}); }), NotFound);
    EXPECT_EQ(reports, "Cannot resolve action 0xfffffffe\n");

    // The id resolves this time. The failure comes later, when the A parameter finds no field to
    // take its value from.
    list[0].id = 54;  // a prototype with an action parameter
    try {
        capturing(&reports, [&] { baf_text(game, print_item::Actions{list}); });
        FAIL();
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "cannot find an argument of the right type");
    }
}

// BAF -> BCS -> BAF -> BCS gives the same compiled bytes, in both object layouts.
TEST_F(BafPrintTest, RoundTrip) {
    // The two @ marks are placeholders that the loop replaces for each layout, so this text does
    // not compile as it stands. The rest covers nested objects, a negated trigger inside OR,
    // joined name and scope strings, a negative integer and a text literal.
    const std::string short_source =
        "IF\n"
        "  OR(2)\n"
        "    See(NearestEnemyOf(LastSeenBy(Myself)))\n"
        "    !Global(\"foo\",\"GLOBAL\",3)\n"
        "  Class([ENEMY.HUMANOID.0.FIGHTER.@],FIGHTER)\n"
        "  PairTwo(\"a\",\"b\")\n"
        "  PairNone()\n"
        "THEN\n"
        "  RESPONSE #60\n"
        "    Every(\"bob\",[PC.0.0.0.0.0.@LAWFUL_GOOD],-1,[10.20],2,3,\"x\",\"y\")\n"
        "    ActionOverride(Player1,Cast(LastSeenBy(),CLERIC_BLESS))\n"
        "    Both(\"a\",\"SCOPE1\",\"b\",\"SCOPE2\")\n"
        "    DisplayString(Myself,~Hello~)\n"
        "  RESPONSE #40\n"
        "    MarkSpellAndObject(\"2101\",Myself,1)\n"
        "END\n"
        "IF True() THEN END\n";
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        // The extended layout has the subrace before the class.
        std::string source = short_source;
        auto replace = [&source](const std::string& from, const std::string& to) {
            source.replace(source.find(from), from.size(), to);
        };
        // Gives [ENEMY.HUMANOID.0.FIGHTER] in the short layout and [ENEMY.HUMANOID.0.DEEP.FIGHTER]
        // in the extended one.
        replace("0.FIGHTER.@", extended ? "0.DEEP.FIGHTER" : "0.FIGHTER");
        // The alignment is the seventh field in the short layout and the eighth in the extended
        // one, so the latter needs one more 0.
        replace("@LAWFUL_GOOD", extended ? "0.LAWFUL_GOOD" : "LAWFUL_GOOD");
        ScriptGame game = fake.game(extended);
        std::string reports;
        // The literal ~Hello~ compiles to strref 1000. It prints as that number with a comment
        // behind it, so the second compilation reads a plain integer and has to skip the comment.
        std::string first = bcs_text(compile_script(game, source, &reports), extended);
        EXPECT_EQ(reports, "");
        std::string printed;
        capturing(&reports,
                  [&] { printed = baf_text(game, print_item::Script{parse_bcs("T.BCS", first)}); });
        std::string second = bcs_text(compile_script(game, printed, &reports), extended);
        // Compares compiled bytes, not source, because printing normalizes the text: LastSeenBy()
        // loses its parentheses, for example. The printed source is shown if they differ.
        EXPECT_EQ(second, first) << printed;
    }
}

}  // namespace
}  // namespace mirel::scripts
