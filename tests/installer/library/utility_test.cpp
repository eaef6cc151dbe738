/*
 * Checks the built-in library functions for substrings, spell names and numbers, and unique file
 * names. Each test sets up an empty game, adds search directories or files where the function
 * needs them, and compares the returned values. Calls go through rets(), which runs both the patch
 * and the action form, so one expectation covers the two. Files written between calls change what
 * later calls return, so the steps of the unique name test depend on their order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/failure.h"
#include "installer/library/builtin.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/game_files.h"
#include "support/temp_dir.h"

namespace mirel::installer::library {
namespace {

using scripts::baf_testing::capturing;
using Params = std::map<std::string, std::string>;

// Runs the patch form first and keeps its results in out, then compares the action form's results
// with them. With the kinds swapped, the action results would be compared with an empty map.
std::map<std::string, std::string> rets(resources::GameContext& game, const std::string& name,
                                        const Params& ints, const Params& strs = {}) {
    std::map<std::string, std::string> out;
    for (FunctionKind kind : {FunctionKind::Patch, FunctionKind::Action}) {
        std::string buffer = "bytes";
        BuiltinCall call{game, ints, strs, kind == FunctionKind::Patch ? &buffer : nullptr, ""};
        std::string screen;
        BuiltinResult result =
            capturing(&screen, [&] { return (*find_builtin(kind, name))(call); });
        if (kind == FunctionKind::Action) {
            EXPECT_EQ(result.rets, out) << "the two forms differ";
        }
        out = result.rets;
    }
    return out;
}

TEST(UtilityFunctions, SubstringsAndSpellNames) {
    testing::TempDir dir;
    resources::GameContext game = resources::empty_game();
    struct Case {
        std::string function;
        Params ints;
        Params strs;
        std::map<std::string, std::string> rets;
    };
    // Positions count from 0 and a length past the end is cut, so start 4 with length 9 gives
    // "ef". For spells, 2101 gives the prefix SPWI and the last three digits, 101; 5001 has no
    // prefix and gives an empty name.
    const Case cases[] = {
        {"SUBSTRING",
         {{"start", "2"}, {"length", "3"}},
         {{"string", "abcdef"}},
         {{"substring", "cde"}}},
        {"SUBSTRING",
         {{"start", "4"}, {"length", "9"}},
         {{"string", "abcdef"}},
         {{"substring", "ef"}}},
        {"SUBSTRING",
         {{"start", "-3"}, {"length", "-1"}},
         {{"string", "abcdef"}},
         {{"substring", ""}}},
        {"RES_NAME_OF_SPELL_NUM", {{"spell_num", "2101"}}, {}, {{"spell_res", "SPWI101"}}},
        {"RES_NAME_OF_SPELL_NUM", {{"spell_num", "4005"}}, {}, {{"spell_res", "SPCL005"}}},
        {"RES_NAME_OF_SPELL_NUM", {{"spell_num", "5001"}}, {}, {{"spell_res", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(rets(game, c.function, c.ints, c.strs), c.rets);
    }
}

TEST(UtilityFunctions, SpellNumbersComeFromSpellIds) {
    testing::TempDir dir;
    dir.write("override/SPELL.IDS", "IDS V1.0\n1101 CLERIC_BLESS\n2211 WIZARD_MIRROR_IMAGE\n");
    resources::GameContext game = resources::empty_game();
    game.game_dir = dir.path();
    game.search_dirs = {"override"};
    EXPECT_EQ(
        rets(game, "RES_NUM_OF_SPELL_NAME", {}, {{"spell_name", "WIZARD_MIRROR_IMAGE"}}),
        (std::map<std::string, std::string>{{"spell_num", "2211"}, {"spell_res", "SPWI211"}}));
    // An unknown name is no failure: the caller has to test for -1.
    EXPECT_EQ(rets(game, "RES_NUM_OF_SPELL_NAME", {}, {{"spell_name", "NO_SUCH_SPELL"}}),
              (std::map<std::string, std::string>{{"spell_num", "-1"}, {"spell_res", ""}}));
}

TEST(UtilityFunctions, UniqueNamesAvoidEveryResourceOfTheGame) {
    testing::TempDir dir;
    resources::GameContext game = resources::empty_game();
    game.search_dirs = {"override"};
    auto name = [&](const std::string& base) {
        return rets(game, "GET_UNIQUE_FILE_NAME", {}, {{"base", base}, {"extension", "spl"}})
            .at("filename");
    };
    EXPECT_EQ(name("mmfire"), "mmfire");
    dir.write("override/mmfire.spl", "x");
    // Once mmfire.spl exists, the base itself is taken and an eight-character name starting with
    // an underscore replaces it.
    const std::string first = name("mmfire");
    EXPECT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0], '_');
    EXPECT_EQ(name("MMFIRE"), first);  // the base counts without letter case
    EXPECT_EQ(name("a_base_longer_than_eight"), name("A_BASE_LONGER_THAN_EIGHT"));
    // Taking the generated name as well forces a further candidate for the same base.
    dir.write("override/" + first + ".spl", "x");
    const std::string second = name("mmfire");
    EXPECT_NE(second, first);
    EXPECT_EQ(second.substr(0, 1), "_");
}

}  // namespace
}  // namespace mirel::installer::library
