/*
 * Checks how literals, translation references and table indexes resolve to string numbers, and how
 * forced strings overwrite table entries. yes_game builds a small table for each test, while
 * translations, the queue of new strings and the next free number are program-wide state.
 * Resolving takes the game as an argument; set_forced_string finds it through
 * game_settings().loaded, which must be set first.
 */
#include <gtest/gtest.h>

#include "language/translation.h"
#include "base/failure.h"
#include "base/files.h"
#include "resources/game_context.h"
#include "support/temp_dir.h"

namespace mirel::dialogue {
namespace {

using resources::GameContext;
using resources::TlkEntry;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A game whose main table has "Yes" at 10 and 20 and whose female table differs at 10.
GameContext yes_game(bool with_female) {
    GameContext game;
    game.tlk.main_entries.resize(30);
    // Distinct filler texts keep any other entry from matching "Yes".
    for (int i = 0; i < 30; ++i) game.tlk.main_entries.edit(i).text = "t" + std::to_string(i);
    game.tlk.main_entries.edit(10).text = "Yes";
    game.tlk.main_entries.edit(20).text = "Yes";
    game.tlk.main_entries.set(7, TlkEntry{1, "SND7", 2, 3, "seven"});
    if (with_female) {
        game.tlk.female_entries = game.tlk.main_entries;
        // Only entry 20 differs, so 10 is left as the highest entry that reads "Yes" in both
        // tables.
        game.tlk.female_entries->edit(20).text = "Oui";
    }
    // Comes after the last edit so that the index covers the final texts.
    resources::rebuild_text_index(game.tlk);
    // The first number past the 30 entries, so the first queued string becomes 30.
    resources::set_next_strref(30);
    return game;
}

StringSource literal(std::string text, std::string sound = "") {
    return Literal{single_local_string(std::move(text), std::move(sound))};
}

TEST(ResolveString, ReusesTheHighestEqualEntryElseQueues) {
    testing::TempDir dir;
    GameContext game = yes_game(false);
    EXPECT_EQ(resolve_strref(game, literal("Yes")), 20);
    // Entry 20 has the text but no sound, so this literal is queued as a new string.
    EXPECT_EQ(resolve_strref(game, literal("Yes", "SND")), 30);
    EXPECT_EQ(resolve_strref(game, literal("New")), 31);
    // The second request finds the queued string, which is why the queue holds two strings and not
    // three.
    EXPECT_EQ(resolve_strref(game, literal("New")), 31);
    EXPECT_EQ(resources::strings_to_add().queue.size(), 2u);
    EXPECT_EQ(resolve_string(game, TlkIndex{4}), StringSource{TlkIndex{4}});
}

TEST(ResolveString, FemaleEntryMustMatchToo) {
    testing::TempDir dir;
    GameContext game = yes_game(true);
    EXPECT_EQ(resolve_strref(game, literal("Yes")), 10);
}

TEST(ResolveString, TranslationsResolveThroughTheTopTable) {
    testing::TempDir dir;
    GameContext game = yes_game(false);
    add_translation(5, TraRef{6});
    add_translation(6, literal("Yes"));
    EXPECT_EQ(resolve_strref(game, TraRef{5}), 20);
    EXPECT_EQ(string_text(game, TraRef{5}), "Yes");
    // An entry with a sound comes back in source form with delimiters, one without as bare text.
    EXPECT_EQ(string_text(game, TlkIndex{7}), "~seven~ [SND7]");
    CaptureStdout();
    EXPECT_THROW(resolve_strref(game, TraRef{9}), NotFound);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: No translation provided for @9\n");

    // References that lead back to themselves fail instead of recursing without end.
    add_translation(1, TraRef{2});
    add_translation(2, TraRef{1});
    add_translation(3, TraRef{3});
    // 1 leads to 2 and back; 3 names itself.
    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        EXPECT_THROW(resolve_strref(game, TraRef{n}), Failure);
        EXPECT_THROW(string_text(game, TraRef{n}), Failure);
    }
    // With no game loaded the call would throw Failure anyway, and the loop would go untested.
    resources::game_settings().loaded = &game;
    EXPECT_THROW(set_forced_string(4, TraRef{1}), Failure);
    // game is a local, so the global pointer must not outlive it.
    resources::game_settings().loaded = nullptr;
}

TEST(ResolveString, ExistingTranslationsReport) {
    testing::TempDir dir;
    GameContext game = yes_game(false);
    add_translation(2, literal("brand new"));
    add_translation(1, literal("Yes"));
    add_translation(3, TlkIndex{7});
    Channel channel = open_without_backup("report.txt", true);
    report_existing_translations(channel, game);
    channel.close();
    // Sorted by number, not by order of adding. @2 has no entry yet, so it is queued instead of
    // listed.
    EXPECT_EQ(dir.read("report.txt"), "@1 is #20\n@3 is #7\n");
    EXPECT_EQ(resources::strings_to_add().queue.size(), 1u);
}

TEST(ForcedStrings, CopyAnEntryOrSetTextAndSound) {
    testing::TempDir dir;
    GameContext game = yes_game(true);
    EXPECT_THROW(set_forced_string(3, TlkIndex{7}), Failure);
    resources::game_settings().loaded = &game;
    set_forced_string(3, TlkIndex{7});
    // The whole entry is copied, numbers included.
    EXPECT_EQ(game.tlk.main_entries[3], (TlkEntry{1, "SND7", 2, 3, "seven"}));
    EXPECT_EQ((*game.tlk.female_entries)[3], (TlkEntry{1, "SND7", 2, 3, "seven"}));
    set_forced_string(7, Literal{LocalString{"m", "MS", "f", "FS"}});
    // A literal replaces only text and sound; 1, 2 and 3 stay.
    EXPECT_EQ(game.tlk.main_entries[7], (TlkEntry{1, "MS", 2, 3, "m"}));
    EXPECT_EQ((*game.tlk.female_entries)[7], (TlkEntry{1, "FS", 2, 3, "f"}));
    EXPECT_TRUE(game.tlk.main_modified);
    EXPECT_TRUE(game.tlk.female_modified);
    // 30 is one past the last entry; forcing does not grow the table.
    EXPECT_THROW(set_forced_string(30, TlkIndex{7}), Failure);
}

}  // namespace
}  // namespace mirel::dialogue
