/*
 * Compiles short D texts against a small game and checks the resulting dialogues, warnings and
 * failures. A text is parsed into actions, queued as one file of a batch, and the batch is
 * compiled into out/, from where the DLG files are read back. The pending files and dialogues, the
 * current game, the translations and the strings to add are state shared outside the fixture, so
 * several tests also check what a batch leaves behind. Expected states are mostly written as lists
 * of transition targets.
 */
#include "dialogue/d_compile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/failure.h"
#include "dialogue/d_fixture.h"
#include "dialogue/dlg_file.h"
#include "language/translation.h"
#include "resources/tlk.h"
#include "support/dlg_files.h"

namespace mirel::dialogue {
namespace {

using d_testing::capturing;
using d_testing::parse_d_text;
using testing::DlgBytes;
using testing::DlgStateBytes;
using testing::DlgTransitionBytes;
using testing::kDlgAction;
using testing::kDlgExit;
using testing::kDlgTrigger;

DlgTransitionBytes exit_transition() {
    DlgTransitionBytes t;
    t.flags = kDlgExit;
    return t;
}

// FOO: states 0 to 4 say strref n and end the dialogue; state 5 has four transitions, to FOO
// states 0 to 3.
std::string foo_dialogue() {
    DlgBytes d;
    // The -1 stands in the place of the trigger index, so these states have no trigger at all.
    for (int32_t n = 0; n < 5; ++n) d.states.push_back({n, -1, {exit_transition()}});
    DlgStateBytes five{0, -1, {}};
    // Four different targets in rising order make it visible where other transitions are inserted
    // among them.
    for (int32_t n = 0; n < 4; ++n) five.transitions.push_back({0, 0, 0, 0, 0, "FOO", n});
    d.states.push_back(five);
    return build_dlg(d);
}

// Two triggered states whose weights follow their order (trivial) or not.
std::string weighted_dialogue(bool trivial) {
    // The trigger index of a state acts as its weight. In the non-trivial form state 0 uses
    // trigger 1 and state 1 uses trigger 0, so state 1 comes first by weight.
    DlgBytes d;
    d.state_triggers = {"True()", "False()"};
    d.states.push_back({0, trivial ? 0 : 1, {exit_transition()}});
    d.states.push_back({1, trivial ? 1 : 0, {exit_transition()}});
    return build_dlg(d);
}

// A state whose transitions carry a trigger and an action, for the text rewriting actions.
std::string scripted_dialogue() {
    DlgBytes d;
    // The state and its transition carry the same text, so a test can tell whether a rewriting
    // reaches both and whether a change meant for one leaves the other alone.
    d.state_triggers = {"See(Player1)"};
    d.transition_triggers = {"See(Player1)"};
    d.actions = {"Wait(1)"};
    d.states.push_back({0, 0, {{kDlgExit | kDlgTrigger | kDlgAction, 0, 0, 0, 0, "", 0}}});
    return build_dlg(d);
}

// Writes a state's transitions in their order as one string, such as "exit FOO:3". A transition
// that is neither an exit nor a state reference, such as an unexpanded CopyTrans, makes std::get
// throw and so fails the test.
std::string targets(const DlgState& s) {
    std::string out;
    for (const DlgTransition& t : s.transitions) {
        if (!out.empty()) out += ' ';
        if (std::holds_alternative<Exit>(t.next)) {
            out += "exit";
        } else {
            const auto& ref = std::get<StateRef>(t.next);
            out += ref.dialogue + ":" + std::to_string(ref.state);
        }
    }
    return out;
}

// Works for a text already resolved to a talk table index; for another kind of source std::get
// throws std::bad_variant_access.
int32_t strref(const StringSource& s) {
    return std::get<TlkIndex>(s).strref;
}

// Holds a fresh temporary game for each test. The source dialogues lie in override and the results
// go to out/, so a test can compile several batches in a row and each starts from the same
// dialogues. compile lets a failure through, compile_failure demands one, and saved reads a result
// back.
class DCompile : public ::testing::Test {
  protected:
    testing::TempDir dir;
    // Empty until SetUp has written the files that loading reads.
    std::optional<resources::GameContext> game;

    void SetUp() override {
        d_testing::write_dialogue_game(dir);
        dir.write("override/FOO.DLG", foo_dialogue());
        dir.write("override/TRIV.DLG", weighted_dialogue(true));
        dir.write("override/NONTRIV.DLG", weighted_dialogue(false));
        dir.write("override/SCRIPTED.DLG", scripted_dialogue());
        std::filesystem::create_directories(dir.path() + "/out");
        resources::game_settings().candidate_dirs = {"."};
        std::string ignored;
        capturing(&ignored, [&] { game.emplace(resources::load_game()); });
        // While this is set, the parser can resolve @ references as it reads; tests that set it to
        // null make them wait for the compilation. The pointer leads into the fixture's own game,
        // so it is valid no longer than the fixture.
        resources::game_settings().loaded = &*game;
        // New texts are numbered from the end of the talk table. It has five entries here, so the
        // first new text of a test gets 5.
        resources::set_next_strref(static_cast<resources::Strref>(game->tlk.main_entries.size()));
    }

    // Each text is read as one more file, in order; then all are compiled as one batch into out/.
    // Returns what went to the screen; a failure of the batch is passed on.
    std::string compile(const std::vector<std::string>& files) {
        // Collects the parser's messages, which are dropped; callers see only what the compilation
        // printed.
        std::string parsed;
        for (size_t i = 0; i < files.size(); ++i)
            queue_d_actions(parse_d_text(files[i], &parsed, "f" + std::to_string(i) + ".d"));
        std::string out;
        capturing(&out, [&] { compile_d_batch(*game, "out"); });
        return out;
    }
    // The failure text of a batch that must fail; *out gets the screen output.
    std::string compile_failure(const std::vector<std::string>& files, std::string* out) {
        // Parsing lies inside the try as well, so a Failure thrown there is returned like one from
        // the compilation. Callers compare the text to tell them apart.
        try {
            std::string parsed;
            for (size_t i = 0; i < files.size(); ++i)
                queue_d_actions(parse_d_text(files[i], &parsed, "f" + std::to_string(i) + ".d"));
            // Callers search *out after the batch has thrown, so they depend on capturing handing
            // over the output in that case too.
            capturing(out, [&] { compile_d_batch(*game, "out"); });
        } catch (const Failure& failure) {
            return failure.what();
        }
        // ADD_FAILURE marks the test as failed but does not leave the function. The empty text
        // returned would not be enough by itself, since some cases do not compare it.
        ADD_FAILURE() << "the batch did not fail";
        return "";
    }

    // Expects the name in capitals, as the batch writes it: BEGIN new ends up in out/NEW.DLG.
    DlgFile saved(const std::string& name) {
        std::string ignored;
        return capturing(&ignored,
                         [&] { return unmarshal_dlg(name, dir.read("out/" + name + ".DLG")); });
    }
    // Means something only before the first successful batch of a test, because the fixture does
    // not clear out/ between batches.
    bool nothing_written() { return std::filesystem::is_empty(dir.path() + "/out"); }
};

// ---- Batches --------------------------------------------------------------------------------

TEST_F(DCompile, BeginsAreRegisteredBeforeAnyFileAppends) {
    const std::string begin =
        "BEGIN new IF ~~ THEN BEGIN a SAY ~Hello~ IF ~~ THEN REPLY ~String 2~ GOTO b END";
    const std::string append = "APPEND NEW IF ~~ THEN BEGIN b SAY ~Bye~ IF ~~ THEN EXIT END END";
    for (bool begin_first : {true, false}) {
        SCOPED_TRACE(begin_first);
        std::string out = begin_first ? compile({begin, append}) : compile({append, begin});
        EXPECT_NE(out.find("Adding NEW to internal list of available DLGs\n"), std::string::npos)
            << out;
        DlgFile d = saved("NEW");
        ASSERT_EQ(d.states.size(), 2u);
        // New texts are numbered state by state; a text the talk table has is reused.
        EXPECT_EQ(strref(d.states[0].say), 5);
        EXPECT_EQ(strref(*d.states[0].transitions[0].reply), 2);
        // Label b belongs to the state appended by the other text, so it can be resolved only once
        // both files are in; it becomes state 1 whichever was read first.
        EXPECT_EQ(targets(d.states[0]), "NEW:1");
        EXPECT_EQ(targets(d.states[1]), "exit");
        EXPECT_TRUE(d_compile_state().dialogues.empty());
    }
    // The same texts in the second batch of the run found the strrefs queued by the first.
    EXPECT_EQ(resources::strings_to_add().queue.size(), 2u);
}

TEST_F(DCompile, FilesOfOneBatchAreCarriedOutNewestFirst) {
    // The file read last replaces the say text first, so the one read first has the last word.
    compile({"REPLACE_SAY FOO 0 #3", "REPLACE_SAY FOO 0 #4"});
    EXPECT_EQ(strref(saved("FOO").states[0].say), 3);
}

TEST_F(DCompile, NamesInAnotherLetterCaseAreTheSameDialogue) {
    compile({"BEGIN x IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END", "REPLACE_SAY x a #4"});
    EXPECT_EQ(strref(saved("X").states[0].say), 4);
}

TEST_F(DCompile, BeginTwiceFailsAndWritesNothing) {
    std::string out;
    std::string failure = compile_failure({"BEGIN FOO", "BEGIN foo"}, &out);
    EXPECT_EQ(failure, "invalid D file");
    EXPECT_NE(out.find("BEGIN FOO when FOO is already loaded/created\n"
                       "(you should say BEGIN FOO exactly once and before APPEND FOO, etc.)\n"
                       "ERROR: problem processing D files: invalid D file\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(nothing_written());
    // Both lists must be empty after a failure, or the actions of the failed batch would be
    // carried out again with the next one.
    EXPECT_TRUE(d_compile_state().dialogues.empty());
    EXPECT_TRUE(d_compile_state().files.empty());
}

TEST_F(DCompile, FailuresOfABatchLeaveEveryFileUnwritten) {
    struct Case {
        std::string d;
        // Left empty where the text of the failure is not compared.
        std::string failure;
        std::string lines;  // what the screen must show, in this order
    };
    // The cases fail at different stages: finding a dialogue, resolving texts and labels, copying
    // transitions, placing an extension, building a pattern and finally saving. The pattern ~\(~
    // opens a group and never closes it.
    const Case cases[] = {
        {"APPEND NOPE IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END END",
         "resource [NOPE.DLG] not found", "ERROR: problem processing D files: resource"},
        {"BEGIN X IF ~~ THEN BEGIN a SAY @7 IF ~~ THEN EXIT END", "",
         "ERROR: No translation provided for @7\nERROR: cannot resolve strings in X\n"
         "ERROR: Cannot postprocess X\nERROR: problem processing D files: "},
        {"BEGIN X IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN GOTO nowhere END", "cannot resolve label",
         "ERROR: Cannot resolve internal symbolic label [nowhere] for DLG [X]\nKnown labels: a\n"
         "ERROR: Cannot postprocess X\n"},
        {"BEGIN X IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN GOTO a END "
         "IF ~~ THEN BEGIN a SAY #2 IF ~~ THEN EXIT END",
         "cannot resolve label",
         "ERROR: internal label [a] appears 2 times in processed DLG [X]\n"},
        {"BEGIN X IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXTERN zzz b END", "cannot resolve label",
         "ERROR: Cannot resolve external symbolic label [b] for DLG [ZZZ]\n"},
        {"BEGIN X IF ~~ THEN BEGIN a SAY #1 COPY_TRANS FOO 6 END", "COPY_TRANS out of range",
         "ERROR: COPY_TRANS FOO state 6 out of range 0-6\nERROR: Cannot process COPY_TRANS\n"},
        {"BEGIN X IF ~~ THEN BEGIN a SAY #1 COPY_TRANS NOPE 0 END", "",
         "ERROR: Cannot process COPY_TRANS\n"},
        {"EXTEND_TOP FOO 5 #-1 IF ~~ THEN EXIT END", "EXTEND_TOP #position must be non-negative",
         "ERROR: problem processing D files: EXTEND_TOP #position must be non-negative\n"},
        {"REPLACE_ACTION_TEXT FOO ~\\(~ ~x~", "", "ERROR: problem processing D files: "},
        // The copied state holds a COPY_TRANS of its own, which stays unexpanded: the batch
        // cannot be saved, and X, which could, is not written either.
        {"BEGIN X IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END "
         "BEGIN Y IF ~~ THEN BEGIN a SAY #1 COPY_TRANS Y b END "
         "IF ~~ THEN BEGIN b SAY #1 COPY_TRANS FOO 0 END",
         "unresolved COPY_TRANS", "ERROR: problem saving [out/Y.DLG]: unresolved COPY_TRANS\n"},
    };
    // Read without a current game, so that @7 waits for the compilation.
    resources::game_settings().loaded = nullptr;
    // The rounds depend on each failure clearing the pending files: if BEGIN OTHER stayed queued,
    // the next round would fail because OTHER is already there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        std::string out;
        // OTHER has nothing wrong with it, so an empty out/ shows that one bad file holds back the
        // whole batch.
        std::string failure = compile_failure({"BEGIN OTHER", c.d}, &out);
        if (!c.failure.empty()) {
            EXPECT_EQ(failure, c.failure);
        }
        EXPECT_NE(out.find(c.lines), std::string::npos) << out;
        EXPECT_TRUE(nothing_written());
        EXPECT_TRUE(d_compile_state().dialogues.empty());
    }
}

TEST_F(DCompile, ParseFailureResetsThePendingWork) {
    std::string out;
    queue_d_actions(parse_d_text("BEGIN X", &out));
    dir.write("bad.d", "APPEND FOO IF");
    EXPECT_THROW(capturing(&out, [] { add_d_file("bad.d"); }), ParseFailure);
    EXPECT_TRUE(d_compile_state().files.empty());
    // X was queued before the bad file and has been dropped with it, so this batch is empty: it
    // must run without failing and write nothing.
    capturing(&out, [&] { compile_d_batch(*game, "out"); });
    EXPECT_TRUE(nothing_written());
}

// ---- Labels ---------------------------------------------------------------------------------

TEST_F(DCompile, NumericLabelsThatNoStateHasAreTakenAsNumbers) {
    std::string out =
        compile({"BEGIN X IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN GOTO 12 "
                 "IF ~~ THEN EXTERN OUTSIDE 0x10 END"});
    EXPECT_NE(out.find("WARNING: internal label [12] not found in processed DLG [X]\n"),
              std::string::npos)
        << out;
    // A dialogue outside the batch takes its number silently.
    EXPECT_EQ(out.find("[0x10]"), std::string::npos) << out;
    // Hexadecimal labels are read as numbers, so 0x10 is saved as 16. The targets need not exist:
    // X has a single state, yet 12 is kept.
    EXPECT_EQ(targets(saved("X").states[0]), "X:12 OUTSIDE:16");
}

// ---- Transitions added to states -------------------------------------------------------------

TEST_F(DCompile, ExtendPutsTransitionsAtTheirPosition) {
    struct Case {
        std::string head;
        std::string targets;
        std::string warning;
    };
    // The results fit a position counted from the start for EXTEND_TOP and from the end for
    // EXTEND_BOTTOM. One that is too large is cut to 3, one less than the four transitions: #9
    // then means index 3 for EXTEND_TOP and index 4 - 3 = 1 for EXTEND_BOTTOM.
    const Case cases[] = {
        {"EXTEND_BOTTOM FOO 5 #2", "FOO:0 FOO:1 NEW:1 NEW:2 FOO:2 FOO:3", ""},
        {"EXTEND_BOTTOM FOO 5 #9", "FOO:0 NEW:1 NEW:2 FOO:1 FOO:2 FOO:3",
         "WARNING: EXTEND_BOTTOM #position 9 out of range 0-4\n"},
        {"EXTEND_BOTTOM FOO 5", "FOO:0 FOO:1 FOO:2 FOO:3 NEW:1 NEW:2", ""},
        {"EXTEND_TOP FOO 5", "NEW:1 NEW:2 FOO:0 FOO:1 FOO:2 FOO:3", ""},
        {"EXTEND_TOP FOO 5 #1", "FOO:0 NEW:1 NEW:2 FOO:1 FOO:2 FOO:3", ""},
        {"EXTEND_TOP FOO 5 #9", "FOO:0 FOO:1 FOO:2 NEW:1 NEW:2 FOO:3",
         "WARNING: EXTEND_TOP #position 9 out of range 0-4\n"},
        {"EXTEND_TOP FOO 7", "FOO:0 FOO:1 FOO:2 FOO:3",
         "WARNING: EXTEND_TOP state #7 out of range 0-6, SKIPPED\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        // NEW is outside the batch and need not exist, since its targets are plain numbers; they
        // merely mark the inserted pair and its order.
        std::string out =
            compile({c.head + " IF ~~ THEN EXTERN NEW 1 IF ~~ THEN EXTERN NEW 2 END"});
        // In the last case the change is skipped but FOO is still written, for otherwise the file
        // of the round before, with NEW in it, would be read here.
        EXPECT_EQ(targets(saved("FOO").states[5]), c.targets);
        if (!c.warning.empty()) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        }
    }
}

TEST_F(DCompile, ExtendingAStateWithoutTransitionsAtAPosition) {
    for (const char* head : {"EXTEND_TOP FOO 0 #3", "EXTEND_BOTTOM FOO 0 #3"}) {
        SCOPED_TRACE(head);
        // REPLACE first leaves state 0 without transitions, so position 3 has no last transition
        // to fall back to; the new one must simply become the only one.
        compile({std::string("REPLACE FOO IF ~~ THEN BEGIN 0 SAY #1 END END ") + head +
                 " IF ~~ THEN EXTERN NEW 1 END"});
        EXPECT_EQ(targets(saved("FOO").states[0]), "NEW:1");
    }
}

TEST_F(DCompile, CopyTransCopiesTheStateAsItWasBeforeTheBatch) {
    // State 5 is extended before the append is carried out, but the copy is made before either.
    compile(
        {"EXTEND_BOTTOM FOO 5 IF ~~ THEN EXTERN NEW 9 END "
         "APPEND FOO IF ~~ THEN BEGIN six SAY #1 IF ~~ THEN EXIT COPY_TRANS FOO 5 END END"});
    DlgFile foo = saved("FOO");
    EXPECT_EQ(targets(foo.states[5]), "FOO:0 FOO:1 FOO:2 FOO:3 NEW:9");
    // The copies take the place of the COPY_TRANS, after the state's own exit. A copy made after
    // the extension would end with NEW:9.
    EXPECT_EQ(targets(foo.states[6]), "exit FOO:0 FOO:1 FOO:2 FOO:3");
}

TEST_F(DCompile, CopyTransOfItsOwnStateCopiesTheTransitionsBeforeIt) {
    // The copied list is the one being expanded: its first transition must be copied whole.
    std::string parsed, out;
    std::vector<DAction> actions = parse_d_text(
        "BEGIN X IF ~~ THEN BEGIN a SAY #1 IF ~True()~ THEN DO ~Wait(1)~ EXIT COPY_TRANS X a END",
        &parsed);
    // The actions are carried out without the saving that compile would go on to, because the
    // placeholder left in the state would make that fail as an unresolved COPY_TRANS.
    capturing(&out, [&] { process_d_actions(*game, actions); });
    const DlgState& a = d_compile_state().dialogues.at("X").dialogue.states.at(0);
    // The list starts as the transition and the placeholder. Expanding the placeholder puts a copy
    // of both in its place, which makes three.
    ASSERT_EQ(a.transitions.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Texts in memory end in LF alone; the CR LF that other tests expect appears in the saved
        // files.
        EXPECT_EQ(a.transitions[i].trigger, "True()\n");
        EXPECT_EQ(a.transitions[i].action, "Wait(1)\n");
    }
    // A copied placeholder is not expanded again.
    EXPECT_TRUE(std::holds_alternative<CopyTrans>(a.transitions[2].next));
    // The reference a points into the shared batch state, so the reset has to come after its last
    // use. It also keeps X from being left over for later batches.
    reset_d_batch();
}

// ---- States replaced and changed -------------------------------------------------------------

TEST_F(DCompile, ReplaceKeepsTheOldWeight) {
    struct Case {
        std::string d;
        std::string warning;
    };
    // State 0 weighs 1 in NONTRIV and 0 in TRIV, and keeps that whatever the D text says, be it 7,
    // 0 or nothing. A state number the dialogue does not have is a warning here, not a failure.
    const Case cases[] = {
        {"REPLACE NONTRIV IF ~True()~ THEN BEGIN 0 SAY #4 IF ~~ THEN EXIT END END",
         "WARNING: REPLACE specifies no WEIGHT for state 0 and DLG uses non-trivial weights.  "
         "Using weight from DLG (1). [2]\n"},
        {"REPLACE NONTRIV IF WEIGHT #7 ~True()~ THEN BEGIN 0 SAY #4 IF ~~ THEN EXIT END END",
         "WARNING: REPLACE ignoring specified WEIGHT for state 0 (7).  Using weight from DLG (1)."
         "  Use SET_WEIGHT if you want to change state weights. [2]\n"},
        {"REPLACE TRIV IF WEIGHT #0 ~True()~ THEN BEGIN 0 SAY #4 IF ~~ THEN EXIT END END",
         "WARNING: REPLACE ignoring specified WEIGHT for state 0 (0).  DLG has trivial weights, "
         "using weight from DLG (0).  Use SET_WEIGHT if you want to change state weights.\n"},
        {"REPLACE TRIV IF ~~ THEN BEGIN 9 SAY #4 IF ~~ THEN EXIT END END",
         "WARNING: REPLACE 9 out of range 0-2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        std::string out = compile({c.d});
        EXPECT_NE(out.find(c.warning), std::string::npos) << out;
    }
    // The replaced state 0 of NONTRIV still sorts after state 1.
    compile({cases[1].d});
    DlgFile d = saved("NONTRIV");
    EXPECT_EQ(strref(d.states[0].say), 4);
    EXPECT_EQ(d.states[0].weight, 1);
    EXPECT_EQ(d.states[1].weight, 0);
}

TEST_F(DCompile, ReplacedStatesAreFoundByTheirNewLabel) {
    compile(
        {"REPLACE FOO IF ~~ THEN BEGIN 2 SAY #4 IF ~~ THEN EXIT END END "
         "APPEND FOO IF ~~ THEN BEGIN b SAY #1 IF ~~ THEN GOTO 2 END END"});
    EXPECT_EQ(targets(saved("FOO").states[6]), "FOO:2");
    // A state replaced under another label is no longer found by its old one.
    std::string out;
    // REPLACE finds the state by its number 1, and that number becomes its label in place of b.
    // The GOTO b inside the new state therefore has nothing to lead to.
    EXPECT_EQ(compile_failure({"BEGIN X IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END "
                               "IF ~~ THEN BEGIN b SAY #1 IF ~~ THEN EXIT END "
                               "REPLACE X IF ~~ THEN BEGIN 1 SAY #2 IF ~~ THEN GOTO b END END"},
                              &out),
              "cannot resolve label");
    EXPECT_NE(out.find("[b] for DLG [X]\nKnown labels: a 1\n"), std::string::npos) << out;
}

TEST_F(DCompile, StateTextsTriggersAndWeightsChange) {
    // A number after the trigger text names one more state, so REPLACE_STATE_TRIGGER FOO 3
    // ~True()~ 4 changes 3 and 4. ADD_TRANS_TRIGGER with only a state number reaches all four
    // transitions of FOO 5.
    compile(
        {"REPLACE_SAY FOO 1 #4 SET_WEIGHT FOO 2 #3 "
         "ADD_STATE_TRIGGER FOO 2 ~Unknown~ REPLACE_STATE_TRIGGER FOO 3 ~True()~ 4 "
         "ADD_TRANS_TRIGGER FOO 5 ~True()~ ADD_STATE_TRIGGER SCRIPTED 0 ~True()~ "
         "ADD_TRANS_TRIGGER SCRIPTED 0 ~True()~"});
    DlgFile foo = saved("FOO");
    EXPECT_EQ(strref(foo.states[1].say), 4);
    // An empty trigger is followed by CR LF all the same.
    // An empty old trigger still gets its CR LF (shown by a text that is kept as written,
    // since checked ones end in a line end of their own).
    EXPECT_EQ(foo.states[2].trigger, "Unknown\r\n");
    EXPECT_EQ(foo.states[3].trigger, "True()\r\n");
    EXPECT_EQ(foo.states[4].trigger, "True()\r\n");
    for (const DlgTransition& t : foo.states[5].transitions) EXPECT_EQ(t.trigger, "True()\r\n");
    DlgFile scripted = saved("SCRIPTED");
    // An added trigger goes in front of the old text, with CR LF between them.
    EXPECT_EQ(scripted.states[0].trigger, "True()\r\nSee(Player1)");
    EXPECT_EQ(scripted.states[0].transitions[0].trigger, "True()\r\nSee(Player1)");
}

TEST_F(DCompile, WeightsSetByNameSortTheStateTriggers) {
    // Only the order of the weights survives saving: 2 is less than 9, so the trigger of state 1
    // is written first and gets 0, that of state 0 gets 1. Both states are given a trigger first
    // because FOO's states have none.
    compile({"ADD_STATE_TRIGGER FOO 0 ~True()~ 1 SET_WEIGHT FOO 0 #9 SET_WEIGHT FOO 1 #2"});
    DlgFile foo = saved("FOO");
    EXPECT_EQ(foo.states[1].weight, 0);
    EXPECT_EQ(foo.states[0].weight, 1);
}

TEST_F(DCompile, ChangesOfStatesOutsideTheDialogueAreSkipped) {
    std::string out =
        compile({"REPLACE_SAY FOO 6 #4 SET_WEIGHT FOO 7 #1 "
                 "ADD_STATE_TRIGGER FOO 8 ~True()~ ADD_TRANS_TRIGGER FOO ~-1~ ~True()~"});
    // The second number in these warnings is the count of states. FOO has six, numbered 0 to 5, so
    // 6 is skipped as well as 7, 8 and -1.
    for (const char* line : {"WARNING: REPLACE_SAY state #6 out of range 0-6, SKIPPED\n",
                             "WARNING: SET_WEIGHT state #7 out of range 0-6, SKIPPED\n",
                             "WARNING: ADD_STATE_TRIGGER state #8 out of range 0-6, SKIPPED\n",
                             "WARNING: ADD_TRANS_TRIGGER state #-1 out of range 0-6, SKIPPED\n"})
        EXPECT_NE(out.find(line), std::string::npos) << out;
    // Skipped changes do not fail the batch: FOO is saved and has no states added.
    EXPECT_EQ(saved("FOO").states.size(), 6u);
}

TEST_F(DCompile, TriggerAndActionTextsAreRewritten) {
    // In these patterns \( and \) enclose a group while bare parentheses stand for themselves.
    // See(Player1) thus gives \1 the value Player1 and turns into Dead("Player1"), and ~Wait(1)~
    // matches just as it is written.
    compile(
        {"REPLACE_TRIGGER_TEXT SCRIPTED ~See(\\([A-Za-z0-9]+\\))~ ~Dead(\"\\1\")~ "
         "REPLACE_ACTION_TEXT SCRIPTED ~Wait(1)~ ~Wait(2)~"});
    DlgFile d = saved("SCRIPTED");
    EXPECT_EQ(d.states[0].trigger, "Dead(\"Player1\")");
    EXPECT_EQ(d.states[0].transitions[0].trigger, "Dead(\"Player1\")");
    EXPECT_EQ(d.states[0].transitions[0].action, "Wait(2)");
}

// ---- Chains ---------------------------------------------------------------------------------

TEST_F(DCompile, ChainLinesGoToEveryLineUpToTheFirstWithoutTrigger) {
    // One-line bodies keep their own triggers.
    compile(
        {"BEGIN S1 BEGIN S2 CHAIN S1 start ~A~ == S2 IF ~True()~ THEN ~B~ == S1 IF "
         "~See(Player1)~ THEN ~C~ == S2 ~D~ DO ~Wait(1)~ EXIT"});
    DlgFile s1 = saved("S1");
    DlgFile s2 = saved("S2");
    ASSERT_EQ(s1.states.size(), 2u);
    ASSERT_EQ(s2.states.size(), 2u);
    // A is S1:0, B is S2:0, C is S1:1 and D is S2:1. A links to D, C and B, the farthest line
    // first, and D ends the list because it has no trigger and can always be reached.
    EXPECT_EQ(targets(s1.states[0]), "S2:1 S1:1 S2:0");
    EXPECT_EQ(s1.states[0].transitions[0].trigger, std::nullopt);
    EXPECT_EQ(s1.states[0].transitions[1].trigger, "See(Player1)\r\n");
    EXPECT_EQ(s1.states[0].transitions[2].trigger, "True()\r\n");
    // Lines link forwards only: B still has D and C ahead of it, C has D alone.
    EXPECT_EQ(targets(s2.states[0]), "S2:1 S1:1");
    EXPECT_EQ(targets(s1.states[1]), "S2:1");
    EXPECT_EQ(targets(s2.states[1]), "exit");
    EXPECT_EQ(s2.states[1].transitions[0].action, "Wait(1)\r\n");
}

TEST_F(DCompile, ChainLinesThatAllHaveTriggersEndWithTheEnding) {
    // In one body the triggers add up, so every line after A has one.
    compile(
        {"BEGIN S1 CHAIN IF WEIGHT #2 ~True()~ THEN S1 start ~A~ DO ~Wait(1)~ = IF ~True()~ "
         "THEN ~B~ = IF ~See(Player1)~ THEN ~C~ = ~D~ END IF ~~ THEN DO ~Wait(2)~ EXIT "
         "IF ~~ THEN EXTERN FOO 1"});
    DlgFile s1 = saved("S1");
    ASSERT_EQ(s1.states.size(), 4u);
    // No later line is certain to be reached, so A must also be able to go straight to the ending.
    // The two ending transitions come first, then D, C and B.
    EXPECT_EQ(targets(s1.states[0]), "exit FOO:1 S1:3 S1:2 S1:1");
    EXPECT_EQ(s1.states[0].trigger, "True()\r\n");
    // The DO of a line is done on leaving it, so it is added to the transitions out of A, after an
    // action they already have: the first ending does Wait(2) and then Wait(1), the second only
    // Wait(1).
    EXPECT_EQ(s1.states[0].transitions[0].action, "Wait(2)\r\nWait(1)\r\n");
    EXPECT_EQ(s1.states[0].transitions[1].action, "Wait(1)\r\n");
    // This leads to D, which has no IF of its own but takes over True() from B and See(Player1)
    // from C.
    EXPECT_EQ(s1.states[0].transitions[2].trigger, "True()\r\nSee(Player1)\r\n");
    // The condition of B sits on the transitions leading to it and not on its state; only the
    // trigger given before the first line becomes a state trigger.
    EXPECT_EQ(s1.states[1].trigger, "");
    EXPECT_EQ(targets(s1.states[3]), "exit FOO:1");
}

TEST_F(DCompile, InterjectCopyTransContinuesWithTheInterruptedTransitions) {
    compile(
        {"BEGIN S1 BEGIN S2 EXTEND_BOTTOM FOO 5 IF ~~ THEN EXTERN NEW 9 END "
         "INTERJECT_COPY_TRANS FOO 5 V == S1 IF ~True()~ THEN ~X~ == S2 ~Y~ END"});
    DlgFile foo = saved("FOO");
    DlgFile s1 = saved("S1");
    DlgFile s2 = saved("S2");
    // The way into the interjection is added at the end, after the state's own transitions and
    // after the NEW:9 that the same text put there.
    EXPECT_EQ(targets(foo.states[5]), "FOO:0 FOO:1 FOO:2 FOO:3 NEW:9 S1:0");
    const DlgTransition& into = foo.states[5].transitions.back();
    // The interjection can be entered only while V is 0, and entering sets V to 1, so it does not
    // come a second time. True() is the condition of its first line.
    EXPECT_EQ(into.trigger, "Global(\"V\",\"GLOBAL\",0)\r\nTrue()\r\n");
    EXPECT_EQ(into.action, "SetGlobal(\"V\",\"GLOBAL\",1)");
    EXPECT_EQ(targets(s1.states[0]), "S2:0");
    // The last line goes on to where state 5 led before the batch, so NEW:9 is not among the
    // copies.
    EXPECT_EQ(targets(s2.states[0]), "FOO:0 FOO:1 FOO:2 FOO:3");
}

TEST_F(DCompile, InterjectEndsAtItsExitAndChain2AlternatesSpeakers) {
    // In CHAIN2, == passes the word to the other of the two dialogues, here between S1 and the FOO
    // named after END, while = stays with the same speaker.
    compile(
        {"BEGIN S1 INTERJECT FOO 0 W == S1 ~X~ END FOO 3 "
         "APPEND FOO IF ~~ THEN BEGIN c SAY #1 IF ~~ THEN EXTERN S1 d END "
         "CHAIN2 S1 d ~L1~ == ~L2~ = ~L3~ END FOO 4 END"});
    DlgFile foo = saved("FOO");
    DlgFile s1 = saved("S1");
    EXPECT_EQ(targets(foo.states[0]), "exit S1:0");
    EXPECT_EQ(targets(s1.states[0]), "FOO:3");
    // L1 is S1's, L2 and L3 FOO's.
    ASSERT_EQ(s1.states.size(), 2u);
    // FOO grows from six states to nine: c is 6, L2 is 7 and L3 is 8.
    ASSERT_EQ(foo.states.size(), 9u);
    EXPECT_EQ(targets(foo.states[6]), "S1:1");
    EXPECT_EQ(targets(s1.states[1]), "FOO:7");
    EXPECT_EQ(targets(foo.states[7]), "FOO:8");
    EXPECT_EQ(targets(foo.states[8]), "FOO:4");
}

// ---- The game D sources are read against ----------------------------------------------------

TEST_F(DCompile, SourcesSeeTheGameOnlyWhileItIsHandedOver) {
    add_translation(1, Literal{single_local_string("String 3")});
    dir.write("a.d", "BEGIN A IF ~~ THEN BEGIN a SAY @1 IF ~~ THEN EXIT END");
    resources::game_settings().loaded = nullptr;
    hand_game_to_d_compiler(*game);
    std::string out;
    capturing(&out, [] { add_d_file("a.d"); });
    // Handing over a game must not change the current game for the rest of the program: it was
    // null before the file was read and has to be null afterwards.
    EXPECT_EQ(resources::game_settings().loaded, nullptr);
    // Read with the game, @1 is resolved at once: a later translation does not change it.
    add_translation(1, Literal{single_local_string("String 4")});
    withdraw_game_from_d_compiler();
    capturing(&out, [] { add_d_file("a.d"); });
    // Read without, it is resolved when the batch is compiled.
    std::vector<std::vector<DAction>>& files = d_compile_state().files;
    // The files stay in the order they were read, so the first was read with the game and the
    // second without it.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(std::get<Begin>(files[0][0]).dialogue.states[0].say, StringSource(TlkIndex{3}));
    EXPECT_EQ(std::get<Begin>(files[1][0]).dialogue.states[0].say, StringSource(TraRef{1}));
}

// ---- Interjections, branches and actions on chosen transitions ------------------------------

// The four interjections that copy transitions, on SCRIPTED's state 0 (one transition with
// trigger and action): where the guard goes, who performs the copied action, and the warning.
TEST_F(DCompile, InterjectCopyTransModesPlaceTheGuardAndTheCopiedActions) {
    struct Case {
        std::string keyword;
        bool guard_on_top;
        bool actions_on_guard;
        bool warns;
    };
    // The copied action is done either by S1, along with the copied transition, or by SCRIPTED
    // itself on the guard transition. The warning belongs to the first way, and SAFE silences it
    // without changing the result.
    const Case cases[] = {
        {"I_C_T", false, false, true},
        {"I_C_T SAFE", false, false, false},
        {"INTERJECT_COPY_TRANS2", false, true, false},
        {"I_C_T3", true, false, true},
        {"I_C_T4", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        // The warning is looked for in the log, and each round needs a log of its own: one that
        // still held the first round's warning would make I_C_T SAFE seem to warn too.
        open_log("run.log");
        compile({"BEGIN S1 " + c.keyword + " SCRIPTED 0 V == S1 ~X~ DO ~Wait(5)~ END"});
        close_log();
        DlgFile scripted = saved("SCRIPTED");
        DlgFile s1 = saved("S1");
        ASSERT_EQ(scripted.states[0].transitions.size(), 2u);
        // The state has one old transition and gains the guard, so the place of either one follows
        // from where the other is.
        const DlgTransition& guard = scripted.states[0].transitions[c.guard_on_top ? 0 : 1];
        const DlgTransition& old = scripted.states[0].transitions[c.guard_on_top ? 1 : 0];
        EXPECT_EQ(targets(scripted.states[0]), c.guard_on_top ? "S1:0 exit" : "exit S1:0");
        EXPECT_EQ(old.action, "Wait(1)");
        ASSERT_EQ(s1.states[0].transitions.size(), 1u);
        const DlgTransition& copy = s1.states[0].transitions[0];
        EXPECT_EQ(copy.trigger, "See(Player1)");
        if (c.actions_on_guard) {
            EXPECT_EQ(guard.action, "SetGlobal(\"V\",\"GLOBAL\",1)\r\nWait(1)");
            EXPECT_EQ(copy.action, "Wait(5)\r\n");
        } else {
            EXPECT_EQ(guard.action, "SetGlobal(\"V\",\"GLOBAL\",1)");
            // The copied action comes before the DO of the interjected line.
            EXPECT_EQ(copy.action, "Wait(1)\r\nWait(5)\r\n");
        }
        const bool warned = dir.read("run.log").find(
                                "WARNING: I_C_T of [SCRIPTED] state 0 copies transitions with "
                                "actions; they will be done by [S1]") != std::string::npos;
        EXPECT_EQ(warned, c.warns);
    }
}

TEST_F(DCompile, InterjectEndsLikeAChainAndBranchesGuardTheirLines) {
    compile(
        {"BEGIN S1 BEGIN S2 "
         "INTERJECT FOO 0 W == S1 ~X~ EXIT "
         "INTERJECT FOO 1 W2 == S1 ~Y~ END IF ~True()~ THEN EXTERN S1 d "
         "APPEND S1 IF ~~ THEN BEGIN d SAY #1 IF ~~ THEN EXIT END END "
         "CHAIN IF ~~ THEN S2 c ~A~ "
         "BRANCH ~See(Player1)~ BEGIN == S1 ~B~ BRANCH ~True()~ BEGIN == S2 ~C~ END END "
         "== IF_FILE_EXISTS NOSUCH ~gone~ == S1 ~D~ EXIT"});
    // The states of S1 are X, Y, d, B and D, numbered 0 to 4; those of S2 are A and C, numbered 0
    // and 1. The targets below follow from these numbers.
    DlgFile foo = saved("FOO");
    DlgFile s1 = saved("S1");
    DlgFile s2 = saved("S2");
    EXPECT_EQ(targets(foo.states[0]), "exit S1:0");
    EXPECT_EQ(targets(s1.states[0]), "exit");
    EXPECT_EQ(targets(s1.states[1]), "S1:2");
    EXPECT_EQ(s1.states[1].transitions[0].trigger, "True()\r\n");
    // c says A; B holds while See(Player1), C while both; the NOSUCH line is gone.
    ASSERT_EQ(s2.states.size(), 2u);
    EXPECT_EQ(s2.states[0].trigger, "");
    // A links to D, C and B in that order. C lies in the inner branch and needs both conditions,
    // the outer one first; B needs the outer one alone.
    EXPECT_EQ(targets(s2.states[0]), "S1:4 S2:1 S1:3");
    EXPECT_EQ(s2.states[0].transitions[1].trigger, "See(Player1)\r\nTrue()\r\n");
    EXPECT_EQ(s2.states[0].transitions[2].trigger, "See(Player1)\r\n");
    // The way from B to C repeats See(Player1), although that already held when B was reached: a
    // line's full condition stands on each link to it.
    EXPECT_EQ(targets(s1.states[3]), "S1:4 S2:1");
    EXPECT_EQ(s1.states[3].transitions[1].trigger, "See(Player1)\r\nTrue()\r\n");
    EXPECT_EQ(targets(s2.states[1]), "S1:4");
    EXPECT_EQ(targets(s1.states[4]), "exit");
}

TEST_F(DCompile, AppendEarlyStatesAreCopiedAndLateCopiesSeeTheWholeBatch) {
    compile(
        {"APPEND_EARLY FOO IF ~~ THEN BEGIN e SAY #1 IF ~~ THEN EXIT IF ~~ THEN GOTO 2 END END "
         "APPEND FOO IF ~~ THEN BEGIN a SAY #2 COPY_TRANS FOO e END "
         "IF ~~ THEN BEGIN b SAY #2 COPY_TRANS_LATE FOO 0 END END "
         "EXTEND_BOTTOM FOO 0 IF ~~ THEN GOTO 3 END"});
    DlgFile foo = saved("FOO");
    ASSERT_EQ(foo.states.size(), 9u);
    // FOO has six states of its own, followed by e as 6, a as 7 and b as 8. The ordinary
    // COPY_TRANS in a can find e because states from APPEND_EARLY are in place before the copies
    // are made.
    EXPECT_EQ(targets(foo.states[7]), "exit FOO:2");
    // The late copy is made after state 0 has been extended, though the extension stands further
    // down in the text. An ordinary COPY_TRANS would give the exit alone.
    EXPECT_EQ(targets(foo.states[8]), "exit FOO:3");
}

TEST_F(DCompile, IfFileExistsDropsWhatNamesAMissingDialogue) {
    compile(
        {"APPEND IF_FILE_EXISTS NOSUCH IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END END "
         "CHAIN IF_FILE_EXISTS NOSUCH2 c ~A~ EXIT "
         "EXTEND_BOTTOM FOO 0 IF ~~ THEN EXTERN IF_FILE_EXISTS NOSUCH3 0 "
         "IF ~~ THEN EXTERN IF_FILE_EXISTS FOO 4 END"});
    EXPECT_EQ(targets(saved("FOO").states[0]), "exit FOO:4");
    // Without IF_FILE_EXISTS, appending to a missing dialogue makes the batch fail; with it the
    // append is dropped and no file is made for the name.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out/NOSUCH.DLG"));
}

TEST_F(DCompile, ChosenTransitionsAreAltered) {
    // The actions work in the order written, each on what those before it left. Transition 0 is
    // given Wait(2), then Wait(3) is added, and the replacement at the end makes them Wait(12) and
    // Wait(13). An empty BEGIN END list does not limit the change: transitions 0 and 2 both get
    // Wait(3).
    std::string out = compile(
        {"ALTER_TRANS FOO BEGIN 5 END BEGIN 0 2 END BEGIN TRIGGER ~True()~ REPLY ~#3~ "
         "JOURNAL ~#4~ EPILOGUE ~GOTO 1~ ACTION ~Wait(2)~ FLAGS ~0x200~ END "
         "ALTER_TRANS FOO BEGIN 5 END BEGIN 2 END BEGIN \"trigger\" ~~ action ~~ EPILOGUE ~EXIT~ "
         "END "
         "ADD_TRANS_ACTION FOO BEGIN 5 END BEGIN END ~Wait(3)~ "
         "ADD_TRANS_ACTION FOO BEGIN 5 END BEGIN 9 END ~Wait(3)~ "
         "ADD_TRANS_TRIGGER FOO 5 ~See(Player1)~ DO 1 "
         "REPLACE_TRANS_ACTION FOO BEGIN 5 END BEGIN 0 END ~Wait(\\([0-9]\\))~ ~Wait(1\\1)~ "
         "REPLACE_TRANS_TRIGGER SCRIPTED BEGIN 0 END BEGIN END ~Player1~ ~Player2~"});
    EXPECT_NE(out.find("WARNING: ADD_TRANS_ACTION: [FOO] state 5 has no transition 9, SKIPPED\n"),
              std::string::npos)
        << out;
    DlgFile foo = saved("FOO");
    const std::vector<DlgTransition>& t = foo.states[5].transitions;
    // Transition 0 now leads to state 1 through its new epilogue, where transition 1 led from the
    // start. Transition 2 was given GOTO 1 as well, until the second ALTER_TRANS made it an exit.
    EXPECT_EQ(targets(foo.states[5]), "FOO:1 FOO:1 exit FOO:3");
    EXPECT_EQ(t[0].trigger, "True()\r\n");
    EXPECT_EQ(t[0].action, "Wait(12)\r\nWait(13)\r\n");
    EXPECT_EQ(strref(*t[0].reply), 3);
    ASSERT_TRUE(t[0].journal);
    EXPECT_EQ(strref(t[0].journal->text), 4);
    EXPECT_EQ(t[0].extra_flags, 0x200);
    // The number after DO picks a transition, so the trigger is added to transition 1 and not to
    // its neighbours.
    EXPECT_EQ(t[1].trigger, "See(Player1)\r\n");
    // An empty text in ALTER_TRANS removes the trigger altogether and does not leave an empty one
    // behind. It also shows that the field names may be quoted and in small letters.
    EXPECT_EQ(t[2].trigger, std::nullopt);
    // Wait(2) was removed by the empty action before Wait(3) was added. The digit stays 3 because
    // the last replacement names transition 0 only.
    EXPECT_EQ(t[2].action, "Wait(3)\r\n");
    EXPECT_EQ(saved("SCRIPTED").states[0].transitions[0].trigger, "See(Player2)");
}

TEST_F(DCompile, IfAndUnlessLimitTheChangesToTheTextsTheyMatch) {
    compile(
        {"ADD_TRANS_ACTION SCRIPTED BEGIN 0 END BEGIN END ~Wait(2)~ UNLESS ~Wait(1)~ "
         "ADD_TRANS_ACTION SCRIPTED BEGIN 0 END BEGIN END ~Wait(3)~ IF ~Wait([0-9])~ "
         "ADD_STATE_TRIGGER SCRIPTED 0 ~True()~ UNLESS ~See(~ "
         "ADD_TRANS_TRIGGER SCRIPTED 0 ~False()~ IF ~Player[0-9]~ UNLESS ~Player2~ "
         "REPLACE_TRANS_TRIGGER SCRIPTED BEGIN 0 END BEGIN END ~See~ ~Dead~ IF ~Player2~ "
         "ADD_STATE_TRIGGER FOO 0 ~True()~ 1 IF ~.~ "
         "REPLACE_STATE_TRIGGER FOO 2 ~True()~ UNLESS ~See~ "
         "REPLACE_TRANS_ACTION FOO BEGIN 5 END BEGIN END ~x~ ~y~ IF ~x~"});
    // Two of the five changes to SCRIPTED go through: Wait(3), since Wait(1) matches Wait([0-9]),
    // and False(), since the trigger has a Player1 and no Player2.
    DlgFile scripted = saved("SCRIPTED");
    EXPECT_EQ(scripted.states[0].trigger, "See(Player1)");
    // An added action goes after the old text, whereas the added trigger below goes in front of
    // it.
    EXPECT_EQ(scripted.states[0].transitions[0].action, "Wait(1)\r\nWait(3)\r\n");
    EXPECT_EQ(scripted.states[0].transitions[0].trigger, "False()\r\nSee(Player1)");
    // A missing text is an empty one: IF finds nothing in it, UNLESS lets the change happen.
    DlgFile foo = saved("FOO");
    EXPECT_EQ(foo.states[0].trigger, "");
    EXPECT_EQ(foo.states[1].trigger, "");
    EXPECT_EQ(foo.states[2].trigger, "True()\r\n");
}

TEST_F(DCompile, TextIsReplacedInEveryDialogueWhoseWholeNameMatches) {
    // The pattern foo.* in small letters matches FOOBAR, so letter case does not count. FOOBAR
    // exists in this batch alone, which is enough to make it a candidate.
    std::string out =
        compile({"BEGIN FOOBAR IF ~~ THEN BEGIN a SAY #1 IF ~~ DO ~Wait(1)~ EXIT END "
                 "REPLACE_ACTION_TEXT_REGEXP ~foo.*~ ~Wait(1)~ ~Wait(7)~ "
                 "REPLACE_TRIGGER_TEXT_REGEXP ~XYZ~ ~a~ ~b~"});
    // A pattern that matches no dialogue gives a warning and does not stop the batch: FOOBAR is
    // still saved with its change.
    EXPECT_NE(out.find("WARNING: REPLACE_TRIGGER_TEXT_REGEXP: no dialogue matches [XYZ]\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(saved("FOOBAR").states[0].transitions[0].action, "Wait(7)\r\n");
    // FOO lies in the override folder only, outside the resource index, and is not a candidate.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out/FOO.DLG"));
}

}  // namespace
}  // namespace mirel::dialogue
