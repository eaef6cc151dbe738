/*
 * Checks how raw DLG bytes are turned into a DlgFile. Each test describes a dialogue as DlgBytes,
 * has build_dlg lay it out as a file, in some tests overwrites single 32-bit fields of that image,
 * and passes it to load. It then compares the resulting states, the printed messages and the index
 * of incoming transitions. That index and its from_comments switch are global, so within a test
 * the order of loads matters.
 */
#include <gtest/gtest.h>

#include "dialogue/dlg_file.h"
#include "support/dlg_files.h"
#include "support/temp_dir.h"

namespace mirel::dialogue {
namespace {

using namespace mirel::testing;

// Runs the loader with standard output captured.
DlgFile load(const std::string& name, const std::string& bytes, std::string* printed = nullptr) {
    ::testing::internal::CaptureStdout();
    // A heap copy of exactly the file's size, so that a read past its end is caught by the
    // address sanitizer.
    std::string exact(bytes);
    DlgFile d = unmarshal_dlg(name, exact);
    // Ends the capture started above. GoogleTest allows one stdout capture at a time, so this has
    // to happen before load can be called again.
    std::string out = ::testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return d;
}

// Leaves the other fields as make_transition sets them, so an expected value spells out just what
// the file adds.
DlgTransition transition(DlgTarget next) {
    return make_transition(std::move(next));
}

TEST(UnmarshalDlg, ReadsEveryFieldAndFlag) {
    TempDir dir;
    DlgBytes d;
    d.flags = 3;
    d.state_triggers = {"True()", "Global(\"x\",\"GLOBAL\",1)", ""};
    d.transition_triggers = {"See(Player1)\r\nTrue()"};
    d.actions = {"SetGlobal(\"x\",\"GLOBAL\",1)"};
    // State 0: trigger entry 1; every kind of transition.
    d.states.push_back(
        {100,
         1,
         {
             {kDlgReply | kDlgTrigger | kDlgAction | kDlgJournal, 5, 6, 0, 0, "foo", 2},
             {kDlgExit | kDlgJournal | kDlgSolved | 32, 0, 7, 0, 0, "IGNORED", 9},
             {kDlgJournal | kDlgUnsolved | kDlgSolved | 512, 0, 8, 0, 0, "ABCDEFGH", 1},
             {kDlgExit | kDlgUnsolved, 0, 0, 0, 0, "", 0},
         }});
    // State 1: no trigger; state 2: trigger entry 0; state 3: an entry with empty text.
    d.states.push_back({101, -1, {{kDlgExit, 0, 0, 0, 0, "", 0}}});
    d.states.push_back({102, 0, {}});
    d.states.push_back({103, 2, {}});

    std::string printed;
    // The mixed-case name checks that the loader stores names in upper case; the target "foo"
    // below must become "FOO" in the same way.
    DlgFile got = load("MyDlg", build_dlg(d), &printed);
    EXPECT_EQ(printed, "[MYDLG.DLG] loaded\n");

    DlgTransition full = transition(StateRef{"FOO", 2});
    full.reply = TlkIndex{5};
    full.journal = DlgJournal{JournalKind::Journal, TlkIndex{6}};
    full.trigger = "See(Player1)\r\nTrue()";
    full.action = "SetGlobal(\"x\",\"GLOBAL\",1)";
    // The exit flag wins over the target fields, so "IGNORED" and 9 leave no trace. Bit 32 belongs
    // to no known field and is kept in extra_flags.
    DlgTransition solved = transition(Exit{});
    solved.journal = DlgJournal{JournalKind::SolvedJournal, TlkIndex{7}};
    solved.extra_flags = 32;
    // With both kind bits only the unsolved one is taken out.
    DlgTransition both = transition(StateRef{"ABCDEFGH", 1});
    // The 256 in the next line is the solved bit left over, next to the unknown bit 512. The
    // target name has eight characters, which fills its field with no room for a terminator.
    both.journal = DlgJournal{JournalKind::UnsolvedJournal, TlkIndex{8}};
    both.extra_flags = 256 | 512;
    // The unsolved bit without a journal still leaves the flags.
    DlgTransition bare_exit = transition(Exit{});

    DlgFile want{"MYDLG", {}, 3};
    want.states.push_back(make_state(TlkIndex{100}, "0", {full, solved, both, bare_exit}));
    want.states[0].trigger = "Global(\"x\",\"GLOBAL\",1)";
    // The weight is the index of the state's trigger entry: state 0 uses entry 1 and state 2 uses
    // entry 0. State 3 points at entry 2, whose text is empty, and is expected just as make_state
    // builds it.
    want.states[0].weight = 1;
    want.states.push_back(make_state(TlkIndex{101}, "1", {transition(Exit{})}));
    want.states.push_back(make_state(TlkIndex{102}, "2", {}));
    want.states[2].trigger = "True()";
    want.states[2].weight = 0;
    want.states.push_back(make_state(TlkIndex{103}, "3", {}));
    EXPECT_EQ(got, want);

    // Only targets that are states are indexed.
    EXPECT_EQ(from_sources("FOO", 2), (std::vector<FromSource>{{"MYDLG", 0, 0}}));
    EXPECT_EQ(from_sources("ABCDEFGH", 1), (std::vector<FromSource>{{"MYDLG", 0, 2}}));
    // There is one key per target, here FOO 2 and ABCDEFGH 1. The two exits add none, not even the
    // one with a dialogue name in its fields.
    EXPECT_EQ(dlg_format_state().from_index.size(), 2u);
}

TEST(UnmarshalDlg, FromIndexListsNewestFirstAndOnlyWhileEnabled) {
    TempDir dir;
    // The state with transitions comes after prefix_states empty ones, so its number equals that
    // argument. Its targets "a" and "A" must end up under the same key.
    auto to_a3 = [](int32_t prefix_states) {
        DlgBytes d;
        for (int i = 0; i < prefix_states; ++i) d.states.push_back({0, -1, {}});
        d.states.push_back({0, -1, {{0, 0, 0, 0, 0, "a", 3}, {0, 0, 0, 0, 0, "A", 3}}});
        return build_dlg(d);
    };
    load("a", to_a3(0));
    load("b", to_a3(1));
    EXPECT_EQ(from_sources("A", 3),
              (std::vector<FromSource>{{"B", 1, 1}, {"B", 1, 0}, {"A", 0, 1}, {"A", 0, 0}}));

    dlg_format_state().from_comments = false;
    // Loading c with recording off adds nothing, but the four entries from before stay in the
    // index.
    load("c", to_a3(0));
    EXPECT_EQ(from_sources("A", 3).size(), 4u);
}

// Files that cannot be read as a whole come back without states; broken text entries only lose
// their text.
TEST(UnmarshalDlg, DamagedFiles) {
    DlgBytes base;
    base.state_triggers = {"True()"};
    base.transition_triggers = {"See(Player1)"};
    base.actions = {"Kill(Myself)"};
    base.states.push_back({10, 0, {{kDlgTrigger | kDlgAction | kDlgExit, 0, 0, 0, 0, "", 0}}});
    base.states.push_back({11, -1, {{kDlgExit, 0, 0, 0, 0, "", 0}}});
    const std::string good = build_dlg(base);
    // Each entry of a text table is an offset at +0 and a length at +4. The patches below rely on
    // this, on the 52-byte header and on 16-byte state entries with the first transition at +4 and
    // the count at +8.
    const uint32_t strig_table = get32(good, kDlgStateTriggerTable);
    // In a transition entry the trigger index is at +12 and the action index at +16.
    const uint32_t transition_table = get32(good, kDlgTransitionTable);

    // Works on a copy of the good image, so each case differs from it just in the fields named.
    auto patched = [&](std::initializer_list<std::pair<size_t, uint32_t>> fields) {
        std::string bytes = good;
        for (auto [at, v] : fields) set32(bytes, at, v);
        return bytes;
    };
    const std::string invalid_text =
        "WARNING: FOO has an invalid trigger/action (0), defaulting to \"\"\n";
    struct Case {
        const char* what;
        std::string bytes;
        size_t states;        // loaded states
        std::string printed;  // everything before the "loaded" line
    };
    // The large values sit at the edges of 32-bit arithmetic: 0x7FFFFFF0 plus one 16-byte entry
    // passes the signed maximum, and 0xFFFFFFF0 is -16 when read as signed. An action index of -1
    // gives an empty text without a warning, unlike index 9.
    const Case cases[] = {
        {"48 bytes", good.substr(0, 48), 0, "WARNING: FOO is not a valid DLG file (too small)"},
        {"bare header", patched({{kDlgStateCount, 0}}).substr(0, 52), 0, ""},
        {"wrong signature", "DLG V2.0" + good.substr(8), 0, ""},
        {"state table past the end", patched({{kDlgStateTable, 0x7FFFFFF0}}), 0,
         "ERROR: problem loading state 0: "},
        {"negative state table", patched({{kDlgStateTable, 0xFFFFFFF0}}), 0,
         "ERROR: problem loading state 0: "},
        {"more states than the file holds", patched({{kDlgStateCount, 0x7FFFFFFF}}), 0,
         "ERROR: problem loading state "},
        {"transition count past the end", patched({{52 + 16 + 8, 0x10000000}}), 0,
         "ERROR: problem loading state 1: "},
        {"first transition negative", patched({{52 + 4, 0x80000000}}), 0,
         "ERROR: problem loading state 0: "},
        {"state-trigger table past the end", patched({{kDlgStateTriggerTable, 0xFFFFFFF8}}), 2,
         invalid_text},
        {"trigger text past the end", patched({{strig_table + 4, 0x7FFFFFFF}}), 2, invalid_text},
        {"trigger text negative length", patched({{strig_table + 4, 0xFFFFFFFF}}), 2, invalid_text},
        {"trigger text at negative offset", patched({{strig_table, 0x80000000}}), 2, invalid_text},
        // The action is read before the trigger.
        {"action and trigger outside",
         patched({{transition_table + 12, 5}, {transition_table + 16, 9}}), 2,
         "WARNING: FOO has an invalid trigger/action (9), defaulting to \"\"\n"
         "WARNING: FOO has an invalid trigger/action (5), defaulting to \"\"\n"},
        {"transition-trigger table outside", patched({{kDlgTransitionTriggerTable, 0x7FFFFFFC}}), 2,
         invalid_text},
        {"negative action index", patched({{transition_table + 16, 0xFFFFFFFF}}), 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string printed;
        DlgFile d = load("foo", c.bytes, &printed);
        EXPECT_EQ(d.name, "FOO");
        ASSERT_EQ(d.states.size(), c.states);
        // Makes sure the subtraction of 17, the length of "[FOO.DLG] loaded" and its newline,
        // cannot wrap around.
        ASSERT_GE(printed.size(), std::string("[FOO.DLG] loaded\n").size());
        EXPECT_EQ(printed.substr(printed.size() - 17), "[FOO.DLG] loaded\n");
        std::string before = printed.substr(0, printed.size() - 17);
        // True when the expected text starts with ERROR. Such cases are compared by prefix,
        // because the reason after the colon is not fixed here.
        if (c.printed.rfind("ERROR", 0) == 0) {
            // Garbage read as earlier states may warn first; the failing state ends the output.
            size_t last_line = before.rfind('\n', before.size() - 2);
            last_line = last_line == std::string::npos ? 0 : last_line + 1;
            EXPECT_EQ(before.substr(last_line, c.printed.size()), c.printed) << before;
        } else {
            EXPECT_EQ(before, c.printed);
        }
        if (c.states == 0) {
            EXPECT_EQ(d.flags, 0);
        }
    }
}

// States may share transitions and texts, but not so much that the same bytes
// multiply without bound in memory.
TEST(UnmarshalDlg, SharedEntriesAreBoundedByTheFileSize) {
    DlgBytes d;
    d.states.push_back({0, -1, std::vector<DlgTransitionBytes>(4, {kDlgExit, 0, 0, 0, 0, "", 0})});
    for (int i = 0; i < 3; ++i) d.states.push_back({i + 1, -1, {}});
    std::string bytes = build_dlg(d);
    ASSERT_EQ(bytes.size(), 52u + 4 * 16 + 4 * 32);  // room for 244 / 16 = 15 transitions
    // Makes states 1 to states - 1 use the four transitions of state 0 by setting their first
    // index to 0 and their count to 4. share(3) gives 3 * 4 = 12 transitions, within the 15
    // allowed; share(4) gives 16 and fails at state 3.
    auto share = [&](int states) {
        std::string shared = bytes;
        for (int i = 1; i < states; ++i) {
            set32(shared, 52 + 16 * i + 4, 0);
            set32(shared, 52 + 16 * i + 8, 4);
        }
        return shared;
    };
    TempDir dir;
    DlgFile three = load("foo", share(3));
    ASSERT_EQ(three.states.size(), 4u);
    EXPECT_EQ(three.states[2].transitions.size(), 4u);
    std::string printed;
    // Going over the limit discards the states already read as well, not just the one that failed.
    EXPECT_TRUE(load("foo", share(4), &printed).states.empty());
    EXPECT_EQ(printed.rfind("ERROR: problem loading state 3: ", 0), 0u) << printed;

    // 2000 transitions sharing one 60000-byte action would copy 120 MB out of a 124 kB file.
    DlgBytes texts;
    texts.actions = {std::string(60000, 'x')};
    texts.states.push_back(
        {0, -1, std::vector<DlgTransitionBytes>(2000, {kDlgAction | kDlgExit, 0, 0, 0, 0, "", 0})});
    EXPECT_TRUE(load("foo", build_dlg(texts), &printed).states.empty());
    EXPECT_EQ(printed.rfind("ERROR: problem loading state 0: ", 0), 0u) << printed;
    // Twenty copies come to 1.2 MB from a file of about 61 kB and still load, so moderate sharing
    // of a long text is accepted.
    texts.states[0].transitions.resize(20);
    ASSERT_EQ(load("foo", build_dlg(texts)).states.size(), 1u);
}

TEST(UnmarshalDlg, UnreadableTextsBecomeEmptyAndLoseTheirWeight) {
    TempDir dir;
    DlgBytes d;
    d.state_triggers = {"True()"};
    d.actions = {"Kill(Myself)"};
    // None of the indexes has an entry: state trigger 3 of one, transition trigger 7 of none, and
    // action -1.
    d.states.push_back({10, 3, {{kDlgTrigger | kDlgAction | kDlgExit, 0, 0, 7, -1, "", 0}}});
    DlgFile got = load("foo", build_dlg(d));
    ASSERT_EQ(got.states.size(), 1u);
    EXPECT_EQ(got.states[0].trigger, "");
    EXPECT_EQ(got.states[0].weight, std::nullopt);
    const DlgTransition& t = got.states[0].transitions.at(0);
    // The flags said that a trigger and an action exist, so both are present but empty, which is
    // not the same as absent.
    EXPECT_EQ(t.trigger, std::optional<std::string>(""));
    EXPECT_EQ(t.action, std::optional<std::string>(""));
}

}  // namespace
}  // namespace mirel::dialogue
