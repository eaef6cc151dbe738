// Dialogues printed as D source, against a small loaded game with IDS files (for the actions
// re-printed into TRA files) and male and female talk tables.
#include "dialogue/dlg_decompile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/failure.h"
#include "base/files.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::dialogue {
namespace {

using namespace mirel::testing;
using resources::game_settings;
using resources::GameContext;
using scripts::baf_testing::capturing;

// Strrefs 1, 2 and 5 all read Hello: 2 with a sound, 5 with another female text.
TlkFile male_table() {
    TlkFile t;
    for (const char* text : {"Zero", "Hello", "Hello", "Bye", "Done", "Hello"})
        t.entries.push_back({0, "", 0, 0, text});
    // The sound is the one thing that separates entry 2 from entry 1: it prints as ~Hello~
    // [HELLO1], while entry 1 prints as plain ~Hello~.
    t.entries[2].sound = "HELLO1";
    return t;
}
TlkFile female_table() {
    // Starting from a copy of the male table keeps both tables the same length and makes 3 and 5
    // the only entries that differ. The expected texts show a female string only where it differs,
    // so entry 3 gives ~Bye~ ~Bye, love~ and entry 4 just ~Done~.
    TlkFile f = male_table();
    f.entries[3].text = "Bye, love";
    f.entries[5].text = "Hi there";
    return f;
}

std::string without_cr(const std::string& text) {
    std::string out;
    // A CR is dropped only when an LF follows it, so "a\r\nb\rc" becomes "a\nb\rc". The i + 1
    // check keeps a CR at the very end of the text and stops the look-ahead from running past it.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

DlgTransitionBytes exit_with(uint32_t flags = 0, int32_t reply = 0, int32_t journal = 0) {
    // The zeros after the journal are the trigger and action indexes. They and the strrefs count
    // only when their flag is set, so exit_with() prints as a bare EXIT although its reply field
    // holds strref 0.
    return {kDlgExit | flags, reply, journal, 0, 0, "", 0};
}
DlgTransitionBytes go_to(const std::string& dialogue, int32_t state, uint32_t flags = 0,
                         int32_t reply = 0, int32_t journal = 0) {
    // Without kDlgExit the last two fields are the target. It prints as GOTO when the dialogue is
    // the one being written and as EXTERN with the name otherwise.
    return {flags, reply, journal, 0, 0, dialogue, state};
}

class DlgDecompileTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Optional because the game cannot be loaded before SetUp has written its files.
    // game_settings().loaded points at the object held here.
    std::optional<GameContext> game;

    void SetUp() override {
        // The IDS files go into an archive of the game because re-printing an action looks its
        // name up there; an unknown name is reported as missing from ACTION.IDS.
        std::vector<GameResource> ids;
        for (const auto& [name, text] : scripts::baf_testing::FakeGame{}.ids)
            ids.push_back({name, "IDS", text});
        write_game(dir, {GameArchive{"data\\Scripts.bif", ids}});
        dir.write("dialog.tlk", tlk_file_bytes(male_table()));
        dir.write("dialogf.tlk", tlk_file_bytes(female_table()));
        // Opening an output file does not create its directory, so out must exist before the first
        // emit. The relative path works with dir.read because the tests run inside the temporary
        // directory.
        std::filesystem::create_directories("out");
        game_settings().candidate_dirs = {"."};
        std::string ignored;
        // The game is loaded after the archive and both talk tables are written, since it is from
        // these files that it gets its entries. What loading prints is captured and dropped.
        capturing(&ignored, [&] { game.emplace(resources::load_game()); });
        game_settings().loaded = &*game;
    }

    DlgFile load(const std::string& name, const DlgBytes& bytes) {
        std::string ignored;
        // Besides returning the dialogue, unmarshal_dlg records its transitions in the global from
        // index while from_comments is on. The order of load calls therefore decides what later
        // "// from:" comments list and in which order.
        return capturing(&ignored, [&] { return unmarshal_dlg(name, build_dlg(bytes)); });
    }

    // Emits into out/NAME.D (and out/NAME.TRA when tra is given); returns the D text with LF
    // line ends and leaves what was printed on standard output in *printed.
    std::string emit(const DlgFile& dialogue, std::string* tra = nullptr,
                     std::string* printed = nullptr, bool with_female = true) {
        // The loader has put the name in upper case, so a dialogue loaded as "foo" is written to
        // out/FOO.D.
        std::string d_name = "out/" + dialogue.name + ".D";
        std::string tra_name = "out/" + dialogue.name + ".TRA";
        std::string out;
        // Both channels are local to this lambda, so they are closed when it ends, by return or by
        // exception, before the files are read back below.
        auto run = [&] {
            Channel d = open_without_backup(d_name, false);
            std::optional<Channel> t;
            // With a translation channel, strings appear as @n in the D text and their contents go
            // to the TRA file. With a null pointer they stay in the D text as #n or as ~text~.
            if (tra) t = open_without_backup(tra_name, false);
            emit_d(dialogue, d_name, game->tlk.main_entries,
                   with_female ? game->tlk.female_entries : std::nullopt, d, t ? &*t : nullptr,
                   std::nullopt, reprint_actions_of(*game));
        };
        try {
            // This relies on capturing filling out even when run throws; the catch block hands
            // that text on so that a test can check the error lines.
            capturing(&out, run);
        } catch (...) {
            if (printed) *printed = out;
            // The exception goes on to the test, which checks its message. *tra is left unset on
            // this path, but the D file can still be read.
            throw;
        }
        if (printed) *printed = out;
        if (tra) *tra = without_cr(dir.read(tra_name));
        return without_cr(dir.read(d_name));
    }
};

TEST_F(DlgDecompileTest, PrintsStatesTransitionsTargetsAndFromComments) {
    DlgBytes bar;
    // BAR is loaded first so that its transition is already in the index when FOO is printed.
    // Sources are listed newest first, which puts FOO's own 0.0 ahead of BAR:0.0 in the comment on
    // state 1.
    bar.states.push_back({0, -1, {go_to("FOO", 1)}});
    load("bar", bar);

    DlgBytes foo;
    foo.state_triggers = {"True()\r\nSee(Player1)"};
    foo.transition_triggers = {"Global(\"x\",\"GLOBAL\",1)"};
    foo.actions = {"SetGlobal(\"x\",\"GLOBAL\",2)\r\n"};
    // State 0 says strref 1 and uses trigger 0. Its three transitions cover the three kinds of
    // target and of journal: GOTO with JOURNAL, EXTERN with SOLVED_JOURNAL, EXIT with
    // UNSOLVED_JOURNAL. Bit 32 has no keyword of its own and comes out as FLAGS 32.
    foo.states.push_back(
        {1,
         0,
         {{kDlgReply | kDlgTrigger | kDlgAction | kDlgJournal | 32, 3, 4, 0, 0, "FOO", 1},
          go_to("BAR", 0, kDlgReply | kDlgJournal | kDlgSolved, 2, 4),
          exit_with(kDlgJournal | kDlgUnsolved, 0, 4)}});
    // This transition back to state 0 is what produces "from: 1.0" there. A source in the dialogue
    // being printed is shown without its name.
    foo.states.push_back({3, -1, {go_to("FOO", 0)}});
    DlgFile dialogue = load("foo", foo);

    std::string printed;
    EXPECT_EQ(emit(dialogue, nullptr, &printed),
              "BEGIN ~FOO~\n"
              "\nIF ~True()\nSee(Player1)~ THEN BEGIN 0 // from: 1.0\n"
              "  SAY #1 /* ~Hello~ */\n"
              "  IF ~Global(\"x\",\"GLOBAL\",1)~ THEN REPLY #3 /* ~Bye~ ~Bye, love~ */ DO "
              "~SetGlobal(\"x\",\"GLOBAL\",2)\n~ JOURNAL #4 /* ~Done~ */ FLAGS 32 GOTO 1\n"
              "  IF ~~ THEN REPLY #2 /* ~Hello~ [HELLO1] */ SOLVED_JOURNAL #4 /* ~Done~ */ "
              "EXTERN ~BAR~ 0\n"
              "  IF ~~ THEN UNSOLVED_JOURNAL #4 /* ~Done~ */ EXIT\n"
              "END\n"
              "\nIF ~~ THEN BEGIN 1 // from: 0.0 BAR:0.0\n"
              "  SAY #3 /* ~Bye~ ~Bye, love~ */\n"
              "  IF ~~ THEN GOTO 0\n"
              "END\n");
    EXPECT_EQ(printed, "[out/FOO.D] created from [FOO.DLG]\n");
    // Text mode: every line end reaches the file as CR LF.
    EXPECT_TRUE(dir.read("out/FOO.D").starts_with("BEGIN ~FOO~\r\n\r\nIF ~True()\r\nSee"));
}

TEST_F(DlgDecompileTest, ShowsStringsByTheCommentAndTextSettings) {
    DlgBytes one;
    // Strref 1 is plain, 2 has a sound and 3 has another female text, so one state shows each form
    // of string in all the setting combinations below.
    one.states.push_back({1, -1, {exit_with(kDlgReply | kDlgJournal, 2, 3)}});
    DlgFile dialogue = load("one", one);
    // The text setting swaps the two halves: off gives #1 with the string as comment, on gives the
    // string with #1 as comment. Turning comments off removes the commented half.
    struct Case {
        bool comments, text, female;
        std::string say, transition;
    } cases[] = {
        {true, false, true, "#1 /* ~Hello~ */",
         "REPLY #2 /* ~Hello~ [HELLO1] */ JOURNAL #3 /* ~Bye~ ~Bye, love~ */"},
        {true, true, true, "~Hello~ /* #1 */",
         "REPLY ~Hello~ [HELLO1] /* #2 */ JOURNAL ~Bye~ ~Bye, love~ /* #3 */"},
        {false, false, true, "#1", "REPLY #2 JOURNAL #3"},
        {false, true, true, "~Hello~", "REPLY ~Hello~ [HELLO1] JOURNAL ~Bye~ ~Bye, love~"},
        {true, false, false, "#1 /* ~Hello~ */",
         "REPLY #2 /* ~Hello~ [HELLO1] */ JOURNAL #3 /* ~Bye~ */"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(format("comments %d text %d female %d", c.comments, c.text, c.female));
        dlg_decompile_state().comments = c.comments;
        dlg_decompile_state().text = c.text;
        // Nothing leads to this state, yet the "// from:" mark is still printed with an empty
        // list. Turning comments off removes it even though from_comments stays on.
        std::string from = c.comments ? " // from:" : "";
        EXPECT_EQ(emit(dialogue, nullptr, nullptr, c.female),
                  "BEGIN ~ONE~\n\nIF ~~ THEN BEGIN 0" + from + "\n  SAY " + c.say +
                      "\n  IF ~~ THEN " + c.transition + " EXIT\nEND\n");
    }
}

TEST_F(DlgDecompileTest, WithoutFromCommentsNoneArePrintedOrRecorded) {
    // This has to come before load, because sources are recorded while the file is read. The state
    // leads to itself, so otherwise the comment would read "from: 0.0".
    dlg_format_state().from_comments = false;
    DlgBytes loop;
    loop.states.push_back({0, -1, {go_to("LOOP", 0)}});
    DlgFile dialogue = load("loop", loop);
    EXPECT_TRUE(dlg_format_state().from_index.empty());
    EXPECT_EQ(emit(dialogue),
              "BEGIN ~LOOP~\n\nIF ~~ THEN BEGIN 0\n  SAY #0 /* ~Zero~ */\n  IF ~~ THEN GOTO 0\n"
              "END\n");
}

TEST_F(DlgDecompileTest, PrintsWeightsOnlyWhenTheTriggerOrderDiffersFromTheStateOrder) {
    dlg_format_state().from_comments = false;
    const std::string banner =
        "//////////////////////////////////////////////////\n"
        "// WARNING: this file contains non-trivial WEIGHTs\n"
        "//////////////////////////////////////////////////\n";
    // The state-trigger index of each state becomes its weight; -1 is a state without trigger.
    struct Case {
        // Element i is the trigger index of state i. In {1, 3, -1, 0, 2}, state 1 has weight 3,
        // and the later states 3 and 4 have the lower weights 0 and 2, hence "3 4". State 0 has
        // weight 1 and lists just state 3. State 2 has no trigger and so no WEIGHT.
        std::vector<int32_t> triggers;
        // With comments off, the banner and the lists of states disappear but WEIGHT stays,
        // because it is part of the D source and not an annotation.
        bool comments;
        std::string expected;
    } cases[] = {
        {{0, 1, 2},
         true,
         "BEGIN ~W~\n\nIF ~T0()~ THEN BEGIN 0\n  SAY #0 /* ~Zero~ */\nEND\n"
         "\nIF ~T1()~ THEN BEGIN 1\n  SAY #0 /* ~Zero~ */\nEND\n"
         "\nIF ~T2()~ THEN BEGIN 2\n  SAY #0 /* ~Zero~ */\nEND\n"},
        // Only later states are listed: state 0's lower weight does not show at state 1.
        {{1, 3, -1, 0, 2},
         true,
         "BEGIN ~W~\n" + banner +
             "\nIF WEIGHT #1 /* Triggers after states #: 3 even though they appear after this "
             "state */\n~T1()~ THEN BEGIN 0\n  SAY #0 /* ~Zero~ */\nEND\n"
             "\nIF WEIGHT #3 /* Triggers after states #: 3 4 even though they appear after this "
             "state */\n~T3()~ THEN BEGIN 1\n  SAY #0 /* ~Zero~ */\nEND\n"
             "\nIF ~~ THEN BEGIN 2\n  SAY #0 /* ~Zero~ */\nEND\n"
             "\nIF WEIGHT #0 ~T0()~ THEN BEGIN 3\n  SAY #0 /* ~Zero~ */\nEND\n"
             "\nIF WEIGHT #2 ~T2()~ THEN BEGIN 4\n  SAY #0 /* ~Zero~ */\nEND\n"},
        {{2, 0},
         false,
         "BEGIN ~W~\n\nIF WEIGHT #2 ~T2()~ THEN BEGIN 0\n  SAY #0\nEND\n"
         "\nIF WEIGHT #0 ~T0()~ THEN BEGIN 1\n  SAY #0\nEND\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        DlgBytes w;
        w.state_triggers = {"T0()", "T1()", "T2()", "T3()"};
        // These states have no transitions, so each body is a single SAY line and the cases differ
        // in their triggers and weights alone.
        for (int32_t t : c.triggers) w.states.push_back({0, t, {}});
        dlg_decompile_state().comments = c.comments;
        EXPECT_EQ(emit(load("w", w)), c.expected);
    }
}

TEST_F(DlgDecompileTest, BeginLineShowsFlagsAndAnEmptyDialogueHasNothingElse) {
    struct Case {
        uint32_t flags;
        bool comments;
        // The TRA file is created even when there are no strings to put in it. It then holds just
        // its title line, or nothing at all when comments are off.
        std::string d, tra;
    } cases[] = {
        {0, true, "BEGIN ~E~\n", "// E translation file\n"},
        {3, true, "BEGIN ~E~ 3 // non-zero flags may indicate non-pausing dialogue\n",
         "// E translation file\n"},
        {3, false, "BEGIN ~E~ 3\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        DlgBytes e;
        e.flags = c.flags;
        dlg_decompile_state().comments = c.comments;
        std::string tra;
        EXPECT_EQ(emit(load("e", e), &tra), c.d);
        EXPECT_EQ(tra, c.tra);
    }
}

TEST_F(DlgDecompileTest, MovesStringsIntoTraFilesNumberedAcrossDialogues) {
    DlgBytes first;
    // Strref 4 inside DisplayString has to move to the TRA file as well, which needs the action
    // parsed and printed again. Nope() does not parse and so tests the fallback of keeping the
    // original text.
    first.actions = {"DisplayString(Myself,4)\r\nSetGlobal(\"x\",\"GLOBAL\",1)", "Nope()"};
    // Numbers are given in printing order. The say, strref 5, becomes @1; the first reply, strref
    // 1, has the same male text and reuses @1; strref 4 in the action becomes @2; the last reply,
    // strref 3, becomes @3.
    first.states.push_back({5,
                            -1,
                            {{kDlgExit | kDlgReply | kDlgAction, 1, 0, 0, 0, "", 0},
                             {kDlgExit | kDlgReply | kDlgAction, 3, 0, 0, 1, "", 0}}});
    dlg_format_state().from_comments = false;
    std::string tra, printed;
    EXPECT_EQ(emit(load("first", first), &tra, &printed),
              "BEGIN ~FIRST~\n\nIF ~~ THEN BEGIN 0\n"
              "  SAY @1 /* ~Hello~ #5 */\n"
              "  IF ~~ THEN REPLY @1 /* ~Hello~ #1 */ DO ~DisplayString(Myself,@2)\n"
              "SetGlobal(\"x\",\"GLOBAL\",1)\n~ EXIT\n"
              "  IF ~~ THEN REPLY @3 /* ~Bye~ #3 */ DO ~Nope()~ EXIT\n"
              "END\n");
    // The same male text is one entry, shown with the female text of its first use.
    EXPECT_EQ(tra,
              "// FIRST translation file\n"
              "@1   = ~Hello~ ~Hi there~\n"
              "@2   = ~Done~\n"
              "@3   = ~Bye~ ~Bye, love~\n");
    // The action the script parser rejects is reported under the printing context and kept.
    EXPECT_NE(printed.find("\n[printing DLG] PARSE ERROR at line 1 column 5-5\nNear Text: )\n"
                           "\t[Nope] not found in ACTION.IDS\n[out/FIRST.D] created"),
              std::string::npos)
        << printed;

    // The numbering and the known strings carry over from the first dialogue. Bye is still @3 and
    // is not written again; Zero is new, becomes @4 and is the one entry in this TRA file.
    DlgBytes second;
    second.states.push_back({3, -1, {exit_with(kDlgReply, 0)}});
    dlg_decompile_state().comments = false;
    dlg_decompile_state().transref = true;
    EXPECT_EQ(emit(load("second", second), &tra),
              "BEGIN ~SECOND~\n\nIF ~~ THEN BEGIN 0\n  SAY @3\n  IF ~~ THEN REPLY @4 EXIT\nEND\n");
    EXPECT_EQ(tra, "@4   = #0 /* ~Zero~ */\n");
}

TEST_F(DlgDecompileTest, AFailureNamesItsStateAndTransitionAndKeepsWhatWasFlushed) {
    DlgBytes base;
    base.states.push_back({1, -1, {exit_with(), exit_with()}});
    DlgFile loaded = load("bad", base);
    struct Case {
        // Puts one value into a loaded dialogue that the loader did not produce and the emitter
        // refuses. The expected D text shows how far output got: a failing transition leaves no
        // trace, not even its "IF ~~ THEN", while a finished one before it is kept. Errors are
        // reported from the inside out, the transition first and then its state.
        std::function<void(DlgFile&)> damage;
        std::string message, printed, d;
    } cases[] = {
        {[](DlgFile& d) { d.states[0].say = Literal{single_local_string("x")}; }, "emit_d:ts: lse",
         "ERROR: problem emitting state 0: emit_d:ts: lse\n",
         "BEGIN ~BAD~\n\nIF ~~ THEN BEGIN 0 // from:"},
        {[](DlgFile& d) { d.states[0].transitions[1].reply = TraRef{7}; }, "emit_d:ts: ts",
         "ERROR: problem emitting trans 1: emit_d:ts: ts\n"
         "ERROR: problem emitting state 0: emit_d:ts: ts\n",
         "BEGIN ~BAD~\n\nIF ~~ THEN BEGIN 0 // from:\n  SAY #1 /* ~Hello~ */\n"
         "  IF ~~ THEN EXIT\n"},
        {[](DlgFile& d) {
             // A target given by label has to be turned into a state number before printing; the
             // emitter does not look it up itself.
             d.states[0].transitions[0].next = LabelRef{"BAD", "x"};
         },
         "emit_d : symbolic next",
         "ERROR: problem emitting trans 0: emit_d : symbolic next\n"
         "ERROR: problem emitting state 0: emit_d : symbolic next\n",
         "BEGIN ~BAD~\n\nIF ~~ THEN BEGIN 0 // from:\n  SAY #1 /* ~Hello~ */\n"},
        {[](DlgFile& d) {
             d.states[0].transitions[0].next = CopyTrans{"BAD", "x"};
         },
         "emit_d : unresolved COPY_TRANS",
         "ERROR: problem emitting trans 0: emit_d : unresolved COPY_TRANS\n"
         "ERROR: problem emitting state 0: emit_d : unresolved COPY_TRANS\n",
         "BEGIN ~BAD~\n\nIF ~~ THEN BEGIN 0 // from:\n  SAY #1 /* ~Hello~ */\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case damages its own copy, so one change cannot leak into the next.
        DlgFile dialogue = loaded;
        c.damage(dialogue);
        std::string printed;
        try {
            emit(dialogue, nullptr, &printed);
            // Reached only when emit did not throw; without it, a damaged dialogue that printed
            // without error would pass this step.
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(without_cr(dir.read("out/BAD.D")), c.d);
    }
}

TEST_F(DlgDecompileTest, ChangedStatesBecomeAReplaceBlock) {
    DlgBytes base;
    base.states.push_back({1, -1, {exit_with()}});
    base.states.push_back({3, -1, {exit_with()}});
    // Turned off before load so that the BEGIN lines in the expected text carry no "// from:"
    // comment.
    dlg_format_state().from_comments = false;
    DlgFile old_dialogue = load("c", base);
    DlgFile new_dialogue = old_dialogue;
    // Adding a reply to state 1 makes it differ from the old dialogue, while state 0 stays equal
    // and must not show up in the REPLACE block.
    new_dialogue.states[1].transitions[0].reply = TlkIndex{4};

    auto replace_text = [&](const DlgFile& to) {
        std::string ignored;
        {
            // The inner block closes the channel before the file is read. Opening also empties the
            // file, so nothing from an earlier call is left in it.
            Channel out = open_without_backup("out/replace.d", false);
            capturing(&ignored, [&] {
                emit_changed_states(out, old_dialogue, to, game->tlk.main_entries,
                                    game->tlk.female_entries, reprint_actions_of(*game));
            });
        }
        return without_cr(dir.read("out/replace.d"));
    };
    EXPECT_EQ(replace_text(new_dialogue),
              "REPLACE ~C~\n\n\nIF ~~ THEN BEGIN 1\n  SAY #3 /* ~Bye~ ~Bye, love~ */\n"
              "  IF ~~ THEN REPLY #4 /* ~Done~ */ EXIT\nEND\n\nEND\n");

    // States are compared by position, so the two dialogues need the same number of them. Here it
    // is two against one.
    new_dialogue.states.pop_back();
    EXPECT_THROW(
        {
            try {
                replace_text(new_dialogue);
            } catch (const Failure& f) {
                // The message is checked here and the exception thrown again, because EXPECT_THROW
                // looks at the type alone.
                EXPECT_EQ(std::string(f.what()), "different number of states");
                throw;
            }
        },
        Failure);
    // The text of the earlier successful call is gone and nothing replaced it, so the count is
    // checked before REPLACE is written.
    EXPECT_EQ(dir.read("out/replace.d"), "");
}

// A name is left as it is when it starts with ./ or ../, with a slash, or with a drive letter, in
// either slash style. Other names go under the output directory with their own backslashes kept. A
// leading dot alone is not enough: .x.d becomes out/.x.d.
TEST(DFileName, PlacesRelativeNamesUnderTheOutputDirectory) {
    struct Case {
        // Without a value the file is named after the dialogue, FOO.D.
        std::optional<std::string> dout;
        std::string expected;
    } cases[] = {
        {std::nullopt, "out/FOO.D"},  {"x.d", "out/x.d"},     {"sub/x.d", "out/sub/x.d"},
        {"sub\\x.d", "out/sub\\x.d"}, {"./x.d", "./x.d"},     {".\\x.d", ".\\x.d"},
        {"../x.d", "../x.d"},         {"..\\x.d", "..\\x.d"}, {"/abs/x.d", "/abs/x.d"},
        {"\\abs\\x.d", "\\abs\\x.d"}, {"C:\\x.d", "C:\\x.d"}, {".x.d", "out/.x.d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(d_file_name(c.dout, "out", "FOO"), c.expected);
    }
}

class DecompileDialoguesTest : public DlgDecompileTest {
  protected:
    // A and B lead to each other; B only once A's file is loaded too.
    void SetUp() override {
        DlgDecompileTest::SetUp();
        DlgBytes a, b;
        a.states.push_back({1, -1, {go_to("B", 0)}});
        b.states.push_back({3, -1, {go_to("A", 0, kDlgReply, 4)}});
        dir.write("override/A.DLG", build_dlg(a));
        dir.write("override/B.DLG", build_dlg(b));
    }

    // Gives back the captured output, with "THROWN: " and the message added when a Failure got
    // out, so one string shows both what was reported and whether the call failed.
    std::string run(const std::deque<std::pair<std::string, std::string>>& dialogues,
                    const std::vector<std::string>& dout, bool trans) {
        std::string printed;
        try {
            capturing(&printed,
                      [&] { decompile_dialogues(*game, dialogues, dout, "out", "mirel", trans); });
        } catch (const Failure& failure) {
            return printed + "THROWN: " + failure.what();
        }
        return printed;
    }
};

TEST_F(DecompileDialoguesTest, WritesEveryDialogueAfterLoadingThemAll) {
    // Both files are loaded before either is written, which is why B's comment can name A:0.0
    // although A comes second. The single name in dout goes to the first dialogue; A has none left
    // and falls back to A.D. The TRA file takes its name from the D file.
    EXPECT_EQ(run({{"B", "DLG"}, {"A", "DLG"}}, {"first.d"}, true),
              "[B.DLG] loaded\n[A.DLG] loaded\n"
              "[out/first.TRA] created as translation file\n"
              "[out/first.d] created from [B.DLG]\n"
              "[out/A.TRA] created as translation file\n"
              "[out/A.D] created from [A.DLG]\n");
    std::string header =
        "// creator  : mirel (version 133)\r\n"
        "// argument : B.DLG\r\n"
        "// game     : " +
        game->game_dir +
        "\r\n"
        "// source   : " +
        game->game_dir +
        "/override/B.DLG\r\n"
        "// dialog   : " +
        game->tlk.main_path +
        "\r\n"
        "// dialogF  : " +
        game->tlk.female_path + "\r\n\r\n";
    // Compared without removing CRs, so the header's line ends are checked too.
    EXPECT_EQ(dir.read("out/first.d"),
              header +
                  "BEGIN ~B~\r\n\r\nIF ~~ THEN BEGIN 0 // from: A:0.0\r\n"
                  "  SAY @1 /* ~Bye~ #3 */\r\n"
                  "  IF ~~ THEN REPLY @2 /* ~Done~ #4 */ EXTERN ~A~ 0\r\nEND\r\n");
    EXPECT_EQ(dir.read("out/first.TRA"),
              "// B translation file\r\n@1   = ~Bye~ ~Bye, love~\r\n@2   = ~Done~\r\n");
    // The earlier dialogue's transition shows in the later one's comments; numbering goes on.
    EXPECT_NE(dir.read("out/A.D").find("BEGIN 0 // from: B:0.0\r\n  SAY @3 /* ~Hello~ #1 */"),
              std::string::npos);
    EXPECT_EQ(dir.read("out/A.TRA"), "// A translation file\r\n@3   = ~Hello~\r\n");

    // No header without comments or with --noheader.
    for (auto [comments, header_flag] : {std::pair{false, true}, std::pair{true, false}}) {
        dlg_decompile_state().comments = comments;
        dlg_decompile_state().header = header_flag;
        // Without trans the strings stay in the D file. Just the start of the file is checked,
        // since that is where the header would be.
        run({{"A", "DLG"}}, {}, false);
        EXPECT_TRUE(dir.read("out/A.D").starts_with("BEGIN ~A~\r\n"));
    }
}

TEST_F(DecompileDialoguesTest, ReportsFailuresAndStops) {
    // Loading comes first: nothing is written when any dialogue is missing.
    std::string printed = run({{"A", "DLG"}, {"NOPE", "DLG"}}, {}, false);
    // Searched for instead of compared whole, because the "loaded" line of A comes first.
    EXPECT_NE(printed.find("ERROR: problem loading [NOPE]: resource [NOPE.DLG] not found\n"
                           "ERROR: problem handling [NOPE]: resource [NOPE.DLG] not found\n"
                           "THROWN: resource [NOPE.DLG] not found"),
              std::string::npos)
        << printed;
    EXPECT_FALSE(dir.exists("out/A.D"));

    // The directory out/missing does not exist and is not created, so opening the file fails. The
    // reason after the colon is left out of the check.
    printed = run({{"A", "DLG"}}, {"missing/x.d"}, false);
    EXPECT_NE(printed.find("ERROR: problem creating [out/missing/x.d] from [A]: "),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("THROWN: "), std::string::npos);
}

}  // namespace
}  // namespace mirel::dialogue
