/*
 * Tests ADD_STORE_ITEM_EX on store files assembled by hand. store() builds a complete file from a
 * list of sale records and works out its offsets and counts, so input and expected output differ
 * only in the list passed to it. The first test covers the position of a new item and what happens
 * to one already for sale; the second covers refused files and parameters.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "installer/library/builtin.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/area_files.h"

namespace mirel::installer::library {
namespace {

using scripts::baf_testing::capturing;
using testing::record;
using Params = std::map<std::string, std::string>;

// Builds one record of 0x1c bytes with the item name at its start. For example, sale("POTN08", 6,
// 5) puts 6 at 0x10 and 5 at 0x14 and leaves the charges at 0.
std::string sale(const std::string& resref, uint32_t flags = 0, uint32_t stock = 1,
                 uint32_t charges = 0) {
    return record(0x1c, {{0x0a, 2, charges}, {0x10, 4, flags}, {0x14, 4, stock}}, {{0, resref}});
}

// A store: header, one purchased type (4 bytes), the items for sale, one drink (0x14 bytes).
std::string store(const std::vector<std::string>& sales) {
    std::string header(0x9c, '\0');
    header.replace(0, 8, "STORV1.0");
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>(v >> (8 * i));
    };
    std::string sold;
    for (const std::string& s : sales) sold += s;
    // Sections follow each other without gaps, so each offset is the sum of what comes before.
    // With three sales the items start at 0xa0, the drink at 0xa0 + 3 * 0x1c = 0xf4 and the last
    // offset is 0x108. A fourth sale moves these two to 0x110 and 0x124, which the function must
    // do as well.
    put(0x2c, 0x9c);
    put(0x30, 1);
    put(0x34, 0x9c + 4);
    put(0x38, static_cast<uint32_t>(sales.size()));
    put(0x4c, static_cast<uint32_t>(0x9c + 4 + sold.size()));
    put(0x50, 1);
    put(0x70, static_cast<uint32_t>(0x9c + 4 + sold.size() + 0x14));
    // The length is given because the text contains zero bytes. The drink is filled with a visible
    // letter, so damage to the section behind the items is noticed.
    return header + std::string("\x09\0\0\0", 4) + sold + std::string(0x14, 'd');
}

std::string patched(std::string bytes, const Params& ints, const Params& strs,
                    std::string* screen = nullptr) {
    resources::GameContext game = resources::empty_game();
    BuiltinCall call{game, ints, strs, &bytes, "mmshop.sto"};
    std::string ignored;
    capturing(screen ? screen : &ignored,
              [&] { (*find_builtin(FunctionKind::Patch, "ADD_STORE_ITEM_EX"))(call); });
    return bytes;
}

TEST(AddStoreItemEx, PutsTheItemWhereThePositionSays) {
    const std::vector<std::string> shop{sale("SW1H01"), sale("SW1H02"), sale("POTN08")};
    // The flag word identified is expected as 1, and the stock is 1 although no stock is passed.
    const std::string sword = sale("MMSWORD", 1, 1, 3);
    const Params ints{{"charges1", "3"}};
    struct Case {
        std::string position;
        std::vector<std::string> after;
    };
    // With two names after AFTER, the sword lands behind SW1H01 even though SW1H02 is named first.
    // If no named item is in the store, the new one goes to the end, as it does without a
    // position.
    const Case cases[] = {
        {"", {shop[0], shop[1], shop[2], sword}},
        {"first", {sword, shop[0], shop[1], shop[2]}},
        {"AFTER sw1h02 sw1h01", {shop[0], sword, shop[1], shop[2]}},
        {"BEFORE potn08", {shop[0], shop[1], sword, shop[2]}},
        {"AFTER nothing", {shop[0], shop[1], shop[2], sword}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Params strs{{"item_name", "mmsword"}, {"flags", "identified"}};
        // An empty position stands for leaving the parameter out, not for passing an empty text.
        if (!c.position.empty()) strs["position"] = c.position;
        EXPECT_EQ(patched(store(shop), ints, strs), store(c.after));
    }
    // An item already for sale is kept, or rewritten in place with overwrite.
    std::string screen;
    EXPECT_EQ(patched(store(shop), {{"stock", "5"}}, {{"item_name", "POTN08"}}, &screen),
              store(shop));
    // The record stays in third place and takes the new stock and flags. Flags may be a number as
    // well as words, and the name matches in any letter case.
    EXPECT_EQ(patched(store(shop), {{"stock", "5"}, {"overwrite", "1"}},
                      {{"item_name", "potn08"}, {"flags", "6"}}),
              store({shop[0], shop[1], sale("POTN08", 6, 5)}));
}

TEST(AddStoreItemEx, RefusesWhatItCannotDo) {
    struct Bad {
        std::string bytes;
        Params strs;
        std::string failure;
    };
    std::string cut = store({sale("A")});
    // Claims nine items where there is one: 0xa0 + 9 * 0x1c = 0x19c lies beyond the file's 0xd0
    // bytes.
    cut[0x38] = 9;
    // The last two rows use a valid store without items, so the parameter alone causes the
    // failure.
    const Bad cases[] = {
        {cut,
         {{"item_name", "X"}},
         "ADD_STORE_ITEM_EX: [mmshop.sto] is malformed (items for sale)"},
        {"ITM V1  " + std::string(0x100, '\0'),
         {{"item_name", "X"}},
         "ADD_STORE_ITEM_EX: [mmshop.sto] is not a STO file"},
        {store({}),
         {{"item_name", "X"}, {"flags", "cursed"}},
         "ADD_STORE_ITEM_EX: unknown flag [cursed]"},
        {store({}),
         {{"item_name", "X"}, {"position", "MIDDLE"}},
         "ADD_STORE_ITEM_EX: unknown position [MIDDLE]"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.failure);
        try {
            patched(c.bytes, {}, c.strs);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.failure);
        }
    }
}

}  // namespace
}  // namespace mirel::installer::library
