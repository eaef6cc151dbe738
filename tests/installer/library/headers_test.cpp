/*
 * Tests the functions that change ability headers and the one that moves item effects into a
 * spell. The header tests write the expected values into the built file at fixed offsets, while
 * the effect test rebuilds the expected files from edited structures. ITEM_EFFECT_TO_SPELL has two
 * results to check, the patched item in memory and the spell file on disk, so its test sets up a
 * temporary folder as the search path.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/failure.h"
#include "base/files.h"
#include "installer/library/builtin.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/effect_files.h"
#include "support/temp_dir.h"

namespace mirel::installer::library {
namespace {

using scripts::baf_testing::capturing;
using testing::AbilityBytes;
using testing::build_item;
using testing::FxBytes;
using testing::ItemBytes;

using Params = std::map<std::string, std::string>;

// The game comes from the caller because ITEM_EFFECT_TO_SPELL finds its spell through the search
// folders set there.
std::string patched(resources::GameContext& game, const std::string& function, std::string bytes,
                    const Params& ints, const Params& strs = {}, std::string* screen = nullptr) {
    BuiltinCall call{game, ints, strs, &bytes, "test.itm"};
    std::string ignored;
    capturing(screen ? screen : &ignored,
              [&] { (*find_builtin(FunctionKind::Patch, function))(call); });
    return bytes;
}

// Writes the low width bytes of value, least significant first: 0xfffe with width 2 becomes fe ff.
// The range must already lie inside the string, which is not extended.
void put(std::string& bytes, size_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

FxBytes fx(uint32_t opcode) {
    FxBytes e;
    e.opcode = opcode;
    return e;
}

// The abilities differ in type and in number of effects, so a change made to the wrong one is
// visible.
ItemBytes two_abilities(bool spell) {
    ItemBytes item;
    item.spell = spell;
    item.global = {fx(1)};
    item.abilities = {AbilityBytes{1, {fx(12)}}, AbilityBytes{2, {fx(13), fx(14)}}};
    return item;
}

TEST(HeaderFunctions, AlterTheFieldsOfTheSelectedHeaders) {
    resources::GameContext game = resources::empty_game();
    const std::string item = build_item(two_abilities(false));
    const std::string spell = build_item(two_abilities(true));
    // The abilities start here in both kinds of file, but the step to the next one differs: 0x38
    // bytes in an item, 0x28 in a spell.
    const size_t first = 0x72;
    std::string melee = item;  // attack type 1: the first header
    put(melee, first + 0x14, 2, 2);
    // This is -2 as a 16-bit two's complement number, the damage_bonus passed below.
    put(melee, first + 0x1a, 0xfffe, 2);
    std::string icons = item;
    // No header is selected in this case, so both abilities get the icon. The name is written in
    // upper case and filled with zeros to 8 bytes; the explicit length keeps those zeros in the
    // string.
    for (size_t at : {first, first + 0x38})
        icons.replace(at + 4, 8, std::string("ICON\0\0\0\0", 8));
    std::string second_spell = spell;
    // The second header starts at 0x72 + 0x28 = 0x9a, which puts min_level at 0xaa and range at
    // 0xa8.
    put(second_spell, first + 0x28 + 0x10, 9, 2);
    put(second_spell, first + 0x28 + 0x0e, 40, 2);
    struct Case {
        const char* function;
        std::string before;
        Params ints;
        Params strs;
        std::string after;
    };
    const Case cases[] = {
        {"ALTER_ITEM_HEADER",
         item,
         {{"header_type", "1"}, {"thac0_bonus", "2"}, {"damage_bonus", "-2"}},
         {},
         melee},
        {"ALTER_ITEM_HEADER", item, {}, {{"icon", "icon"}}, icons},
        {"ALTER_SPELL_HEADER",
         spell,
         {{"header", "2"}, {"min_level", "9"}, {"range", "40"}},
         {},
         second_spell},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(patched(game, c.function, c.before, c.ints, c.strs), c.after);
    }
    std::string screen;
    // The item has two abilities, so header 3 selects nothing: the bytes stay the same and a
    // warning is printed.
    EXPECT_EQ(
        patched(game, "ALTER_ITEM_HEADER", item, {{"header", "3"}, {"speed", "1"}}, {}, &screen),
        item);
    EXPECT_EQ(screen, "WARNING: ALTER_ITEM_HEADER: no matching ability in [test.itm]\n");
}

TEST(HeaderFunctions, ItemEffectsMoveIntoTheSpellsFirstHeader) {
    testing::TempDir dir;
    ItemBytes spell;
    spell.spell = true;
    // Two abilities, so that the test can tell the first one from the rest when the effects
    // arrive.
    spell.abilities = {AbilityBytes{1, {fx(5)}}, AbilityBytes{1, {fx(6)}}};
    dir.write("override/MMSPELL.SPL", build_item(spell));
    resources::GameContext game = resources::empty_game();
    game.search_dirs = {"override"};

    ItemBytes after = two_abilities(false);
    FxBytes cast = fx(146);
    // The selected ability loses its own effects, 13 and 14, and gets this single one, which names
    // the spell without its extension. The ability of type 1 is not selected and keeps its list.
    cast.target = 2;
    cast.parameter2 = 1;
    cast.timing = 1;
    cast.probability1 = 100;
    cast.resource = "MMSPELL";
    after.abilities[1].effects = {cast};
    EXPECT_EQ(patched(game, "ITEM_EFFECT_TO_SPELL", build_item(two_abilities(false)),
                      {{"type", "2"}}, {{"new_itm_spl", "mmspell.spl"}}),
              build_item(after));
    // The moved effects are appended in their order behind what the first ability already had; the
    // second ability still has just its 6.
    spell.abilities[0].effects = {fx(5), fx(13), fx(14)};
    // Written over the file it was read from, whatever the letter case of the name.
    EXPECT_EQ(dir.read("override/MMSPELL.SPL"), build_item(spell));

    // A spell without abilities has no header to receive the effects, so the call has to fail.
    ItemBytes bare;
    bare.spell = true;
    dir.write("override/BARE.SPL", build_item(bare));
    try {
        patched(game, "ITEM_EFFECT_TO_SPELL", build_item(two_abilities(false)), {},
                {{"new_itm_spl", "BARE.SPL"}});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "ITEM_EFFECT_TO_SPELL: [BARE.SPL] has no ability");
    }
}

}  // namespace
}  // namespace mirel::installer::library
