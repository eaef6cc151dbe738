/*
 * Checks reading and writing of compiled BCS scripts in two layouts, a short one with 12 numbers
 * per object and an extended one with 13. The usual path runs from text through parse_quietly to a
 * BcsScript whose fields are examined, then through save back to text. parse_bcs is not told the
 * layout but save_bcs is, so a script read in one can be written in the other. Failing input is
 * judged by the ParseFailure message, the captured report and an empty parse context stack. The
 * last tests cover helpers for objects, scoped names and packing.
 */
#include <gtest/gtest.h>

#include "base/failure.h"
#include "base/files.h"
#include "base/parse_context.h"
#include "scripts/bcs_script.h"
#include "support/temp_dir.h"

namespace mirel::scripts {
namespace {

// ScriptOutput is built on text, so what save_bcs writes lands in the returned string. extended
// picks the object layout: false writes 12 numbers and a name, true writes 13 numbers, a region,
// the name and two extras.
std::string save(const BcsScript& script, bool extended) {
    std::string text;
    ScriptOutput output(text);
    save_bcs(extended, output, script);
    return text;
}

// Parses with the reports on standard output captured into *reports.
BcsScript parse_quietly(const std::string& text, std::string* reports = nullptr) {
    ::testing::internal::CaptureStdout();
    // GoogleTest allows one capture of standard output at a time, so both ways out must fetch the
    // captured text, which also ends the capture. Without that on the failing path, the next
    // CaptureStdout would abort the run.
    try {
        BcsScript script = parse_bcs("TEST.BCS", text);
        std::string out = ::testing::internal::GetCapturedStdout();
        if (reports) *reports = out;
        return script;
    } catch (...) {
        std::string out = ::testing::internal::GetCapturedStdout();
        if (reports) *reports = out;
        // The bare throw passes on the same exception, so callers can still catch ParseFailure and
        // read its message. *reports is already filled by then.
        throw;
    }
}

// An object with nothing set in the short layout: seven specifiers, five identifiers and a name.
// It ends with the line break the writer puts after the closing OB, so kShortScript can take it in
// as it stands.
const char* const kEmptyShort = "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n";

// Every field of the short layout with a distinct value; the text is what the writer produces.
const std::string kShortScript =
    std::string() +
    "SC\nCR\nCO\n"
    "TR\n16399 1 1 0 0 \"GLOBALfoo\" \"\" " +
    kEmptyShort +
    "TR\n"
    "TR\n16420 -5 0 7 9 \"\" \"s2\" OB\n2 3 4 5 6 7 8 21 22 23 24 25 \"Named\"OB\nTR\n"
    "CO\nRS\n"
    "RE\n80AC\n30OB\n0 0 0 0 0 0 0 1 0 0 0 0 \"\"OB\n"
    "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"Target\"OB\n" +
    kEmptyShort +
    "1 10 20 3 4\"GLOBALfoo\" \"x\" AC\nRE\n"
    "RE\n20RE\n"
    "RS\nCR\n"
    "CR\nCO\nCO\nRS\nRS\nCR\n"
    "SC\n";

// The first object counts from 1 to 13, with 14 and 15 as extras, so a swapped field shows up by
// its value. Nothing separates the action id from its first object: 1OB has to be read as a number
// and a keyword.
const std::string kExtendedScript =
    "SC\nCR\nCO\n"
    "TR\n16384 0 0 0 0 \"\" \"\" "
    "OB\n1 2 3 4 5 6 7 8 9 10 11 12 13 [10.20.-1.400] \"N\" 14 15 OB\nTR\n"
    "CO\nRS\nRE\n100AC\n1"
    "OB\n0 0 0 0 0 0 0 0 0 0 0 0 0 [-1.-1.-1.-1] \"\" 0 0 OB\n"
    "OB\n0 0 0 0 0 0 0 0 0 0 0 0 0 [-1.-1.-1.-1] \"\" 0 0 OB\n"
    "OB\n0 0 0 0 0 0 0 0 0 0 0 0 0 [-1.-1.-1.-1] \"\" 0 0 OB\n"
    "0 0 0 0 0\"\" \"\" AC\nRE\nRS\nCR\nSC\n";

class BcsTest : public ::testing::Test {
  protected:
    // ChannelAndBufferGetTheSameText opens out.bcs by its bare name and reads it back through dir,
    // so dir must be alive while a test body runs.
    testing::TempDir dir;
};

TEST_F(BcsTest, ShortLayoutReadsEveryFieldAndWritesTheSameText) {
    BcsScript script = parse_quietly(kShortScript);
    ASSERT_EQ(script.size(), 2u);
    ASSERT_EQ(script[0].triggers.size(), 2u);
    const BcsTrigger& t0 = script[0].triggers[0];
    EXPECT_EQ(t0.id, 16399);
    EXPECT_EQ(t0.int1, 1);
    EXPECT_TRUE(t0.negated);
    EXPECT_EQ(t0.str1, "GLOBALfoo");
    EXPECT_FALSE(object_is_set(t0.object));
    const BcsTrigger& t1 = script[0].triggers[1];
    EXPECT_EQ(t1.int1, -5);
    EXPECT_FALSE(t1.negated);
    EXPECT_EQ(t1.int2, 7);
    EXPECT_EQ(t1.int3, 9);
    EXPECT_EQ(t1.str2, "s2");
    const BcsObject& o = t1.object;
    // The short order has class right after race and no place for subrace: 2 3 4 5 6 7 8 gives ea
    // 2, general 3, race 4, class 5, specific 6, gender 7 and alignment 8, while subrace stays 0.
    EXPECT_EQ((std::vector<int32_t>{o.ea, o.general, o.race, o.subrace, o.class_, o.specific,
                                    o.gender, o.alignment}),
              (std::vector<int32_t>{2, 3, 4, 0, 5, 6, 7, 8}));
    EXPECT_EQ(o.identifiers, (std::array<int32_t, 5>{21, 22, 23, 24, 25}));
    EXPECT_EQ(o.name, "Named");
    // The short text holds no region here, and an absent one reads as four times -1, not 0.
    EXPECT_EQ(o.region, (std::array<int32_t, 4>{-1, -1, -1, -1}));

    ASSERT_EQ(script[0].responses.size(), 2u);
    EXPECT_EQ(script[0].responses[0].weight, 80);
    EXPECT_EQ(script[0].responses[1].weight, 20);
    // The second response is written as 20RE, a weight without actions. It must survive as a
    // response with an empty list.
    EXPECT_TRUE(script[0].responses[1].actions.empty());
    const BcsAction& a = script[0].responses[0].actions.at(0);
    EXPECT_EQ(a.id, 30);
    EXPECT_EQ(a.actor.identifiers[0], 1);
    EXPECT_TRUE(object_is_set(a.actor));
    EXPECT_EQ(a.object2.name, "Target");
    // The numbers after the objects are int1, the two coordinates of point, int2 and int3, so in 1
    // 10 20 3 4 the 3 belongs to int2.
    EXPECT_EQ((std::vector<int32_t>{a.int1, a.point.x, a.point.y, a.int2, a.int3}),
              (std::vector<int32_t>{1, 10, 20, 3, 4}));
    EXPECT_EQ(a.str1, "GLOBALfoo");
    EXPECT_EQ(a.str2, "x");
    EXPECT_TRUE(script[1].triggers.empty() && script[1].responses.empty());

    // Comparing the whole text also covers blanks and line breaks, which the field checks above
    // cannot see.
    EXPECT_EQ(save(script, false), kShortScript);
}

TEST_F(BcsTest, ExtendedLayoutKeepsItsOrder) {
    BcsScript script = parse_quietly(kExtendedScript);
    const BcsObject& o = script.at(0).triggers.at(0).object;
    // Here class comes last of the eight, after alignment, and subrace has the fourth place. The
    // identifiers therefore start at 9.
    EXPECT_EQ((std::vector<int32_t>{o.ea, o.general, o.race, o.subrace, o.specific, o.gender,
                                    o.alignment, o.class_}),
              (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(o.identifiers, (std::array<int32_t, 5>{9, 10, 11, 12, 13}));
    EXPECT_EQ(o.region, (std::array<int32_t, 4>{10, 20, -1, 400}));
    EXPECT_EQ(o.name, "N");
    EXPECT_EQ(o.extra1, 14);
    EXPECT_EQ(o.extra2, 15);
    EXPECT_EQ(save(script, true), kExtendedScript);
}

TEST_F(BcsTest, LayoutsConvert) {
    BcsScript extended = parse_quietly(kExtendedScript);
    std::string as_short = save(extended, false);
    // Going to the short layout moves class from eighth place to fourth and drops subrace 4, the
    // region and the extras: 1 2 3 4 5 6 7 8 becomes 1 2 3 8 5 6 7. Converting back cannot restore
    // what was dropped.
    EXPECT_NE(as_short.find("OB\n1 2 3 8 5 6 7 9 10 11 12 13 \"N\"OB\n"), std::string::npos);

    BcsScript short_script = parse_quietly(kShortScript);
    std::string as_extended = save(short_script, true);
    // The other way round, class 5 moves to the end, subrace and both extras are filled with 0 and
    // the region with -1.
    EXPECT_NE(
        as_extended.find("OB\n2 3 4 0 6 7 8 5 21 22 23 24 25 [-1.-1.-1.-1] \"Named\" 0 0 OB\n"),
        std::string::npos);
    // Reading the result back shows that 13 numbers are taken in the extended order. In the short
    // order the fourth number, 0, would end up in class_.
    EXPECT_EQ(parse_quietly(as_extended).at(0).triggers.at(1).object.class_, 5);
}

TEST_F(BcsTest, LenientForms) {
    // Thirteen numbers with neither region nor extras: the count marks the object as extended, and
    // both parts may be left out.
    const std::string empty13 = "OB 0 0 0 0 0 0 0 0 0 0 0 0 0 \"\" OB ";
    // Short trigger, flags 2, tildes, tabs, CR LF and comments; an action without int3 and its
    // strings; a 12-number object with a region and extras; a 13-number one with one extra.
    std::string text =
        "// compiled by hand\r\nSC CR CO\r\n"
        "TR 5 6 OB 0 0 0 0 0 0 0 0 0 0 0 0 ~Who~ OB TR\n"
        "TR\t7 8 2 0 0 ~a \"b\"~ \"\" OB 0 0 0 0 0 0 0 0 0 0 0 0 [1.2.3.4] \"n\" 5 6 OB TR\n"
        "CO RS RE 1 /* one /* nested */ */\n"
        "AC 9 " +
        empty13 +
        "OB 0 0 0 0 0 0 0 0 0 0 0 0 \"A\" OB OB 0 0 0 0 0 0 0 0 0 0 0 0 \"B\"OB"
        " 1 2 3 4 AC\n"
        "AC 10 " +
        empty13 + empty13 +
        "OB 0 0 0 0 0 0 0 0 0 0 0 0 0 \"C\" 77 OB 1 2 3 4 5 \"own\" AC\n"
        "RE RS CR SC";
    std::string reports;
    BcsScript script = parse_quietly(text, &reports);
    EXPECT_EQ(reports,
              "\n[TEST.BCS] PARSE ERROR at line 6 column 116-117\nNear Text: AC\n"
              "\tnon-optional ACTION parameter omitted, defaulting to 0\n");

    const BcsTrigger& t0 = script.at(0).triggers.at(0);
    EXPECT_EQ(t0.id, 5);
    EXPECT_EQ(t0.int1, 6);
    EXPECT_FALSE(t0.negated);
    EXPECT_EQ(t0.int2, 0);
    EXPECT_EQ(t0.str1, "");
    EXPECT_EQ(t0.object.name, "Who");
    const BcsTrigger& t1 = script[0].triggers.at(1);
    // The flag in the text is 2, so negated does not mean "not zero"; the flag 1 in kShortScript
    // does negate.
    EXPECT_FALSE(t1.negated);
    EXPECT_EQ(t1.str1, "a \"b\"");
    EXPECT_EQ(t1.object.region, (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(t1.object.extra1, 0);  // the short layout has no extras

    const BcsAction& a0 = script[0].responses.at(0).actions.at(0);
    EXPECT_EQ(a0.int2, 4);
    EXPECT_EQ(a0.int3, 0);
    // This action has no strings of its own, so str1 comes from the name of object2 and str2 from
    // that of object3. The next action gives one string, which stays in str1, and only its str2 is
    // taken from object3.
    EXPECT_EQ(a0.str1, "A");
    EXPECT_EQ(a0.str2, "B");
    const BcsAction& a1 = script[0].responses[0].actions.at(1);
    EXPECT_EQ(a1.int3, 5);
    EXPECT_EQ(a1.str1, "own");
    EXPECT_EQ(a1.str2, "C");
    EXPECT_EQ(a1.object3.extra1, 77);
    EXPECT_EQ(a1.object3.extra2, 0);

    // Reading reduces the flag to negated, so its 2 is lost: 7 8 2 0 0 comes out as 7 8 0 0 0.
    std::string written = save(script, false);
    EXPECT_NE(written.find("TR\n7 8 0 0 0 "), std::string::npos);

    // Text without a single token is an empty script and not an error, while the writer frames
    // even an empty script with a pair of SC.
    EXPECT_TRUE(parse_quietly("").empty());
    EXPECT_TRUE(parse_quietly("  /* nothing */\n// here\n").empty());
    EXPECT_EQ(save({}, false), "SC\nSC\n");
    EXPECT_EQ(save({}, true), "SC\nSC\n");
}

TEST_F(BcsTest, ErrorsEndTheParse) {
    // head stops after the id and int1 of a trigger and tail closes what head opened, so a case
    // that uses both differs only in the object between them.
    const std::string head = "SC CR CO TR 1 2 ";
    const std::string tail = " TR CO RS RS CR SC";
    struct Case {
        std::string text;
        const char* message;
    };
    // The first two messages fix the accepted counts at 12 and 13. The trigger with three numbers
    // fits neither the form with two nor the one with five. Keywords are matched by case, and an
    // opening quote or tilde without a partner is itself the invalid character.
    const Case cases[] = {
        {head + "OB 0 0 0 0 0 0 0 0 0 0 0 \"\" OB" + tail, "OB list has 11 entries"},
        {head + "OB 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \"\" OB" + tail, "OB list has 14 entries"},
        {head + "OB 0 0 0 0 0 0 0 0 0 0 0 0 OB" + tail, "syntax error"},
        {head + "OB 0 0 0 0 0 0 0 0 0 0 0 0 [1.2.3] \"\" OB" + tail, "syntax error"},
        {"SC CR CO TR 1 2 3 \"\" \"\" " + std::string(kEmptyShort) + tail, "syntax error"},
        {"SC XX SC", "invalid keyword [XX]"},
        {"sc sc", "invalid keyword [sc]"},
        {"SC @ SC", "invalid character [@]"},
        {"SC - SC", "invalid character [-]"},
        {"SC /* SC", "unterminated comment"},
        {head + "OB 0 0 0 0 0 0 0 0 0 0 0 0 \"open OB" + tail, "invalid character [\"]"},
        {head + "OB 0 0 0 0 0 0 0 0 0 0 0 0 ~open OB" + tail, "invalid character [~]"},
        {"SC CR", "syntax error"},
        {"SC SC SC", "syntax error"},
        {"SC ( SC", "syntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_quietly(c.text);
            // Without this line a text that parses by mistake would let its case pass.
            ADD_FAILURE() << "parsed";
        } catch (const ParseFailure& failure) {
            EXPECT_STREQ(failure.what(), c.message);
        }
        // A failed parse must take its context off the stack, or it would still be there when the
        // next case starts.
        EXPECT_TRUE(parse_context_state().stack.empty());
    }
}

TEST_F(BcsTest, ReportPointsAtTheObject) {
    std::string reports;
    EXPECT_THROW(
        parse_quietly("SC\nCR\nCO\nTR\n1 2 OB\n1 2 3 \"\"OB\nTR\nCO\nRS\nRS\nCR\nSC\n", &reports),
        ParseFailure);
    // The count is judged at the closing OB, so the report names that token. Eight characters
    // stand before it on the line, which puts it at columns 9 to 10.
    EXPECT_EQ(reports,
              "\n[TEST.BCS] PARSE ERROR at line 6 column 9-10\nNear Text: OB\n"
              "\tOB list has 3 entries\n");
}

// Written scripts put one blank before each number and a line break before each keyword; a form
// feed counts as a blank too but takes the reader's general way. Both report the same positions.
TEST_F(BcsTest, PositionsAreTheSameWhateverTheBlank) {
    // An object is due after the action id 7, so the parse stops at the number 12, at columns 3 to
    // 4 of the twelfth line, and not at X.
    const std::string text =
        "SC\nCR\nCO\nTR\n1 -2 0 0 0 \"\" \"\" OB\n-1 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\n"
        "RE\n3 AC\n7 12 X\n";
    std::string with_blanks, with_form_feeds;
    EXPECT_THROW(parse_quietly(text, &with_blanks), ParseFailure);
    std::string fed = text;
    // One character replaces one, so columns must not move. The line breaks stay, since the line
    // number depends on them.
    for (char& c : fed)
        if (c == ' ') c = '\f';
    EXPECT_THROW(parse_quietly(fed, &with_form_feeds), ParseFailure);
    EXPECT_EQ(with_blanks, with_form_feeds);
    EXPECT_NE(with_blanks.find("PARSE ERROR at line 12 column 3-4"), std::string::npos) << with_blanks;
}

TEST_F(BcsTest, NumbersWrapToSignedThirtyTwoBits) {
    BcsScript script = parse_quietly(
        "SC CR CO TR 4294967295 -2147483648 OB 0 0 0 0 0 0 0 0 0 0 0 0 \"\" OB TR CO RS RS CR SC");
    // 4294967295 is 2^32 - 1; its low 32 bits read as a signed number give -1.
    EXPECT_EQ(script.at(0).triggers.at(0).id, -1);
    EXPECT_EQ(script[0].triggers[0].int1, INT32_MIN);
}

// Every field at its widest: the writer makes room for a block before writing it.
TEST_F(BcsTest, WidestFieldsAreWrittenWhole) {
    BcsObject object;
    // INT32_MIN has the longest decimal form of a signed 32-bit number, 11 characters with its
    // sign.
    object.ea = object.general = object.race = object.subrace = object.class_ = INT32_MIN;
    object.specific = object.gender = object.alignment = object.extra1 = object.extra2 = INT32_MIN;
    object.identifiers.fill(INT32_MIN);
    object.region.fill(INT32_MIN);
    object.name = std::string(300, 'n');
    BcsTrigger trigger{INT32_MIN, true, INT32_MIN, INT32_MIN, std::string(200, 's'), "t", object,
                       INT32_MIN};
    BcsAction action{INT32_MIN, object, object, object, INT32_MIN, {INT32_MIN, INT32_MIN},
                     INT32_MIN, INT32_MIN, "a", std::string(500, 'b')};
    // Triggers, actions and blocks come in pairs, so room reckoned for the first alone would not
    // do for the second. The response with weight 7 covers the other end, having no actions.
    CondResponse block{{trigger, trigger}, {{INT32_MIN, {action, action}}, {7, {}}}};
    BcsScript script{block, block};
    for (bool extended : {false, true}) {
        std::string text = save(script, extended);
        // Resizing a std::string fills the new part with NUL characters, so one found here means
        // that room was made and neither used nor cut off.
        EXPECT_EQ(text.find('\0'), std::string::npos);
        // Text is compared with text because the short layout drops subrace, region and extras, so
        // the objects themselves would differ after a round trip.
        EXPECT_EQ(save(parse_quietly(text), extended), text);
        EXPECT_EQ(parse_quietly(text).at(1).responses.at(0).actions.at(1).object3.name,
                  object.name);
    }
}

TEST_F(BcsTest, ChannelAndBufferGetTheSameText) {
    BcsScript script = parse_quietly(kShortScript);
    {
        Channel file = open_without_backup("out.bcs", true);
        ScriptOutput output(file);
        save_bcs(false, output, script);
        // Closing comes before dir.read, so the comparison sees the finished file and nothing is
        // left in a buffer.
        file.close();
    }
    EXPECT_EQ(dir.read("out.bcs"), kShortScript);
}

TEST_F(BcsTest, ObjectIsSetIgnoresSubraceRegionAndExtras) {
    BcsObject o = empty_object();
    EXPECT_FALSE(object_is_set(o));
    o.subrace = 3;
    o.region = {1, 2, 3, 4};
    o.extra1 = o.extra2 = 5;
    EXPECT_FALSE(object_is_set(o));
    // Each pass sets one field on a new object, so a field that object_is_set overlooks fails
    // under its own index. The first and last identifiers stand for all five.
    for (int field = 0; field < 9; ++field) {
        BcsObject set;
        int32_t* fields[] = {&set.ea,        &set.general,        &set.race,
                             &set.class_,    &set.specific,       &set.gender,
                             &set.alignment, &set.identifiers[0], &set.identifiers[4]};
        *fields[field] = 1;
        EXPECT_TRUE(object_is_set(set)) << field;
    }
    BcsObject named;
    named.name = "x";
    EXPECT_TRUE(object_is_set(named));
    EXPECT_EQ(empty_trigger().object.region[0], -1);
    EXPECT_EQ(empty_action().actor.region[3], -1);
}

TEST_F(BcsTest, ScopesAndPacking) {
    struct Case {
        const char* stored;
        const char* name;
        const char* scope;
    };
    // GLOBALvarname splits into six characters of scope and the rest as name. LOCAL is shorter
    // than six and AR0100 exactly six, so both are all scope and leave the name empty.
    for (const Case& c : {Case{"GLOBALvarname", "varname", "GLOBAL"}, Case{"LOCAL", "", "LOCAL"},
                          Case{"AR0100", "", "AR0100"}, Case{"", "", ""}}) {
        SCOPED_TRACE(c.stored);
        ScopedName unpacked = unpack_scope(c.stored);
        EXPECT_EQ(unpacked.name, c.name);
        EXPECT_EQ(unpacked.scope, c.scope);
    }
    for (int32_t n : {30, 109, 115, 246, 256, 268, 335, 16399, 16436, 16437}) {
        EXPECT_EQ(packing_kind(n), 1) << n;
    }
    EXPECT_EQ(packing_kind(202), 2);
    // 31 and 16398 are next to ids that do pack. 202 gives 2 but 16384 + 202 gives 0, so the 16384
    // is not stripped before the lookup.
    for (int32_t n : {0, 31, 16398, 16384 + 202, -30}) EXPECT_EQ(packing_kind(n), 0) << n;
}

}  // namespace
}  // namespace mirel::scripts
