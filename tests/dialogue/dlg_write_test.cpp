/*
 * Checks the DLG writer by comparing whole byte images, or by reading single fields out of what it
 * wrote. Expected images come from build_dlg on a DlgBytes description; the dialogue under test is
 * either loaded from such an image or put together with make_state and make_transition. The save
 * helper then writes it to disk and reads it back. Files are opened by bare relative names, so a
 * TempDir has to be alive first. Failures are provoked through both forms of marshal_dlg, and
 * through marshal_dlg_bytes with counts the caller supplies.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dialogue/dlg_file.h"
#include "base/failure.h"
#include "base/files.h"
#include "support/dlg_files.h"
#include "support/temp_dir.h"

namespace mirel::dialogue {
namespace {

using namespace mirel::testing;

// Googletest allows one stdout capture at a time, so this one is ended before returning and save
// can start its own.
DlgFile load_quietly(const std::string& name, const std::string& bytes) {
    ::testing::internal::CaptureStdout();
    DlgFile d = unmarshal_dlg(name, bytes);
    ::testing::internal::GetCapturedStdout();
    return d;
}

// The bytes a save writes, with its message.
std::string save(DlgFile& d, std::string* printed = nullptr) {
    ::testing::internal::CaptureStdout();
    Channel out = open_without_backup("out.dlg", true);
    marshal_dlg(d, out);
    std::string message = ::testing::internal::GetCapturedStdout();
    if (printed) *printed = message;
    // The channel is still in scope here, so the comparison relies on marshal_dlg having flushed
    // everything to disk.
    return load_file("out.dlg");
}

// A table entry is two 32-bit values, the text's offset from the start of the file and then its
// length.
std::string text_at(const std::string& bytes, size_t entry) {
    return bytes.substr(get32(bytes, entry), get32(bytes, entry + 4));
}

// A file in the exact form the program writes: every field and flag, both journal bits
// together, 8-character target names and weights that reorder the state triggers.
DlgBytes canonical() {
    DlgBytes d;
    d.flags = 1;
    d.state_triggers = {"NumTimesTalkedTo(0)", "True()\r\nFalse()", "Global(\"a\",\"GLOBAL\",1)"};
    d.transition_triggers = {"See(Player1)", "Dead(\"x\")"};
    d.actions = {"SetGlobal(\"a\",\"GLOBAL\",1)\r\nEscapeArea()", "Kill(Myself)"};
    // The second value is the state's trigger index, with -1 for none. States 1000, 1002 and 1003
    // use 2, 0 and 1, so the table is not in state order and only weights kept from loading can
    // reproduce it. Flags 32 here and 1024 below have no constant, yet must survive too.
    d.states.push_back({1000,
                        2,
                        {
                            {kDlgReply | kDlgTrigger | kDlgAction | kDlgJournal | kDlgSolved, 1, 2,
                             0, 0, "OTHERDLG", 4},
                            {kDlgReply | kDlgExit | kDlgJournal | kDlgUnsolved | kDlgSolved | 32, 3,
                             4, 0, 0, "", 0},
                        }});
    d.states.push_back({1001, -1, {{kDlgAction | kDlgExit | 1024, 0, 0, 0, 1, "", 0}}});
    d.states.push_back({1002, 0, {{kDlgTrigger | kDlgJournal, 0, 5, 1, 0, "MINE", 0}}});
    d.states.push_back({1003, 1, {}});
    return d;
}

TEST(MarshalDlg, SavingALoadedFileGivesItsBytesBack) {
    TempDir dir;
    const std::string bytes = build_dlg(canonical());
    DlgFile d = load_quietly("mine", bytes);
    std::string printed;
    EXPECT_EQ(save(d, &printed), bytes);
    // The printed name comes from the dialogue, in upper case, and not from out.dlg, the path
    // being written.
    EXPECT_EQ(printed, "[MINE.DLG] saved\t4 states, 4 trans, 3 strig, 2 ttrig, 2 actions\n");
}

// Unused fields become 0, texts are normalized, names are cut to 8 and the pool takes the
// writer's order.
TEST(MarshalDlg, SavingCanonicalizesWhatTheFlagsDoNotUse) {
    TempDir dir;
    DlgBytes loose;
    loose.state_triggers = {"A()  \r\n  B()"};
    loose.transition_triggers = {"", "C()\tD()"};
    loose.actions = {"E()\n"};
    loose.states.push_back({7,
                            0,
                            {
                                {kDlgExit | kDlgAction, 99, 98, 97, 0, "SOMEWHERE", 5},
                                {kDlgTrigger, 0, 0, 1, 0, "abcdefgh", 3},
                            }});
    DlgFile d = load_quietly("loose", build_dlg(loose));
    // The long name is set in memory, after loading, so that the cut to NINECHAR happens in the
    // writer.
    d.states[0].transitions[1].next = StateRef{"NINECHARS", 3};

    DlgBytes tidy;
    tidy.state_triggers = {"A()\r\nB()"};
    // The empty trigger at index 0 is used by no transition and disappears, so C() and D() move
    // from index 1 to 0.
    tidy.transition_triggers = {"C()\r\nD()"};
    tidy.actions = {"E()\r\n"};
    tidy.states.push_back({7,
                           0,
                           {
                               {kDlgExit | kDlgAction, 0, 0, 0, 0, "", 0},
                               {kDlgTrigger, 0, 0, 0, 0, "NINECHAR", 3},
                           }});
    EXPECT_EQ(save(d), build_dlg(tidy));
}

// States with a weight come first in ascending order, then those without one, and ties keep state
// order. In the first case T2 (0) precedes T0 (2) and T1 (none) is last, so the states are written
// with indices 1, 2, 0 and, lacking a trigger, -1.
TEST(MarshalDlg, StateTriggersAreOrderedByWeight) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::optional<int32_t>>> states;  // trigger, weight
        std::vector<int32_t> indices;                                        // written per state
        std::vector<std::string> table;
    };
    const Case cases[] = {
        {"weights 2, none, 0 and an untriggered state",
         {{"T0", 2}, {"T1", std::nullopt}, {"T2", 0}, {"", std::nullopt}},
         {1, 2, 0, -1},
         {"T2", "T0", "T1"}},
        {"equal weights keep state order",
         {{"T0", 5}, {"T1", 1}, {"T2", 5}, {"T3", 1}},
         {2, 0, 3, 1},
         {"T1", "T3", "T0", "T2"}},
        // A weight on a state without trigger moves nothing into the table.
        {"untriggered states between unweighted ones",
         {{"", std::nullopt}, {"T1", std::nullopt}, {"", 0}, {"T3", std::nullopt}},
         {-1, 0, -1, 1},
         {"T1", "T3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DlgFile d{"W", {}, 0};
        for (const auto& [trigger, weight] : c.states) {
            // All states start with the same label "x", which makes the renumbering checked at the
            // end visible.
            d.states.push_back(make_state(TlkIndex{0}, "x", {}));
            d.states.back().trigger = trigger;
            d.states.back().weight = weight;
        }
        std::string bytes = save(d);
        // State records start at byte 52 and take 16 bytes each, with the trigger index in the
        // last four.
        for (size_t i = 0; i < c.states.size(); ++i)
            EXPECT_EQ(int32_t(get32(bytes, 52 + 16 * i + 12)), c.indices[i]) << "state " << i;
        uint32_t table = get32(bytes, kDlgStateTriggerTable);
        // The count is asserted so that a short table stops the test before entries past its end
        // are read.
        ASSERT_EQ(get32(bytes, 28), c.table.size());
        for (size_t k = 0; k < c.table.size(); ++k)
            EXPECT_EQ(text_at(bytes, table + 8 * k), c.table[k]) << "entry " << k;
        // Saving renumbers the labels.
        for (size_t i = 0; i < d.states.size(); ++i)
            EXPECT_EQ(d.states[i].label, std::to_string(i));
    }
}

// Reply, action and exit bits are derived from the fields alone, so setting them in extra_flags
// has no effect. The solved bit is different: 256 in extra_flags is kept beside an unsolved
// journal.
TEST(MarshalDlg, FlagsFollowTheFields) {
    struct Case {
        const char* what;
        int32_t extra_flags;
        std::optional<JournalKind> journal;
        uint32_t flags;
    };
    const Case cases[] = {
        {"journal", 0, JournalKind::Journal, kDlgJournal},
        {"solved journal", 0, JournalKind::SolvedJournal, kDlgJournal | kDlgSolved},
        {"unsolved journal", 0, JournalKind::UnsolvedJournal, kDlgJournal | kDlgUnsolved},
        {"unsolved with the solved bit kept", 256, JournalKind::UnsolvedJournal,
         kDlgJournal | kDlgUnsolved | kDlgSolved},
        {"other bits kept", 32 | 128 | 4096, std::nullopt, 32 | 128 | 4096},
        {"derived bits in extra_flags are dropped", kDlgReply | kDlgAction | kDlgExit, std::nullopt,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DlgTransition t = make_transition(StateRef{"X", 0});
        t.extra_flags = c.extra_flags;
        if (c.journal) t.journal = DlgJournal{*c.journal, TlkIndex{9}};
        DlgFile d{"F", {make_state(TlkIndex{0}, "0", {t})}, 0};
        // With a single state the transitions start at 52 + 16 = 68, and the flags are the first
        // four bytes there.
        EXPECT_EQ(get32(save(d), 52 + 16), c.flags);
    }
}

TEST(MarshalDlg, UnresolvedContentFailsAndWritesNothing) {
    struct Case {
        const char* what;
        void (*spoil)(DlgFile&);
        const char* message;
    };
    const Case cases[] = {
        {"literal say",
         [](DlgFile& d) {
             d.states[1].say = Literal{{"Hi", "", "Hi", ""}};
         },
         "tlk_ify: ls"},
        {"translation reply", [](DlgFile& d) { d.states[0].transitions[0].reply = TraRef{4}; },
         "tlk_ify: ts"},
        {"translation journal",
         [](DlgFile& d) {
             d.states[0].transitions[0].journal = DlgJournal{JournalKind::Journal, TraRef{1}};
         },
         "tlk_ify: ts"},
        {"label target",
         [](DlgFile& d) { d.states.push_back(make_state(TlkIndex{3}, "a", "OTHER", "b")); },
         "emit_dlg symbolic transition"},
        {"copy-trans target",
         [](DlgFile& d) {
             d.states[1].transitions.push_back(make_transition(CopyTrans{"O", "3"}));
         },
         "unresolved COPY_TRANS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Each case loads a new copy, so one spoiled field cannot hide behind another.
        DlgFile d = load_quietly("mine", build_dlg(canonical()));
        c.spoil(d);

        dir.write("kept.dlg", "old bytes");
        bool opened = false;
        try {
            // This form receives a function that opens the file. Content has to be resolved before
            // that function is called, because opening for writing would already destroy the old
            // bytes.
            marshal_dlg(d, [&] {
                opened = true;
                return open_without_backup("kept.dlg", true);
            });
            ADD_FAILURE() << "saved";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), c.message);
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(dir.read("kept.dlg"), "old bytes");

        // Here the channel is open beforehand, so the file exists but must stay empty: the failure
        // has to come before the first byte is written.
        Channel out = open_without_backup("open.dlg", true);
        EXPECT_THROW(marshal_dlg(d, out), Failure);
        out.close();
        EXPECT_EQ(std::filesystem::file_size("open.dlg"), 0u);
    }
}

TEST(MarshalDlg, CountMismatchesFailInOrder) {
    TempDir dir;
    DlgFile d = load_quietly("mine", build_dlg(canonical()));
    const DlgCounts right = count_dlg(d);
    EXPECT_EQ(right, (DlgCounts{4, 4, 3, 2, 2}));
    // The right counts must build the image first, otherwise the failures below would prove
    // nothing.
    EXPECT_EQ(marshal_dlg_bytes(d, right), build_dlg(canonical()));

    struct Case {
        int32_t DlgCounts::*field;
        int32_t delta;
        const char* message;
    };
    // The array order is the order in which the counts must be checked, since the loop below
    // spoils every entry after the current one.
    const Case cases[] = {
        {&DlgCounts::transitions, -1, "trans count mismatch"},
        {&DlgCounts::state_triggers, 1, "strig count mismatch"},
        {&DlgCounts::transition_triggers, -2, "ttrig count mismatch"},
        {&DlgCounts::actions, 3, "action count mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        DlgCounts wrong = right;
        // For the strig case the counts become 4 transitions, 4 strig, 3 ttrig and 3 actions, and
        // only strig may be reported.
        wrong.*c.field += c.delta;
        // Every later count wrong as well: the first mismatch in order is the one reported.
        for (const Case& later : cases)
            if (&later > &c) wrong.*later.field += 1;
        try {
            marshal_dlg_bytes(d, wrong);
            ADD_FAILURE() << "built";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), c.message);
        }
    }
}

// Whitespace after a closing parenthesis, however long, becomes one CRLF. A parenthesis followed
// by other text or by the end gets nothing, and whitespace elsewhere stays, as in "  A (1) ". Text
// already in this form is unchanged, which the round trip of canonical() depends on.
TEST(NormalizeScriptText, CloseParenthesisEndsTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"A(1)  \r\n  B(2)", "A(1)\r\nB(2)"},
        {"A(1)", "A(1)"},
        {"A(1)\n", "A(1)\r\n"},
        {"A(1)x B( ) )\t)", "A(1)x B( )\r\n)\r\n)"},
        {"  A (1) ", "  A (1)\r\n"},
        {"", ""},
    };
    for (auto [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(normalize_script_text(in), out);
    }
}

}  // namespace
}  // namespace mirel::dialogue
