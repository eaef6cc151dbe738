/*
 * Checks the D parser by turning D text into a list of actions, printing that list in a compact
 * notation and comparing it with expected strings. The table tests go from check_cases through
 * parsed to parse_d_text and describe, and parsed also demands an empty screen. Tests that expect
 * output or failures call parse_d_text or parse_d_file themselves and compare the captured screen.
 * Chain labels and chain element numbers come from counters that outlive a single parse, so tests
 * and table rows each start with a fresh TempDir. The last group runs with a small loaded game,
 * where triggers and actions are compiled and printed back before they are stored.
 */
#include "dialogue/d_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/channel.h"
#include "base/failure.h"
#include "dialogue/d_fixture.h"
#include "language/translation.h"
#include "resources/tlk.h"

namespace mirel::dialogue {
namespace {

using d_testing::parse_d_text;

// ---- A compact rendering of the syntax tree, so that cases read as text ---------------------

std::string escaped(const std::string& text) {
    // Only the line feed is rewritten, which keeps a multi-line script on one line of the
    // rendering. A carriage return passes through unchanged, so one left in a text makes a
    // comparison fail.
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// The prefix tells the kinds apart: #5 is a talk table index, @2 a translation reference, and ~Hi~
// a literal. A literal's female half appears only when its text or sound differs from the male
// one, so text a with female text b gives ~a~/~b~. std::get throws if a further kind is added to
// the variant without a branch here.
std::string source(const StringSource& s) {
    if (const auto* t = std::get_if<TlkIndex>(&s)) return format("#%d", t->strref);
    if (const auto* t = std::get_if<TraRef>(&s)) return format("@%d", t->number);
    const LocalString& l = std::get<Literal>(s).value;
    std::string text = "~" + escaped(l.text) + "~";
    if (!l.sound.empty()) text += "[" + l.sound + "]";
    if (l.female_text != l.text || l.female_sound != l.sound) {
        text += "/~" + l.female_text + "~";
        if (!l.female_sound.empty()) text += "[" + l.female_sound + "]";
    }
    return text;
}

// Names are printed as the parser stored them, so the expected strings also pin down where it
// changes the case. A label reference uses a colon and a numeric state reference uses #, which
// keeps FOO:9 and FOO#9 distinct.
std::string target(const DlgTarget& t) {
    if (std::holds_alternative<Exit>(t)) return "EXIT";
    if (const auto* r = std::get_if<LabelRef>(&t)) return r->dialogue + ":" + r->label;
    if (const auto* r = std::get_if<CopyTrans>(&t))
        return "COPY_TRANS " + r->dialogue + ":" + r->label;
    const auto& r = std::get<StateRef>(t);
    return format("%s#%d", r.dialogue.c_str(), r.state);
}

// Optional parts are printed when they are set, even if empty. A trigger stored as an empty string
// would show as "if ~~", so the cases with IF ~~ that expect a bare "-> EXIT" also prove that the
// parser leaves such a trigger unset.
std::string transition(const DlgTransition& t) {
    std::string text;
    if (t.trigger) text += "if ~" + escaped(*t.trigger) + "~ ";
    if (t.reply) text += "reply " + source(*t.reply) + " ";
    if (t.action) text += "do ~" + escaped(*t.action) + "~ ";
    if (t.journal) {
        // Indexed by the numeric value of the journal kind, so the names must stay in the enum's
        // order and cover each of its values.
        const char* kinds[] = {"journal", "solved", "unsolved"};
        text += std::string(kinds[static_cast<int>(t.journal->kind)]) + " " +
                source(t.journal->text) + " ";
    }
    // Flags are printed in decimal and left out when zero: 0b101 in the source reads as "flags 5",
    // and ~-1~ as "flags -1".
    if (t.extra_flags) text += format("flags %d ", t.extra_flags);
    return text + "-> " + target(t.next);
}

std::string transitions(const std::vector<DlgTransition>& list, const char* indent) {
    std::string text;
    for (const DlgTransition& t : list) text += indent + transition(t) + "\n";
    return text;
}

// A state's trigger is a plain string, so an empty one is left out. The weight is optional, so a
// weight of 0 would still be printed and stays distinct from no weight at all.
std::string states(const std::vector<DlgState>& list) {
    std::string text;
    for (const DlgState& s : list) {
        text += "  " + s.label;
        if (!s.trigger.empty()) text += " if ~" + escaped(s.trigger) + "~";
        if (s.weight) text += format(" weight %d", *s.weight);
        text += " says " + source(s.say) + "\n" + transitions(s.transitions, "    ");
    }
    return text;
}

// Each label brings its own leading space, so the result can follow a name directly, and an empty
// list adds nothing, as in "ExtendBottomTrans BAR at 0".
std::string joined(const std::vector<std::string>& labels) {
    std::string text;
    for (const std::string& l : labels) text += " " + l;
    return text;
}

// Tries the action types one by one and takes whatever is left to be a Chain. An AlterTrans has no
// branch, so passing one here makes the final std::get throw std::bad_variant_access; the
// ALTER_TRANS test reads its fields directly instead. A new action type needs a branch before that
// last step.
std::string describe(const DAction& action) {
    if (const auto* a = std::get_if<Begin>(&action))
        return format("Begin %s flags %d\n", a->dialogue.name.c_str(), a->dialogue.flags) +
               states(a->dialogue.states);
    if (const auto* a = std::get_if<AppendStates>(&action))
        return "AppendStates " + a->dialogue + "\n" + states(a->states);
    if (const auto* a = std::get_if<ReplaceStates>(&action))
        return "ReplaceStates " + a->dialogue + "\n" + states(a->states);
    if (const auto* a = std::get_if<ExtendTopTrans>(&action))
        return "ExtendTopTrans " + a->dialogue + joined(a->labels) +
               format(" at %d\n", a->position) + transitions(a->transitions, "  ");
    if (const auto* a = std::get_if<ExtendBottomTrans>(&action))
        return "ExtendBottomTrans " + a->dialogue + joined(a->labels) +
               format(" at %d\n", a->position) + transitions(a->transitions, "  ");
    if (const auto* a = std::get_if<ReplaceSay>(&action))
        return "ReplaceSay " + a->dialogue + " " + a->label + " " + source(a->text) + "\n";
    if (const auto* a = std::get_if<AddTransTrigger>(&action))
        return "AddTransTrigger " + a->dialogue + joined(a->labels) + " ~" + escaped(a->trigger) +
               "~\n";
    if (const auto* a = std::get_if<ReplaceStateTrigger>(&action))
        return "ReplaceStateTrigger " + a->dialogue + joined(a->labels) + " ~" +
               escaped(a->trigger) + "~\n";
    if (const auto* a = std::get_if<AddStateTrigger>(&action))
        return "AddStateTrigger " + a->dialogue + joined(a->labels) + " ~" + escaped(a->trigger) +
               "~\n";
    if (const auto* a = std::get_if<SetWeight>(&action))
        return format("SetWeight %s %s %d\n", a->dialogue.c_str(), a->label.c_str(), a->weight);
    // The pattern is printed without escaping, unlike the replacement, so a line feed in a pattern
    // would break the line.
    if (const auto* a = std::get_if<ReplaceActionText>(&action))
        return "ReplaceActionText " + a->dialogue + " ~" + a->regexp + "~ ~" +
               escaped(a->replacement) + "~\n";
    if (const auto* a = std::get_if<ReplaceTriggerText>(&action))
        return "ReplaceTriggerText " + a->dialogue + " ~" + a->regexp + "~ ~" +
               escaped(a->replacement) + "~\n";
    if (const auto* a = std::get_if<Chain2>(&action)) {
        std::string text = "Chain2 " + a->dialogue + " " + a->label + "\n";
        for (const Chain2Line& l : a->lines)
            text += "  " + l.speaker + ": " + source(l.text) + "\n";
        return text + "  -> " + a->exit_dialogue + ":" + a->exit_label + "\n";
    }
    // The guard mode and the safe, if_file_exists and copy_trans fields are not rendered. A test
    // that cares about them must look at the ChainSpec itself.
    const ChainSpec& c = std::get<Chain>(action).chain_spec;
    std::string text = "Chain " + c.dialogue + " " + c.label;
    if (c.trigger) text += " if ~" + escaped(*c.trigger) + "~";
    if (c.weight) text += format(" weight %d", *c.weight);
    if (c.global_variable) text += " var " + *c.global_variable;
    text += "\n";
    for (const ChainElement& e : c.elements) {
        // The number is the one stored in the element, not its position in this chain, which makes
        // the running counter visible to the tests.
        text += format("  %d %s", e.number, e.speaker.c_str());
        if (e.trigger) text += " if ~" + escaped(*e.trigger) + "~";
        if (e.action) text += " do ~" + escaped(*e.action) + "~";
        text += ": " + source(e.text) + "\n";
    }
    return text + transitions(c.ending, "  end ");
}

std::string describe(const std::vector<DAction>& actions) {
    std::string text;
    for (const DAction& a : actions) text += describe(a);
    return text;
}

// Parses without a game, so that script texts stay as written; nothing may reach the screen.
std::string parsed(const std::string& text) {
    // Declared outside the try block so that the handler can add the parser's report to the
    // failure message. The capture fills it even when the parse throws, which the error tests
    // below depend on too.
    std::string screen;
    try {
        std::string tree = describe(parse_d_text(text, &screen));
        // This check does not end the function, so a parse that succeeds with a warning still
        // returns its tree, and the caller's comparison can show both problems.
        EXPECT_EQ(screen, "");
        return tree;
    } catch (const Failure& failure) {
        // A failed parse is recorded as a test failure and yields an empty string, so the
        // remaining cases of a table still run.
        ADD_FAILURE() << failure.what() << screen;
        return "";
    }
}

// One row of a table: D text and the rendering expected for it. The error test reuses the second
// field for the expected report, from its position onwards.
struct Case {
    const char* source;
    const char* tree;
};

void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Adds the D text to each failure message, since all rows fail at the same source line.
        SCOPED_TRACE(c.source);
        // Must be created anew for each row. The rows expect numbering from 0 and labels from
        // !chain_1, while CountersRunOnAcrossFiles shows both carrying on between parses that
        // share one TempDir.
        testing::TempDir dir;
        EXPECT_EQ(parsed(c.source), c.tree);
    }
}

// ---- Grammar --------------------------------------------------------------------------------

TEST(DParser, DialoguesStatesAndTransitions) {
    // In the + form later parts silently replace earlier ones: ~r~ gives way to ~r2~ and ~j1~ to
    // ~j2~, with no report, whereas the IF form reports a second journal. EXTERN stores the
    // dialogue name in upper case, but COPY_TRANS in a transition keeps "bar" as written. When a
    // SAY has several texts, the first state keeps the trigger and the last one gets the written
    // transitions.
    check_cases({
        {"BEGIN foo", "Begin FOO flags 0\n"},
        {"BEGIN ~foo~ 0x10 IF ~~ THEN BEGIN a SAY ~Hi~ IF ~~ THEN EXIT END",
         "Begin FOO flags 16\n  a says ~Hi~\n    -> EXIT\n"},
        // Every feature, both transition forms and every target.
        {"BEGIN d IF WEIGHT #3 ~True()~ a SAY #5\n"
         "  IF ~~ THEN REPLY @2 DO ~Act()~ UNSOLVED_JOURNAL ~j~ FLAGS 0b101 GOTO b\n"
         "  + + ~r~ [s] ~f~ JOURNAL ~j1~ SOLVED_JOURNAL ~j2~ REPLY ~r2~ EXTERN bar 3\n"
         "  + ~See(Player1)~ + #7 FLAGS ~-1~ + lab\n"
         "  IF ~Cond()~ EXTERN ~baz~ x\n"
         "  COPY_TRANS bar 3\n"
         "END",
         "Begin D flags 0\n"
         "  a if ~True()~ weight 3 says #5\n"
         "    reply @2 do ~Act()~ unsolved ~j~ flags 5 -> D:b\n"
         "    reply ~r2~ solved ~j2~ -> BAR:3\n"
         "    if ~See(Player1)~ reply #7 flags -1 -> D:lab\n"
         "    if ~Cond()~ -> BAZ:x\n"
         "    -> COPY_TRANS bar:3\n"},
        // A SAY with several texts makes a state for each, each leading to the next.
        {"BEGIN foo IF ~T()~ THEN BEGIN a SAY ~x~ = ~y~ = ~z~ IF ~~ THEN EXIT END",
         "Begin FOO flags 0\n"
         "  a if ~T()~ says ~x~\n    -> FOO:!chain_1\n"
         "  !chain_1 says ~y~\n    -> FOO:!chain_2\n"
         "  !chain_2 says ~z~\n    -> EXIT\n"},
        // BEGIN has no END: its states stop at the next action.
        {"BEGIN foo IF ~~ a SAY ~x~ END\nAPPEND bar IF ~~ b SAY ~y~ IF ~~ + c END END\n"
         "REPLACE baz IF ~~ 4 SAY ~z~ END IF ~~ 5 SAY ~w~ END END",
         "Begin FOO flags 0\n  a says ~x~\n"
         "AppendStates BAR\n  b says ~y~\n    -> BAR:c\n"
         "ReplaceStates BAZ\n  4 says ~z~\n  5 says ~w~\n"},
    });
}

// Labels may stand on both sides of the trigger text: "1 ~T()~ 2 3" gives the one list 1 2 3.
// EXTEND without a suffix means the bottom form, and a missing position counts as 0. REPLACE_SAY
// and SET_WEIGHT keep the dialogue name as written, while the other actions here store it in upper
// case.
TEST(DParser, ChangesToExistingDialogues) {
    check_cases({
        {"EXTEND_TOP foo 3 4 #2 IF ~~ EXIT + ~C()~ + ~r~ GOTO 9 END",
         "ExtendTopTrans FOO 3 4 at 2\n  -> EXIT\n  if ~C()~ reply ~r~ -> FOO:9\n"},
        {"EXTEND foo 5 IF ~~ EXIT END EXTEND_BOTTOM bar END",
         "ExtendBottomTrans FOO 5 at 0\n  -> EXIT\nExtendBottomTrans BAR at 0\n"},
        {"REPLACE_SAY foo 3 ~new~ [snd]", "ReplaceSay foo 3 ~new~[snd]\n"},
        {"SET_WEIGHT foo 3 #-2", "SetWeight foo 3 -2\n"},
        {"REPLACE_STATE_TRIGGER foo 1 ~T()~ 2 3 A_S_T bar 4 ~U()~ A_T_T baz 5 ~V()~ 6",
         "ReplaceStateTrigger FOO 1 2 3 ~T()~\nAddStateTrigger BAR 4 ~U()~\n"
         "AddTransTrigger BAZ 5 6 ~V()~\n"},
        {"R_T_T foo ~a\\(b\\)~ ~\\1~ R_A_T bar x y REPLACE_ACTION_TEXT_PROCESS baz x ~Wait(1)~",
         "ReplaceTriggerText FOO ~a\\(b\\)~ ~\\1~\nReplaceActionText BAR ~x~ ~y~\n"
         "ReplaceActionText BAZ ~x~ ~Wait(1)~\n"},
    });
}

// In a chain "==" names a new speaker and "=" adds a text for the same one. In the second case ~a~
// and ~b~ carry T1, ~c~ carries T1 and T2 joined by a line feed, and bar's ~d~ starts again with
// none. I_C_T ends by copying the transitions of the state it interjects into, here FOO:3, and may
// have no texts at all. The END target of INTERJECT keeps its spelling (qux), unlike that of CHAIN
// (BAZ).
TEST(DParser, Chains) {
    check_cases({
        {"CHAIN IF WEIGHT #1 ~T()~ THEN foo lab ~a~ == bar ~b~ DO ~Act()~ = IF ~U()~ ~c~ "
         "END baz 3",
         "Chain FOO lab if ~T()~ weight 1\n  0 FOO: ~a~\n  1 BAR do ~Act()~: ~b~\n"
         "  2 BAR if ~U()~: ~c~\n  end -> BAZ:3\n"},
        // Triggers add up within one body only.
        {"CHAIN foo l IF ~T1()~ THEN ~a~ = ~b~ = IF ~T2()~ THEN ~c~ == bar ~d~ EXIT",
         "Chain FOO l\n  0 FOO if ~T1()~: ~a~\n  1 FOO if ~T1()~: ~b~\n"
         "  2 FOO if ~T1()\\nT2()~: ~c~\n  3 BAR: ~d~\n  end -> EXIT\n"},
        {"CHAIN foo l ~a~ EXTERN bar 1", "Chain FOO l\n  0 FOO: ~a~\n  end -> BAR:1\n"},
        {"CHAIN foo l ~a~ COPY_TRANS bar 1",
         "Chain FOO l\n  0 FOO: ~a~\n  end -> COPY_TRANS BAR:1\n"},
        {"CHAIN foo l ~a~ END", "Chain FOO l\n  0 FOO: ~a~\n"},
        // The chain's dialogue is the current unit for the ending.
        {"CHAIN foo l ~a~ END IF ~~ GOTO x + ~~ + ~r~ EXIT",
         "Chain FOO l\n  0 FOO: ~a~\n  end -> FOO:x\n  end reply ~r~ -> EXIT\n"},
        {"INTERJECT foo 3 V == bar ~x~ == baz IF ~C()~ THEN ~y~ END qux 7",
         "Chain FOO 3 var V\n  0 BAR: ~x~\n  1 BAZ if ~C()~: ~y~\n  end -> qux:7\n"},
        {"I_C_T foo 3 V == bar ~x~ END INTERJECT_COPY_TRANS foo 4 W END",
         "Chain FOO 3 var V\n  0 BAR: ~x~\n  end -> COPY_TRANS FOO:3\n"
         "Chain FOO 4 var W\n  end -> COPY_TRANS FOO:4\n"},
    });
}

// APPENDI and CHAIN2 inside a state list become actions of their own, after the file's
// actions, newest first; inside APPENDI, GOTO and CHAIN2 refer to the APPENDI's dialogue.
TEST(DParser, SideActionsFollowTheFileNewestFirst) {
    testing::TempDir dir;
    // The CHAIN2 for baz is complete before the APPENDI around it, so newest first puts it last:
    // LAST, then BAR, then BAZ. Within CHAIN2 "==" switches between its own dialogue and the
    // enclosing one, and "=" stays with the speaker, so the texts 1 to 4 go to baz, BAR, BAR and
    // baz.
    EXPECT_EQ(parsed("BEGIN foo\n"
                     "IF ~~ a SAY ~x~ IF ~~ GOTO b END\n"
                     "APPENDI bar\n"
                     "  IF ~~ c SAY ~y~ IF ~~ GOTO d END\n"
                     "  CHAIN2 baz l ~1~ == ~2~ = ~3~ == ~4~ END qux e\n"
                     "END\n"
                     "IF ~~ b SAY ~z~ IF ~~ GOTO a END\n"
                     "CHAIN2 last m ~5~ == ~6~ END foo a\n"
                     "APPEND second IF ~~ s SAY ~s~ END END\n"),
              "Begin FOO flags 0\n"
              "  a says ~x~\n    -> FOO:b\n"
              "  b says ~z~\n    -> FOO:a\n"
              "AppendStates SECOND\n  s says ~s~\n"
              "Chain2 LAST m\n  last: ~5~\n  FOO: ~6~\n  -> FOO:a\n"
              "AppendStates BAR\n  c says ~y~\n    -> BAR:d\n"
              "Chain2 BAZ l\n  baz: ~1~\n  BAR: ~2~\n  BAR: ~3~\n  baz: ~4~\n  -> QUX:e\n");
    // The side actions went with their file.
    EXPECT_EQ(parsed("APPEND x END"), "AppendStates X\n");
}

// Both parses share one TempDir on purpose, because a new one would start the counts again. The
// first file uses label !chain_1 and elements 0 and 1, so the second begins with !chain_2 and
// element 2.
TEST(DParser, CountersRunOnAcrossFiles) {
    testing::TempDir dir;
    // Run for its effect on the counters; the tree is not compared, though a parse error would
    // still fail the test.
    parsed("BEGIN a IF ~~ s SAY ~1~ = ~2~ END CHAIN a l ~x~ = ~y~ EXIT");
    EXPECT_EQ(parsed("BEGIN b IF ~~ s SAY ~1~ = ~2~ END CHAIN b l ~x~ EXIT"),
              "Begin B flags 0\n  s says ~1~\n    -> B:!chain_2\n  !chain_2 says ~2~\n"
              "Chain B l\n  2 B: ~x~\n  end -> EXIT\n");
    // The public function draws from the same counter as a SAY with several texts, so the next
    // free number is 3.
    EXPECT_EQ(fresh_chain_label(), "!chain_3");
}

// ---- Errors ---------------------------------------------------------------------------------

// A syntax error is one report at the token being looked at, and ends the parse.
TEST(DParser, ErrorsAreReportedAtTheirToken) {
    const Case cases[] = {
        {"APPEND foo IF ~~ a SAY ~x~ IF ~~ EXIT",
         "line 1 column 37-36\nNear Text: \n\tsyntax error"},
        {"BEGIN foo bar", "line 1 column 10-12\nNear Text: bar\n\tNot An Integer"},
        {"BEGIN foo IF ~~ a SAY ~x~ IF ~~ THEN FLAGS x EXIT END",
         "line 1 column 43-43\nNear Text: x\n\tNot An Integer"},
        {"BEGIN foo IF ~~ a SAY ~x~ IF ~~ GOTO END",
         "line 1 column 37-39\nNear Text: END\n\tsyntax error"},
        {"BEGIN foo IF ~~ a SAY ~x~ IF ~~ GOTO b END\nbar",
         "line 2 column 1-3\nNear Text: bar\n\tsyntax error"},
        {"CHAIN foo l ~x~ GOTO a", "line 1 column 16-19\nNear Text: GOTO\n\tsyntax error"},
        // INTERJECT has no body of its own, and CHAIN2 lives only in state lists.
        {"INTERJECT foo 1 V ~x~ END a b", "line 1 column 18-20\nNear Text: ~x~\n\tsyntax error"},
        {"CHAIN2 a b ~x~ END c d", "line 1 column 0-5\nNear Text: CHAIN2\n\tsyntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        testing::TempDir dir;
        std::string screen;
        EXPECT_THROW(parse_d_text(c.source, &screen), ParseFailure);
        // The whole screen is compared, so a second report for the same error would fail the test.
        EXPECT_EQ(screen, "\n[test.d] PARSE ERROR at " + std::string(c.tree) + "\n");
    }
}

// The spellings that only D has are keywords as bare words: they end label lists and texts. Quoted,
// they are words like any other; SAFE and IF_FILE_EXISTS are words everywhere but in their places.
TEST(DParser, DOnlyKeywordsEndListsAndTextsButNotQuotedWords) {
    // CHAIN ends the label list after "2", and BRANCH ends the text list after ~x~; the trigger of
    // the branch then goes to the element inside it. In quotes, BRANCH serves as a state label.
    // SAFE and IF_FILE_EXISTS appear as a goto target, a speaker and a dialogue name.
    check_cases({
        {"ADD_STATE_TRIGGER foo 1 ~T~ 2 CHAIN foo l ~x~ BRANCH ~T~ BEGIN == bar ~y~ END EXIT",
         "AddStateTrigger FOO 1 2 ~T~\nChain FOO l\n  0 FOO: ~x~\n  1 BAR if ~T~: ~y~\n"
         "  end -> EXIT\n"},
        {"APPEND foo IF ~~ THEN BEGIN ~BRANCH~ SAY ~x~ IF ~~ THEN GOTO SAFE END END",
         "AppendStates FOO\n  BRANCH says ~x~\n    -> FOO:SAFE\n"},
        {"INTERJECT IF_FILE_EXISTS 1 V == SAFE ~x~ END SAFE 2",
         "Chain IF_FILE_EXISTS 1 var V\n  0 SAFE: ~x~\n  end -> SAFE:2\n"},
    });
    testing::TempDir dir;
    std::string screen;
    std::vector<DAction> actions = parse_d_text(
        "ALTER_TRANS foo BEGIN 1 a END BEGIN 0 END BEGIN REPLY ~@7~ \"FLAGS\" ~3~ END "
        "I_C_T4 SAFE IF_FILE_EXISTS bar 2 W END",
        &screen);
    // Fatal, unlike the EXPECT checks, because the lines below index into the list.
    ASSERT_EQ(actions.size(), 2u);
    const AlterTrans& alter = std::get<AlterTrans>(actions[0]);
    // The first block holds state labels, kept as text even when numeric, and the second holds
    // transition numbers, kept as integers.
    EXPECT_EQ(alter.selection, (TransSelection{{"1", "a"}, {0}}));
    ASSERT_EQ(alter.changes.size(), 2u);
    // Quoting does not hide the special meaning of a value: ~@7~ is still a translation reference,
    // the quoted key "FLAGS" is recognised, and ~3~ becomes the number 3.
    EXPECT_EQ(alter.changes[0].string, StringSource(TraRef{7}));
    EXPECT_EQ(alter.changes[1].flags, 3);
    const ChainSpec& ict = std::get<Chain>(actions[1]).chain_spec;
    // The digit at the end of I_C_T4 becomes the guard mode, and the two words after it are taken
    // as options rather than as the dialogue name, which is bar.
    EXPECT_EQ(ict.guard_mode, 4);
    EXPECT_TRUE(ict.safe && ict.if_file_exists && ict.copy_trans);
    EXPECT_EQ(ict.dialogue, "BAR");

    EXPECT_THROW(parse_d_text("ALTER_TRANS foo BEGIN 1 END BEGIN END BEGIN COLOR ~x~ END", &screen),
                 ParseFailure);
    EXPECT_NE(screen.find("unknown ALTER_TRANS key [COLOR]"), std::string::npos) << screen;
}

// In the IF form a second journal is reported, and the transition keeps the later one.
TEST(DParser, ASecondJournalIsReportedAndParsingGoesOn) {
    testing::TempDir dir;
    std::string screen;
    // Calls parse_d_text rather than parsed, since parsed would treat the report on the screen as
    // a failure. The APPEND after the faulty state shows that the parser carries on with later
    // actions.
    std::vector<DAction> actions = parse_d_text(
        "BEGIN foo IF ~~ a SAY ~x~\n  IF ~~ JOURNAL ~a~ SOLVED_JOURNAL ~b~ EXIT\nEND\n"
        "APPEND bar END",
        &screen);
    EXPECT_EQ(describe(actions),
              "Begin FOO flags 0\n  a says ~x~\n    solved ~b~ -> EXIT\nAppendStates BAR\n");
    EXPECT_EQ(screen,
              "\n[test.d] PARSE ERROR at line 2 column 21-34\nNear Text: SOLVED_JOURNAL\n"
              "\tYou may only have one JOURNAL per transition.  Recovering.\n");
}

// Nesting that no dialogue needs is refused before it can exhaust the stack.
TEST(DParser, DeeplyNestedAppendiIsRefused) {
    testing::TempDir dir;
    std::string source = "APPEND foo ";
    for (int i = 0; i < 100000; ++i) source += "APPENDI foo ";
    std::string screen;
    EXPECT_THROW(parse_d_text(source, &screen), ParseFailure);
    // The input is also incomplete, so a ParseFailure alone would prove little. The message shows
    // that the depth limit stopped the parse and not a missing END.
    EXPECT_NE(screen.find("\tAPPENDI nested too deeply\n"), std::string::npos);
}

TEST(DParser, FilesAreReadAndTheirFailuresReported) {
    testing::TempDir dir;
    // Covers Windows line ends both between tokens and inside a text. The text must come out with
    // a bare line feed, because the rendering would keep a carriage return and no longer match.
    dir.write("good.d", "// dialogue\r\nBEGIN ~foo~\r\nIF ~~ a SAY ~x\r\ny~ END\r\n");
    dir.write("bad.d", "BEGIN foo\nIF ~~ a SAY ~x~ IF ~~ GOTO b\n");
    dir.write("forced.d", "BEGIN foo IF ~~ a SAY !5 ~x~ END");
    std::string screen;
    std::vector<DAction> actions =
        d_testing::capturing(&screen, [] { return parse_d_file("good.d"); });
    EXPECT_EQ(describe(actions), "Begin FOO flags 0\n  a says ~x\\ny~\n");
    EXPECT_EQ(screen, "[good.d] parsed\n");

    // The exception is caught inside the lambda, so the capture ends normally, and its output
    // replaces what screen held before. Reading from a file adds two further reports to the one
    // that parse_d_text produces: an ERROR at the same position and a final line naming the file.
    d_testing::capturing(&screen, [] { EXPECT_THROW(parse_d_file("bad.d"), ParseFailure); });
    EXPECT_EQ(screen,
              "\n[bad.d] PARSE ERROR at line 3 column 1-0\nNear Text: \n\tsyntax error\n"
              "\n[bad.d]  ERROR at line 3 column 1-0\nNear Text: \n\tsyntax error\n"
              "ERROR: parsing [bad.d]: syntax error\n");
    // A forced string needs a game.
    d_testing::capturing(&screen, [] { EXPECT_THROW(parse_d_file("forced.d"), Failure); });
    EXPECT_NE(screen.find("ERROR: parsing [forced.d]: cannot set strings at this point: no game "
                          "loaded\n"),
              std::string::npos)
        << screen;
    // Both failed parses must have removed their context again; one left behind would still be on
    // the stack for the next parse.
    EXPECT_TRUE(parse_context_state().stack.empty());
}

// ---- Script texts ---------------------------------------------------------------------------

const char* const kScriptedDialogue =
    "BEGIN foo\n"
    "IF WEIGHT #1 ~see(player1)  True()~ THEN BEGIN a SAY ~x~\n"
    "  IF ~Global(\"v\",\"GLOBAL\",0)~ THEN\n"
    "    DO \"DisplayString(Myself,~String 2~) Wait(3)\" EXIT\n"
    "  + ~~ + ~r~ DO \"DisplayString(Myself,~Brand new~)\" EXIT\n"
    "END\n"
    "CHAIN IF ~True()~ THEN foo c IF ~True()~ THEN ~c~ DO ~Wait(1)~ = IF ~See(Myself)~ ~d~ EXIT\n"
    "A_S_T foo a ~OR(2) True() True()~\n"
    "REPLACE_ACTION_TEXT_PROCESS foo ~x~ ~Wait( 2 )~\n"
    "REPLACE_ACTION_TEXT foo ~x~ ~Wait( 2 )~\n";

// Gives these tests a suite name of their own. Each one gets a new directory, game and log from
// LoadedGame, so strings added by one do not shift the numbers in another.
class DScriptTexts : public d_testing::LoadedGame {};

// Triggers and actions are stored as the script printer writes them, texts inside them as
// strrefs; the replacement of REPLACE_ACTION_TEXT is kept as written.
TEST_F(DScriptTexts, AreStoredInPrintedForm) {
    std::string screen;
    // Printing corrects the spelling from the IDS files, so see(player1) becomes See(Player1), and
    // puts each call on a line of its own. ~String 2~ is in the talk table and becomes 2, while
    // ~Brand new~ gets the next free number, 5. In the chain the inherited trigger already ends in
    // a line feed and joining adds another, hence the blank line between True() and See(Myself).
    std::vector<DAction> actions = parse_d_text(kScriptedDialogue, &screen);
    EXPECT_EQ(screen, "");
    EXPECT_EQ(describe(actions),
              "Begin FOO flags 0\n"
              "  a if ~See(Player1)\\nTrue()\\n~ weight 1 says ~x~\n"
              "    if ~Global(\"v\",\"GLOBAL\",0)\\n~ "
              "do ~DisplayString(Myself,2)\\nWait(3)\\n~ -> EXIT\n"
              "    reply ~r~ do ~DisplayString(Myself,5)\\n~ -> EXIT\n"
              "Chain FOO c if ~True()\\n~\n"
              "  0 FOO if ~True()\\n~ do ~Wait(1)\\n~: ~c~\n"
              "  1 FOO if ~True()\\n\\nSee(Myself)\\n~: ~d~\n"
              "  end -> EXIT\n"
              "AddStateTrigger FOO a ~OR(2)\\nTrue()\\nTrue()\\n~\n"
              "ReplaceActionText FOO ~x~ ~Wait(2)\\n~\n"
              "ReplaceActionText FOO ~x~ ~Wait( 2 )~\n");
    // Only the new text is waiting to be added; the one found in the talk table is reused and must
    // not be queued.
    const auto& queue = resources::strings_to_add().queue;
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].text, "Brand new");
    // Reading the warnings closes the log, so this has to come after the parse.
    EXPECT_EQ(log_warnings(), "");
}

// A text the script compiler rejects stays as written; the warning points into the D file.
TEST_F(DScriptTexts, AnUnreadableTextIsKeptWithAWarning) {
    std::string screen;
    std::vector<DAction> actions =
        parse_d_text("BEGIN foo IF ~~ a SAY ~x~\n  IF ~True() Nope()~ EXIT END", &screen);
    EXPECT_EQ(describe(actions),
              "Begin FOO flags 0\n  a says ~x~\n    if ~True() Nope()~ -> EXIT\n");
    EXPECT_EQ(screen,
              "\n[trigger list near line 2, column 21 of test.d] PARSE WARNING at line 2 column "
              "18-18\nNear Text: )\n\t[Nope] not found in TRIGGER.IDS\n");
    EXPECT_EQ(log_warnings(),
              "WARNING: cannot verify trigger ~True() Nope()~: [Nope] not found in TRIGGER.IDS\n");
}

// Without a game every text is kept as written, with one log line each and nothing on screen.
TEST_F(DScriptTexts, WithoutAGameAreKeptAsWritten) {
    // Clears the pointer after SetUp has opened the log, so the warnings can still be read back.
    // SetUp sets it again for the next test.
    resources::game_settings().loaded = nullptr;
    std::string screen;
    std::vector<DAction> actions = parse_d_text(
        "BEGIN foo IF ~True()~ a SAY ~x~ IF ~See(Myself)~ DO ~Wait(1)~ EXIT END", &screen);
    EXPECT_EQ(screen, "");
    EXPECT_EQ(describe(actions),
              "Begin FOO flags 0\n  a if ~True()~ says ~x~\n"
              "    if ~See(Myself)~ do ~Wait(1)~ -> EXIT\n");
    // The lines follow the order of the texts in the source: the state's trigger, then the
    // transition's trigger and its action.
    EXPECT_EQ(log_warnings(),
              "WARNING: cannot verify trigger ~True()~: no game loaded\n"
              "WARNING: cannot verify trigger ~See(Myself)~: no game loaded\n"
              "WARNING: cannot verify action ~Wait(1)~: no game loaded\n");
}

}  // namespace
}  // namespace mirel::dialogue
