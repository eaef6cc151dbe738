/*
 * Checks that compare_dialogues writes a REPLACE block holding just the states that differ between
 * two dialogues. The fixture puts the dialogue OLD into a game archive and loads that game; each
 * test then alters a copy of base_dialogue, writes it as a loose file and compares the two.
 * Dialogues with unequal numbers of states, or one that can't be found, must fail with nothing
 * written.
 */
#include <gtest/gtest.h>

#include <optional>

#include "tools/compare_fixture.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"
#include "tools/compare.h"

namespace mirel::tools {
namespace {

using compare_testing::CompareRun;
using compare_testing::run_compare;
using namespace mirel::testing;

DlgTransitionBytes exit_with(int32_t reply) {
    return {kDlgExit | kDlgReply, reply, 0, 0, 0, "", 0};
}

// Two states that end the dialogue, the second with an action.
DlgBytes base_dialogue() {
    DlgBytes d;
    // The states say texts 0 and 2 and the replies are 1 and 3, which leaves text 4 free for a
    // changed reply.
    d.states.push_back({0, -1, {exit_with(1)}});
    d.states.push_back({2, -1, {{kDlgExit | kDlgReply | kDlgAction, 3, 0, 0, 0, "", 0}}});
    d.actions = {"Wait(3)\r\n"};
    return d;
}

// A game with IDS files and a talk table; the dialogue OLD lies in its archive.
class CompareDialogues : public ::testing::Test {
  protected:
    TempDir dir;
    // Optional because the context can be loaded only once SetUp has written the game files.
    std::optional<resources::GameContext> game;

    void SetUp() override {
        std::vector<GameResource> resources;
        for (const auto& [name, text] : scripts::baf_testing::FakeGame{}.ids)
            resources.push_back({name, "IDS", text});
        resources.push_back({"OLD", "DLG", build_dlg(base_dialogue())});
        write_game(dir, {GameArchive{"data\\Dialog.bif", resources}});
        TlkFile tlk;
        // An entry's number is its place in this list, so "Well" is #2 and "Stay" is #4 in the
        // listing.
        for (const char* text : {"Hi", "Bye", "Well", "Go", "Stay"})
            tlk.entries.push_back({0, "", 0, 0, text});
        dir.write("dialog.tlk", tlk_file_bytes(tlk));
        resources::game_settings().candidate_dirs = {"."};
        ::testing::internal::CaptureStdout();
        game.emplace(resources::load_game());
        ::testing::internal::GetCapturedStdout();
        // The pointer is taken after emplace, when the context has reached its final place inside
        // the fixture.
        resources::game_settings().loaded = &*game;
    }

    CompareRun compare(const std::string& from, const std::string& to) {
        return run_compare([&](Channel& out) { compare_dialogues(*game, from, to, out); });
    }
};

TEST_F(CompareDialogues, ChangedStatesOfTheNewDialogueFormAReplaceBlock) {
    DlgBytes changed = base_dialogue();
    // Only state 1 changes, in its reply (3 to 4) and its action, so state 0 must be absent from
    // the block.
    changed.states[1].transitions[0].reply = 4;
    changed.actions = {"Wait(5)\r\n"};
    dir.write("mine/NEW.dlg", build_dlg(changed));
    CompareRun run = compare("OLD.DLG", "mine/NEW.dlg");
    // gtest evaluates the streamed text only if the check fails, so the empty optional is not
    // dereferenced on success.
    EXPECT_FALSE(run.failure) << *run.failure;
    EXPECT_EQ(run.listing,
              "REPLACE ~OLD~\n\n\nIF ~~ THEN BEGIN 1 // from:\n  SAY #2 /* ~Well~ */\n"
              "  IF ~~ THEN REPLY #4 /* ~Stay~ */ DO ~Wait(5)\n~ EXIT\nEND\n\nEND\n");

    // Equal dialogues still give the REPLACE heading and its END, with no state between them.
    dir.write("same.dlg", build_dlg(base_dialogue()));
    EXPECT_EQ(compare("OLD.DLG", "same.dlg").listing, "REPLACE ~OLD~\n\n\nEND\n");
}

TEST_F(CompareDialogues, DialoguesWithDifferentNumbersOfStatesFail) {
    DlgBytes shorter = base_dialogue();
    shorter.states.pop_back();
    dir.write("short.dlg", build_dlg(shorter));
    CompareRun run = compare("OLD.DLG", "short.dlg");
    EXPECT_EQ(run.failure.value_or(""), "different number of states");
    EXPECT_EQ(run.listing, "");

    CompareRun missing = compare("OLD.DLG", "NONE.DLG");
    EXPECT_EQ(missing.failure.value_or(""), "resource [NONE.DLG] not found");
    EXPECT_EQ(missing.listing, "");
}

}  // namespace
}  // namespace mirel::tools
