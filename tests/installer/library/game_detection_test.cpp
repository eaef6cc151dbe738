/*
 * Writes small marker files into a temporary folder and checks which game, included content and
 * engine are recognised from them. Each table row is a set of files together with the answers
 * expected from recognised_game, game_is, game_includes and engine_is. A second, shorter check
 * covers alternative spellings of the game keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/library/builtin.h"
#include "resources/game_context.h"
#include "support/temp_dir.h"

namespace mirel::installer::library {
namespace {

// The marker files of each game (in override, or the game folder for program files) and what
// the three predicates then say.
TEST(GameDetection, TheFirstRowWhoseMarkersArePresentIsTheGame) {
    struct Case {
        std::vector<std::string> files;
        std::string game;
        std::string includes;  // a key GAME_INCLUDES holds for
        std::string not_includes;
        std::string engine;
    };
    // Several rows differ by one file to show what that file decides. AR6200.ARE with engine.lua
    // is bg2ee, and adding BG2600.ARE makes it eet, so the larger set has to be tried first.
    // BD0010.ARE leaves the game bgee but adds sod, and 25STWEAP.2DA moves tutu from engine soa to
    // tob.
    const Case cases[] = {
        {{"engine.lua", "override/BG2600.ARE", "override/AR6200.ARE"},
         "eet",
         "sod",
         "iwd",
         "bg2ee"},
        {{"engine.lua", "override/AR6200.ARE"}, "bg2ee", "tob", "bg1", "bg2ee"},
        {{"override/UI.MENU", "override/AR2600.ARE", "override/BD0010.ARE"},
         "bgee",
         "sod",
         "soa",
         "bgee"},
        {{"override/UI.MENU", "override/AR2600.ARE"}, "bgee", "totsc", "sod", "bgee"},
        {{"override/AR2600.ARE", "override/AR6200.ARE", "override/AR7200.ARE"},
         "bgt",
         "bg1",
         "iwd",
         "tob"},
        {{"override/FW2600.ARE"}, "tutu", "bg1", "totsc", "soa"},
        {{"override/FW2600.ARE", "override/25STWEAP.2DA"}, "tutu", "bg1", "soa", "tob"},
        {{"override/AERIEJ.DLG"}, "soa", "soa", "tob", "soa"},
        {{"IDMain.exe", "override/AR9100.ARE"}, "how", "how", "totlm", "how"},
        {{"override/DMORTE.DLG"}, "pst", "pst", "bg1", "pst"},
        {{}, "", "", "bg1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game);
        // A new folder for each row, so markers of an earlier row cannot influence the next one.
        testing::TempDir dir;
        for (const std::string& f : c.files) dir.write(f, "x");
        resources::GameContext game = resources::empty_game();
        // Needed for the markers outside override, such as engine.lua and IDMain.exe.
        game.game_dir = ".";
        game.search_dirs = {"override"};
        EXPECT_EQ(recognised_game(game), c.game);
        // With no markers there is no game, and even a list of several keys must not match. The
        // other columns hold no usable keys in this row.
        if (c.game.empty()) {
            EXPECT_FALSE(game_is(game, "bg1 soa tob"));
            continue;
        }
        // The argument is a list separated by spaces: one matching word is enough, and an unknown
        // word before it does no harm.
        EXPECT_TRUE(game_is(game, "nothing " + c.game));
        EXPECT_TRUE(game_includes(game, c.includes));
        EXPECT_FALSE(game_includes(game, c.not_includes));
        EXPECT_TRUE(engine_is(game, c.engine));
    }
    testing::TempDir dir;
    dir.write("override/AERIEJ.DLG", "x");
    resources::GameContext game = resources::empty_game();
    game.search_dirs = {"override"};
    // Old spellings of the keys, in any letter case.
    EXPECT_TRUE(game_is(game, "BG2"));
    // A key of another game must still be refused.
    EXPECT_FALSE(game_is(game, "iwd1"));
}

}  // namespace
}  // namespace mirel::installer::library
