/*
 * Tests the built-in patch functions that edit an area file held in memory: adding and deleting
 * structures, moving an entrance and replacing an item. An area is described as lists of raw
 * records, and patched() runs a function on the bytes built from that description. The result must
 * equal the bytes built from a copy of the description edited by hand. Since whole files are
 * compared, an offset, index or count left unadjusted after an insertion or deletion shows up as a
 * difference.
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
using testing::AreaBytes;
using testing::build_area;
using testing::record;

using Params = std::map<std::string, std::string>;

// The bytes are taken by value and the call gets a pointer to that copy, so the function edits it
// in place and the caller's text is untouched. Integer parameters travel as text too. The name
// must be one that find_builtin knows, since the result is dereferenced at once. A Failure thrown
// by the function passes through to the test.
std::string patched(const std::string& function, std::string bytes, const Params& ints,
                    const Params& strs, std::string* screen = nullptr) {
    resources::GameContext game = resources::empty_game();
    BuiltinCall call{game, ints, strs, &bytes, "ar0700.are"};
    std::string ignored;
    capturing(screen ? screen : &ignored,
              [&] { (*find_builtin(FunctionKind::Patch, function))(call); });
    return bytes;
}

// Pads with zero bytes to the 32 bytes of a name field; a longer name would be cut to 32.
std::string name32(const std::string& name) {
    std::string out = name;
    out.resize(32, '\0');
    return out;
}

// Position and orientation are two-byte fields at 0x20, 0x22 and 0x24, after the 32 bytes of the
// name.
std::string entrance(const std::string& name, uint32_t x, uint32_t y, uint32_t o) {
    return record(0x68, {{0x20, 2, x}, {0x22, 2, y}, {0x24, 2, o}}, {{0, name32(name)}});
}
// A container does not hold its items; it names a run in the item list shared by the whole area.
// With first_item 1 and items 2 it owns items 1 and 2, so inserting or deleting an item can shift
// the runs of later containers.
std::string container(uint32_t first_item, uint32_t items) {
    return record(0xc0, {{0x40, 4, first_item}, {0x44, 4, items}}, {{0, name32("Chest")}});
}
std::string item(const std::string& resref, uint32_t charges = 0) {
    return record(0x14, {{0x0a, 2, charges}}, {{0, resref}});
}
// Read as one little-endian number, the four bytes are x + (y << 16), the form in which the
// fj_vertex_ parameters pass a vertex.
std::string vertex(uint32_t x, uint32_t y) {
    return record(4, {{0, 2, x}, {2, 2, y}});
}

// An area with one of nearly everything, so that every insertion moves later sections. Its
// actor carries an embedded creature at the end of the file.
AreaBytes town() {
    AreaBytes a;
    // Uses both vertices below: the count 2 is at 0x2a and the first index 0 at 0x2c.
    a.lists["region"] = {record(0xc4, {{0x2a, 2, 2}, {0x2c, 4, 0}})};
    a.lists["entrance"] = {entrance("Gate", 10, 20, 4)};
    // The two runs cover the three items without a gap: item 0 in the first container, items 1 and
    // 2 in the second. The expected results below depend on this split.
    a.lists["container"] = {container(0, 1), container(1, 2)};
    a.lists["itm"] = {item("POTN08"), item("SW1H01", 1), item("SW1H02", 2)};
    a.lists["vertex"] = {vertex(1, 2), vertex(3, 4)};
    a.lists["door"] = {record(0xc8, {}, {{0, name32("Door")}})};
    // Not empty, so that the empty lists before it stay before what is added to it.
    a.lists["mapnote"] = {record(0x34, {{4, 4, 77}})};
    a.tail = "embedded creature";
    return a;
}

// The town with its actor pointing at the tail, wherever the lists put it.
std::string with_actor(AreaBytes a) {
    // The tail's offset is known only once the file is laid out, so the area is built twice: first
    // with offset 0 to learn the size, then with the real offset. The field has a fixed width, so
    // the layout is the same both times. 17 is the length of the tail text.
    a.lists["actor"] = {record(0x110, {{0x88, 4, 0}, {0x8c, 4, 17}})};
    const std::string bytes = build_area(a);
    const auto tail = static_cast<uint32_t>(bytes.size() - a.tail.size());
    a.lists["actor"] = {record(0x110, {{0x88, 4, tail}, {0x8c, 4, 17}})};
    return build_area(a);
}

// Each expected area goes through with_actor() again, which computes the tail's offset afresh. A
// case therefore passes only if the function also moved the actor's offset by the number of bytes
// inserted before the tail.
TEST(AreaStructure, AddsEachKindAtTheEndOfItsList) {
    struct Case {
        const char* what;
        Params ints;
        Params strs;
        AreaBytes after;
    };
    std::vector<Case> cases;
    {
        AreaBytes a = town();
        a.lists["entrance"].push_back(entrance("MMFront", 700, 450, 8));
        cases.push_back({"entrance",
                         {{"fj_loc_x", "700"}, {"fj_loc_y", "450"}, {"fj_orientation", "8"}},
                         {{"fj_structure_type", "entrance"}, {"fj_name", "MMFront"}},
                         a});
    }
    {
        AreaBytes a = town();
        // The town already has vertices 0 and 1, so these become 2 and 3 and the new region starts
        // at index 2.
        a.lists["vertex"].push_back(vertex(2467, 2300));
        a.lists["vertex"].push_back(vertex(2559, 2224));
        // Only two vertices are expected although fj_vertex_3 is given: fj_vertex_2 is missing,
        // and the list ends at that gap. The script name is stored in capitals, while the region's
        // name keeps its case. The explicit length 8 is needed because the zero bytes would
        // otherwise end the string early.
        a.lists["region"].push_back(
            record(0xc4, {{0x22, 2, 2467}, {0x28, 2, 2476}, {0x2a, 2, 2}, {0x2c, 4, 2}},
                   {{0, name32("Trap")}, {0x7c, std::string("MMTRAP\0\0", 8)}}));
        cases.push_back(
            {"region with vertices",
             {{"fj_box_left", "2467"},
              {"fj_box_bottom", "2476"},
              {"fj_vertex_0", std::to_string(2467 + (2300 << 16))},
              {"fj_vertex_1", std::to_string(2559 + (2224 << 16))},
              {"fj_vertex_3", "7"}},
             {{"fj_structure_type", "TRIGGER"}, {"fj_name", "Trap"}, {"fj_reg_script", "mmtrap"}},
             a});
    }
    {
        AreaBytes a = town();
        a.lists["itm"].push_back(item("MMSWORD", 5));
        // Without fj_con_itm_idx the last container takes the item. Its run ends the item list, so
        // the item is appended and only the count changes, from 2 to 3.
        a.lists["container"][1] = container(1, 3);
        cases.push_back({"item into the last container",
                         {{"fj_charge0", "5"}},
                         {{"fj_structure_type", "item"}, {"fj_name", "mmsword"}},
                         a});
    }
    {
        AreaBytes a = town();
        // The item goes behind the container's own item 0, at index 1. That pushes the second
        // container's run from index 1 to 2, while its count stays 2.
        a.lists["itm"].insert(a.lists["itm"].begin() + 1, item("MMRING"));
        a.lists["container"] = {container(0, 2), container(2, 2)};
        cases.push_back({"item into container 0",
                         {{"fj_con_itm_idx", "0"}},
                         {{"fj_structure_type", "itm"}, {"fj_name", "MMRING"}},
                         a});
    }
    {
        AreaBytes a = town();
        // The 1 at offset 8 comes from no parameter; it is a default.
        a.lists["mapnote"].push_back(record(0x34, {{0, 2, 5}, {2, 2, 6}, {4, 4, 1234}, {8, 2, 1}}));
        cases.push_back({"map note",
                         {{"fj_loc_x", "5"}, {"fj_loc_y", "6"}, {"fj_strref", "1234"}},
                         {{"fj_structure_type", "automap"}},
                         a});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(patched("fj_are_structure", with_actor(town()), c.ints, c.strs),
                  with_actor(c.after));
    }
    // An actor takes the defaults: destination = location, flags 1, every hour, no removal.
    AreaBytes a = town();
    // The town without with_actor() has no actor, so this inserts into an empty list.
    std::string bytes =
        patched("fj_are_structure", build_area(a), {{"fj_loc_x", "100"}, {"fj_loc_y", "200"}},
                {{"fj_structure_type", "actor"}, {"fj_cre_resref", "mmnpc"}});
    // 0xffffff has 24 bits set, one for each hour of the day.
    a.lists["actor"] = {record(0x110,
                               {{0x20, 2, 100},
                                {0x22, 2, 200},
                                {0x24, 2, 100},
                                {0x26, 2, 200},
                                {0x28, 4, 1},
                                {0x38, 4, 0xffffffff},
                                {0x40, 4, 0xffffff}},
                               {{0x80, std::string("MMNPC\0\0\0", 8)}})};
    EXPECT_EQ(bytes, build_area(a));
}

TEST(AreaStructure, DeletesAStructureWithWhatItHolds) {
    AreaBytes no_chest = town();
    // Container 1 takes its items 1 and 2 with it. Item 0 lies before them, so container 0 keeps
    // its run unchanged.
    no_chest.lists["container"] = {container(0, 1)};
    no_chest.lists["itm"] = {item("POTN08")};
    AreaBytes no_potion = town();
    // Item 0 belonged to container 0, whose count drops to 0 while the container itself stays. The
    // second container's run moves down from index 1 to 0.
    no_potion.lists["container"] = {container(0, 0), container(0, 2)};
    no_potion.lists["itm"].erase(no_potion.lists["itm"].begin());
    AreaBytes no_door = town();
    no_door.lists["door"].clear();
    struct Case {
        std::string type;
        int n;
        AreaBytes after;
    };
    const Case cases[] = {{"container", 1, no_chest}, {"itm", 0, no_potion}, {"door", 0, no_door}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(
            patched("fj_are_structure", with_actor(town()),
                    {{"fj_delete_mode", std::to_string(c.n)}}, {{"fj_structure_type", c.type}}),
            with_actor(c.after));
    }
    std::string screen;
    const std::string before = build_area(town());
    // Indexes count from 0 and the town has one door, so 4 is out of range: a warning is printed
    // and the bytes stay as they were.
    EXPECT_EQ(patched("fj_are_structure", before, {{"fj_delete_mode", "4"}},
                      {{"fj_structure_type", "door"}}, &screen),
              before);
    EXPECT_EQ(screen, "WARNING: fj_are_structure: no door number 4 in [ar0700.are]\n");
}

TEST(AreaStructure, BadRequestsAndFilesFail) {
    AreaBytes empty;
    std::string bad_count = build_area(town());
    // Forty items of 0x14 bytes would take 800 bytes where the list has 60. The request concerns a
    // door, so the failure shows that the other lists are checked as well.
    bad_count[0x76] = 40;  // items
    struct Bad {
        std::string bytes;
        Params strs;
        std::string failure;
    };
    const Bad cases[] = {
        {build_area(town()),
         {{"fj_structure_type", "dragon"}},
         "fj_are_structure: unknown structure type [dragon]"},
        {build_area(empty),
         {{"fj_structure_type", "itm"}, {"fj_name", "X"}},
         "fj_are_structure: [ar0700.are] has no container"},
        {std::string("AREAV9.1") + std::string(0x200, '\0'),
         {{"fj_structure_type", "door"}},
         "fj_are_structure: [ar0700.are] is not a ARE file"},
        {bad_count,
         {{"fj_structure_type", "door"}},
         "fj_are_structure: [ar0700.are] is malformed (itm)"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.failure);
        try {
            patched("fj_are_structure", c.bytes, {}, c.strs);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.failure);
        }
    }
}

TEST(AreaFunctions, EntrancesMoveAndItemsAreReplaced) {
    AreaBytes moved = town();
    // The name is matched without regard to case and stays stored as "Gate"; x is not given and
    // keeps its 10.
    moved.lists["entrance"] = {entrance("Gate", 10, 99, 2)};
    EXPECT_EQ(patched("ALTER_AREA_ENTRANCE", build_area(town()),
                      {{"y_coord", "99"}, {"orient", "2"}}, {{"entrance_name", "GATE"}}),
              build_area(moved));
    std::string screen;
    patched("ALTER_AREA_ENTRANCE", build_area(town()), {}, {{"entrance_name", "Back"}}, &screen);
    EXPECT_EQ(screen, "WARNING: ALTER_AREA_ENTRANCE: no entrance [Back] in [ar0700.are]\n");

    AreaBytes replaced = town();
    // The new name is stored in capitals. Only the second charge count, at 0x0c, is given, so the
    // 1 at 0x0a survives from the old item.
    replaced.lists["itm"][1] = record(0x14, {{0x0a, 2, 1}, {0x0c, 2, 3}}, {{0, "MMBLADE"}});
    EXPECT_EQ(patched("REPLACE_AREA_ITEM", build_area(town()), {{"charges2", "3"}},
                      {{"old_item", "sw1h01"}, {"new_item", "mmblade"}}),
              build_area(replaced));
}

}  // namespace
}  // namespace mirel::installer::library
