// The string, table, creature and store patches, and patch functions and macros, applied to
// small buffers.

#include "installer/patches/game_format_patches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "installer/language/tp2_variables.h"
#include "installer/patches/function_calls.h"
#include "installer/patches/patches.h"
#include "installer/tp2_test_support.h"
#include "resources/game_context.h"
#include "support/area_files.h"
#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/inventory_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::installer {
namespace {

using mirel::testing::GameArchive;
using mirel::testing::InventoryItem;
using mirel::testing::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Gives each test a small loaded game. SetUp does not reset variable_state(), so a test that
// depends on unset variables has to clear them itself.
class FormatPatchTest : public ::testing::Test {
  protected:
    // The archive and the talk table must be on disk before load_game() reads them. Output is
    // captured to keep the loading messages out of the test log.
    void SetUp() override {
        mirel::testing::write_game(dir_, {GameArchive{"data\\A.BIF", {{"X", "ITM", "x"}}}});
        dir_.write("dialog.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(3)));
        resources::game_settings().candidate_dirs = {"."};
        CaptureStdout();
        game_ = resources::load_game();
        GetCapturedStdout();
    }

    // Parses the patches as part of a COPY and applies just those to the buffer. The result comes
    // back as a string; variables set on the way stay in variable_state() for var() to read.
    std::string run(const std::string& buffer, const std::string& text) {
        std::vector<Tp2Action> actions = tp2_test::parse_actions("COPY ~a~ ~b~ " + text);
        return apply_patches(game_, buffer, std::get<Tp2Action::Copy>(actions.at(0).node).patches);
    }

    // The capture is ended after the catch, so it closes both on success and on a Failure.
    // GoogleTest allows one stdout capture at a time, so callers must not hold one open here.
    std::string failure_of(const std::string& buffer, const std::string& text) {
        CaptureStdout();
        std::string failure = "no failure";
        try {
            run(buffer, text);
        } catch (const Failure& f) {
            failure = f.what();
        }
        GetCapturedStdout();
        return failure;
    }

    // An unset variable reads as empty here; tests that must tell unset from empty use count() on
    // the variables.
    std::string var(const std::string& name) { return variable_state().variables[name]; }

    TempDir dir_;
    resources::GameContext game_;
};

TEST_F(FormatPatchTest, StringsInTheBuffer) {
    struct Case {
        std::string buffer;
        const char* patches;
        std::string result;  // the buffer, or the variable v
        bool of_variable;
    };
    using namespace std::string_literals;
    // Numbers are little-endian: the bytes ff 80 are 0x80ff, which is 33023 unsigned and -32513
    // signed. READ_ASCII without a size takes 8 bytes, so a buffer of two falls to ELSE.
    // WRITE_ASCII cuts or zero-fills to its size, WRITE_ASCIIE expands %x%, and WRITE_ASCIIT also
    // adds a zero byte. INNER_PATCH_SAVE expands its text to "hi-y" and patches that, giving
    // "Zi-y".
    const Case cases[] = {
        // Zero bytes that end the field are dropped; those before a non-zero byte stay.
        {"A\0B\0"s, "READ_ASCII 0 v (4)", "A\0B"s, true},
        {"A\0B\0"s, "READ_ASCII 0 v (4) NULL", "A", true},
        {"AB\0\0xyzwvu"s, "READ_ASCII 0 v", "AB\0\0xyzw"s.substr(0, 8), true},
        {"AB\0\0\0\0\0\0"s, "READ_ASCII 0 v", "AB", true},
        {"AB", "READ_ASCII 0 v ELSE ~none~", "none", true},
        {"\xff\x80\xff\xff\xff\xff", "READ_SBYTE 0 v", "-1", true},
        {"\xff\x80\xff\xff\xff\xff", "READ_SSHORT 0 v", "-32513", true},
        {"\xff\x80\xff\xff\xff\xff", "READ_SLONG 2 v", "-1", true},
        // ELSE stands in for a read outside the buffer only.
        {"\xff\x80\xff\xff\xff\xff", "READ_SSHORT 5 v ELSE 0 - 1", "-1", true},
        {"\xff\x80\xff\xff\xff\xff", "READ_SHORT 0 v ELSE 7", "33023", true},
        {"ab", "READ_BYTE 2 v ELSE 7", "7", true},
        {"ab", "READ_LONG 0 - 1 v ELSE 7", "7", true},
        {std::string(12, '.'), "WRITE_ASCII 0 ~abcdefghij~ #8", "abcdefgh....", false},
        {std::string(12, '.'), "WRITE_ASCII 0 ~abcdefghij~ #12", "abcdefghij\0\0"s, false},
        {std::string(6, '.'), "WRITE_ASCIIE 1 ~%x%~", ".hi...", false},
        {std::string(6, '.'), "WRITE_ASCIIT 1 ~%x%~", ".hi\0.."s, false},
        {std::string(6, '.'), "WRITE_ASCII 1 ~%x%~", ".%x%..", false},
        {"a %x% b %y%", "EVALUATE_BUFFER", "a hi b %y%", false},
        {"ab", "INNER_PATCH_SAVE v ~%x%-y~ BEGIN WRITE_BYTE 0 0x5a END", "Zi-y", true},
    };
    for (const Case& c : cases) {
        // Clearing the state for each case keeps a v left by the case before from satisfying this
        // one; x must be set again afterwards.
        variable_state().reset();
        variable_state().variables["x"] = "hi";
        const std::string out = run(c.buffer, c.patches);
        EXPECT_EQ(c.of_variable ? var("v") : out, c.result) << c.patches;
    }
}

TEST_F(FormatPatchTest, TableReads) {
    // Rows are numbered among the lines with enough words. With 3 columns asked for, the header
    // lines, the blank line and R2 do not count, so R0 is row 0 and R1 is row 1.
    const std::string table = "2DA V1.0\r\n*\r\n  A B \r\n\r\nR0 1 2 \r\nR1 3 4\r\nR2 5\r\n";
    run(table, "COUNT_2DA_ROWS 3 rows COUNT_2DA_COLS cols READ_2DA_ENTRY 1 2 3 e");
    EXPECT_EQ(var("rows"), "2");
    EXPECT_EQ(var("cols"), "3");
    EXPECT_EQ(var("e"), "4");
    // R2 has two words, so there is no row 2 at this width although the line exists.
    EXPECT_EQ(failure_of(table, "READ_2DA_ENTRY 2 0 3 e"), "READ_2DA_ENTRY: no row 2 with 3 columns");
    // The new row goes in front of the row with the given index.
    EXPECT_EQ(run("A B\nC D\n", "INSERT_2DA_ROW 1 2 ~X Y~"), "A B\nX Y\nC D\n");
    // An index equal to the row count appends. The last line gets the missing line end first, and
    // the new row uses the buffer's own \r\n.
    EXPECT_EQ(run("A B\r\nC D", "INSERT_2DA_ROW 2 2 ~X Y~"), "A B\r\nC D\r\nX Y\r\n");
    // One row allows the indexes 0 and 1; 2 would leave a gap and fails.
    EXPECT_EQ(failure_of("A B\n", "INSERT_2DA_ROW 2 2 ~X Y~"), "INSERT_2DA_ROW: only 1 rows");
    // Each column is padded to its widest word, here 2 and 3 characters, except the last one. The
    // blank line is dropped.
    EXPECT_EQ(run("A BBB C\n\nDD E F\n", "PRETTY_PRINT_2DA"), "A  BBB C\nDD E   F\n");
}

TEST_F(FormatPatchTest, QueuedTableChanges) {
    // R0 and R1 are rows 0 and 1 at width 3. Their trailing space and tab show whether a line was
    // written again, since a rewritten row has single spaces between its words and none at the
    // end.
    const std::string table = "2DA V1.0\r\n*\r\n  A B \r\nR0 1 2 \r\nR1\t3 4\r\nR2 5\r\n";
    // The entry with %v% and the one with z go to the same cell, row 0 column 1. The later one
    // wins, so y does not show in the result.
    variable_state().variables["v"] = "y";
    // Made in queue order on the rows of three words; only the lines changed are written again.
    EXPECT_EQ(run(table, "SET_2DA_ENTRY_LATER t 1 2 ~x~ SET_2DA_ENTRY_LATER t 0 1 ~%v%~ "
                         "SET_2DA_ENTRY_LATER t 0 1 ~z~ SET_2DA_ENTRY_LATER u 0 0 ~other~ "
                         "SET_2DA_ENTRIES_NOW t 3"),
              "2DA V1.0\r\n*\r\n  A B \r\nR0 z 2\r\nR1 3 x\r\nR2 5\r\n");
    // The queue of t is empty now; u's still waits.
    EXPECT_EQ(run(table, "SET_2DA_ENTRIES_NOW t 3 SET_2DA_ENTRY_LATER t 1 1 ~3~ SET_2DA_ENTRIES_NOW t 3"),
              table);
    // The entry queued under u in the first run is applied here to another buffer, so a queue
    // outlives the patch run that filled it. The missing final line end stays missing.
    EXPECT_EQ(run("a b\nc d", "SET_2DA_ENTRIES_NOW u 2"), "other b\nc d");
    // Row 0 is valid and row 3 is not. The failure drops both entries, as the unchanged table in
    // the next run shows.
    EXPECT_EQ(failure_of(table, "SET_2DA_ENTRY_LATER t 0 0 ~q~ SET_2DA_ENTRY_LATER t 3 0 ~q~ "
                                "SET_2DA_ENTRIES_NOW t 3"),
              "SET_2DA_ENTRIES_NOW: no row 3 with 3 columns");
    // The failed queue is gone with its patch.
    EXPECT_EQ(run(table, "SET_2DA_ENTRIES_NOW t 3"), table);
}

TEST_F(FormatPatchTest, RegexpPatches) {
    // The block runs once for each match, with MATCH1 holding that match's group, before the
    // replacement is expanded: 10 gives 20 and 7 gives 14.
    EXPECT_EQ(run("Price: 10, Price: 7", "REPLACE_EVALUATE ~Price: \\([0-9]+\\)~ BEGIN "
                                         "SET p = MATCH1 * 2 END ~Cost %p%~"),
              "Cost 20, Cost 14");
    // REPLACE_TEXTUALLY reads a regular expression unless told otherwise, and may insist on a
    // number of replacements.
    EXPECT_EQ(run("IF True() THEN BEGIN 130",
                  "REPLACE_TEXTUALLY \"True() \\(THEN BEGIN 130\\)\" \"False() \\1\""),
              "IF False() THEN BEGIN 130");
    // EXACT_MATCH takes the dot literally and minds letter case, so neither aXb nor A.B is
    // replaced.
    EXPECT_EQ(run("a.b aXb A.B", "REPLACE_TEXTUALLY EXACT_MATCH ~a.b~ ~y~"), "y aXb A.B");
    EXPECT_EQ(run("a.b aXb A.B", "REPLACE_TEXTUALLY CASE_INSENSITIVE EXACT_MATCH ~a.b~ ~y~"),
              "y aXb y");
    // The number in parentheses is the required count of matches; two were found, so the patch
    // fails instead of replacing them.
    EXPECT_EQ(failure_of("aXa", "REPLACE_TEXTUALLY ~a~ ~b~ (3)"),
              "REPLACE_TEXTUALLY: 2 matches, 3 expected");
    // As an expression the dot also matches X, which gives 3; taken literally, a.b occurs twice.
    // The last pattern finds the lower-case a in all three words.
    run("a.b a.b aXb", "COUNT_REGEXP_INSTANCES ~a.b~ n COUNT_REGEXP_INSTANCES EXACT_MATCH ~a.b~ m "
                       "COUNT_REGEXP_INSTANCES CASE_INSENSITIVE ~A~ k");
    EXPECT_EQ(var("n"), "3");
    EXPECT_EQ(var("m"), "2");
    EXPECT_EQ(var("k"), "3");
}

TEST_F(FormatPatchTest, TableReadOnceAndOffsetArrays) {
    // The table is read once into t and later look-ups go by row and column. The variable t itself
    // receives the number of rows of three words, here 2.
    run("2DA V1.0\n*\nA B\nR0 1 2\nR1 3 4\n",
        "READ_2DA_ENTRIES_NOW t 3 READ_2DA_ENTRY_FORMER t 1 2 v");
    EXPECT_EQ(var("t"), "2");
    EXPECT_EQ(var("v"), "4");
    // The earlier read had a row 1. The new table has one row, so entries of the former table must
    // not answer for it.
    EXPECT_EQ(failure_of("A B C\n", "READ_2DA_ENTRIES_NOW t 3 READ_2DA_ENTRY_FORMER t 1 0 v"),
              "READ_2DA_ENTRY_FORMER: t has no entry 1 0");
    // The named constant and the written-out numbers must give the same offsets. The offset field
    // is at 0x34, the count at 0x38 and an entry takes 0x1c bytes, so the second item lies at 0x9c
    // + 0x1c.
    run(mirel::testing::store_with_items({{"A"}, {"B"}}),
        "GET_OFFSET_ARRAY sale STO_V10_ITEMS_SALE GET_OFFSET_ARRAY same 0x34 4 0x38 4 0 0 0x1c");
    EXPECT_EQ(var("sale_0"), std::to_string(0x9c));
    EXPECT_EQ(var("sale_1"), std::to_string(0x9c + 0x1c));
    EXPECT_EQ(var("same_1"), var("sale_1"));
    std::string lying = mirel::testing::store_with_items({{"A"}});
    // This is the high byte of the count at 0x38, whose low byte is 1: 0x7f000001 is the
    // 2130706433 of the message.
    lying[0x3b] = 0x7f;  // a count of two billion
    EXPECT_EQ(failure_of(lying, "GET_OFFSET_ARRAY sale STO_V10_ITEMS_SALE"),
              "GET_OFFSET_ARRAY: [] is malformed (2130706433 entries of 28 bytes at 156)");
    TempDir dir;
    // This constant is refused while parsing, before there is a patch to apply, so failure_of()
    // would not fit here.
    EXPECT_THROW(tp2_test::parse_actions("COPY ~a~ ~b~ GET_OFFSET_ARRAY x ITM_V10_HEAD_EFFECTS"),
                 Failure);
}

// Item entries 0 to 4; the slots hold them in a mixed order.
const std::vector<InventoryItem> kFive = {{"I0"}, {"I1"}, {"I2"}, {"I3"}, {"I4"}};

TEST_F(FormatPatchTest, RemovingAnItemRenumbersTheSlots) {
    // The slots 0, 1, 21 and 22 hold the items 3, 2, 4 and 0. FX stands behind the creature's own
    // data and has to survive the removal.
    const std::string before =
        mirel::testing::creature_with_items(kFive, {{0, 3}, {1, 2}, {21, 4}, {22, 0}}, "FX");
    // With item 2 gone, slot 1 is empty and the indexes above 2 drop by one: slot 0 goes from 3 to
    // 2 and slot 21 from 4 to 3. Slot 22 keeps item 0.
    const std::string expected = mirel::testing::creature_with_items(
        {{"I0"}, {"I1"}, {"I3"}, {"I4"}}, {{0, 2}, {21, 3}, {22, 0}}, "FX");
    EXPECT_EQ(run(before, "REMOVE_CRE_ITEM ~i2~"), expected);
    EXPECT_EQ(run(before, "REMOVE_CRE_ITEMS"), mirel::testing::creature_with_items({}, {}, "FX"));
}

TEST_F(FormatPatchTest, AddingAnItemToATakenSlotMovesTheOldOne) {
    const std::string before = mirel::testing::creature_with_items({{"HELM1"}}, {{0, 0}});
    // The new item is appended as entry 1 and slot 0 points to it, while the old entry 0 moves to
    // slot 21. Appending leaves the indexes of existing entries valid. The two named flags
    // together make 9.
    const std::string expected =
        mirel::testing::creature_with_items({{"HELM1"}, {"HELM2", 0, 9}}, {{0, 1}, {21, 0}});
    EXPECT_EQ(run(before, "ADD_CRE_ITEM ~helm2~ #0 #0 #0 ~identified&undroppable~ ~HELMET~"),
              expected);
    // NOMOVE: the old entry stays in the list, in no slot.
    EXPECT_EQ(run(before, "ADD_CRE_ITEM ~helm2~ #0 #0 #0 ~identified&undroppable~ ~HELMET~ NOMOVE"),
              mirel::testing::creature_with_items({{"HELM1"}, {"HELM2", 0, 9}}, {{0, 1}}));
    // REPLACE_CRE_ITEM overwrites the entry the slot holds.
    EXPECT_EQ(run(before, "REPLACE_CRE_ITEM ~helm2~ #0 #0 #0 ~none~ ~HELMET~"),
              mirel::testing::creature_with_items({{"HELM2"}}, {{0, 0}}));
}

TEST_F(FormatPatchTest, StoreItems) {
    // TAIL follows the item list, so each change must shift it without altering it.
    const std::string store = mirel::testing::store_with_items({{"A"}, {"B"}}, "TAIL");
    EXPECT_EQ(run(store, "ADD_STORE_ITEM ~b~ #0 #0 #0 ~none~ #1"), store);  // already for sale
    // Without a position, a new item goes to the front of the list.
    std::string first = mirel::testing::store_with_items({{"C"}, {"A"}, {"B"}}, "TAIL");
    EXPECT_EQ(run(store, "ADD_STORE_ITEM ~c~ #0 #0 #0 ~none~ #1"), first);
    // The position takes a list of names. x is not for sale, so b decides where C goes.
    EXPECT_EQ(run(store, "ADD_STORE_ITEM ~c~ BEFORE ~x b~ #0 #0 #0 ~none~ #1"),
              mirel::testing::store_with_items({{"A"}, {"C"}, {"B"}}, "TAIL"));
    // If none of the names is found, the item goes to the end.
    EXPECT_EQ(run(store, "ADD_STORE_ITEM ~c~ AFTER ~zz~ #0 #0 #0 ~none~ #1"),
              mirel::testing::store_with_items({{"A"}, {"B"}, {"C"}}, "TAIL"));
    EXPECT_EQ(run(store, "REMOVE_STORE_ITEM ~a~ ~b~"), mirel::testing::store_with_items({}, "TAIL"));
}

TEST_F(FormatPatchTest, FormatPatchesCheckTheFileFirst) {
    std::string lying = mirel::testing::creature_with_items(kFive, {});
    // This is the low byte of the item count; the file holds five entries.
    lying[0x2c0] = 100;  // more items than the file holds
    // Sizes are checked against the buffer before reading or writing, so two thousand million
    // bytes give a message. A right signature on a short buffer is a range error, a wrong
    // signature is reported as the wrong format, and a count that does not fit is malformed.
    const struct {
        std::string buffer;
        const char* patches;
        const char* failure;
    } cases[] = {
        {"abcd", "WRITE_ASCII 2 ~x~ #2000000000",
         "WRITE_ASCII at offset 2 is outside the buffer of 4 bytes"},
        {"abcd", "READ_ASCII 2 v (2000000000)", "READ_ASCII at offset 2 is outside the buffer of 4 bytes"},
        {"CRE V1.0", "REMOVE_CRE_ITEMS", "REMOVE_CRE_ITEMS at offset 0 is outside the buffer of 8 bytes"},
        {lying, "ADD_CRE_ITEM ~x~ #0 #0 #0 ~none~ ~INV~", "ADD_CRE_ITEM: [] is malformed (items)"},
        {mirel::testing::creature_with_items({}, {}), "ADD_CRE_ITEM ~x~ #0 #0 #0 ~none~ ~BACKPACK~",
         "ADD_CRE_ITEM: unknown slot BACKPACK"},
        {mirel::testing::creature_with_items({}, {}), "ADD_CRE_ITEM ~x~ #0 #0 #0 ~shiny~ ~INV~",
         "ADD_CRE_ITEM: unknown item flag SHINY"},
        {"STORV1.0", "ADD_STORE_ITEM ~x~ #0 #0 #0 ~none~ #1",
         "ADD_STORE_ITEM at offset 0 is outside the buffer of 8 bytes"},
        {lying, "REMOVE_STORE_ITEM ~x~", "REMOVE_STORE_ITEM: [] is not a STO V1.0 file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(c.buffer, c.patches), c.failure) << c.patches;
        // Nothing was changed before the failure.
    }
}

TEST_F(FormatPatchTest, SpellLists) {
    using mirel::testing::CreatureSpells;
    using mirel::testing::creature_with_spells;
    // Level 1 wizard spells: one memorized; level 2: one memorized after it.
    const CreatureSpells base = {{{"SPWI101", 0, 1}},
                                 {{0, 1, 1, 1, 0, 1}, {1, 2, 2, 1, 1, 1}},
                                 {"SPWI101", "SPWI201"}};
    // Builds an expected file from a changed copy of base. The whole file is laid out anew, so
    // offsets and counts that the patch must adjust are compared too.
    auto with = [&](auto change) {
        CreatureSpells s = base;
        change(s);
        return creature_with_spells(s, "FX");
    };
    const struct {
        const char* patches;
        std::string result;
    } cases[] = {
        {"ADD_KNOWN_SPELL ~spwi102~ #0 ~wizard~",
         with([](CreatureSpells& s) { s.known.push_back({"SPWI102", 0, 1}); })},
        // The same spell, level and type is there already; another level is not.
        {"ADD_KNOWN_SPELL ~spwi101~ #0 WIZARD", with([](CreatureSpells&) {})},
        {"ADD_KNOWN_SPELL ~spwi101~ #1 ~wizard~",
         with([](CreatureSpells& s) { s.known.push_back({"SPWI101", 1, 1}); })},
        // After the level's last memorized spell; the later level's index moves past them.
        {"ADD_MEMORIZED_SPELL ~spwi102~ #0 ~wizard~ (1 + 1)", with([](CreatureSpells& s) {
             // The amount 1 + 1 inserts two copies behind index 0, ahead of the other level's
             // spell.
             s.memorized = {"SPWI101", "SPWI102", "SPWI102", "SPWI201"};
             // The memorized count goes from 1 to 3, and the two capacity numbers are raised from
             // 1 to 3 to make room.
             s.info[0] = {0, 3, 3, 1, 0, 3};
             // SPWI201 moved from index 1 to index 3, so the start of this level must follow it.
             s.info[1].first = 3;
         })},
        {"ADD_MEMORIZED_SPELL ~spwi202~ #1 ~wizard~", with([](CreatureSpells& s) {
             s.memorized.push_back("SPWI202");
             // This level already has room for 2, so its capacity stays as it was.
             s.info[1].count = 2;
         })},
    };
    const std::string before = creature_with_spells(base, "FX");
    for (const auto& c : cases) EXPECT_EQ(run(before, c.patches), c.result) << c.patches;

    // An empty list whose offset is 0 gets its entries at the end of the file.
    std::string no_list = creature_with_spells({}, "FX");
    // Clears the offset of the known spells at 0x2a0, so the list has no place in the file yet.
    no_list.replace(0x2a0, 4, std::string(4, '\0'));
    // A known spell entry has 12 bytes: an eight-byte name and then level and type, two bytes
    // each. Level 0 and type priest are both zero, so five zero bytes complete the entry.
    std::string grown = no_list + "SPPR101" + std::string(5, '\0');
    // The offset is the old file size 0x326, written little-endian.
    grown.replace(0x2a0, 4, std::string("\x26\x03\0\0", 4));
    grown[0x2a4] = 1;
    // The offset written above is a fixed number, so this stops the test if the helper ever builds
    // a file of another size.
    ASSERT_EQ(no_list.size(), 0x326u);
    EXPECT_EQ(run(no_list, "ADD_KNOWN_SPELL ~sppr101~ #0 ~priest~"), grown);

    std::string lying = before;
    lying[0x2a5] = 0x10;  // 4097 known spells
    std::string bad_info = before;
    // The known spells start at 0x2d4; one entry takes 0xc bytes and the first memorization entry
    // 0x10. Byte 12 of the next entry is its count, and 5 spells from index 1 run past the list of
    // two.
    bad_info[0x2d4 + 0xc + 0x10 + 12] = 5;  // level 2 holds 5 memorized spells of 2
    // A missing memorization entry is not created: level 5 priest fails. A name of nine characters
    // is refused and not cut to eight.
    const struct {
        std::string buffer;
        const char* patches;
        const char* failure;
    } failures[] = {
        {before, "ADD_MEMORIZED_SPELL ~x~ #5 ~priest~",
         "ADD_MEMORIZED_SPELL: no memorization entry for level 5 type priest"},
        {before, "ADD_KNOWN_SPELL ~x~ #0 ~bard~", "ADD_KNOWN_SPELL: unknown spell type bard"},
        {before, "ADD_KNOWN_SPELL ~spwi10101~ #0 ~wizard~",
         "ADD_KNOWN_SPELL: resource name [SPWI10101] is longer than 8 characters"},
        {lying, "ADD_KNOWN_SPELL ~x~ #0 ~wizard~", "ADD_KNOWN_SPELL: [] is malformed (known spells)"},
        {bad_info, "ADD_MEMORIZED_SPELL ~x~ #1 ~wizard~",
         "ADD_MEMORIZED_SPELL: [] is malformed (memorization info)"},
        {mirel::testing::store_with_items({}), "ADD_KNOWN_SPELL ~x~ #0 ~wizard~",
         "ADD_KNOWN_SPELL: [] is not a CRE V1.0 file"},
    };
    for (const auto& c : failures) EXPECT_EQ(failure_of(c.buffer, c.patches), c.failure) << c.patches;
}

TEST_F(FormatPatchTest, MapNotes) {
    using mirel::testing::record;
    // Each triple is offset, size and value within a note of 0x34 bytes.
    auto note = [](uint32_t x, uint32_t y, uint32_t strref, uint32_t colour, uint32_t number) {
        return record(0x34, {{0, 2, x}, {2, 2, y}, {4, 4, strref}, {8, 2, 1}, {10, 2, colour},
                             {12, 4, number}});
    };
    // The door and TAIL are there to show that the other parts of the area stay intact when the
    // list of notes grows.
    const mirel::testing::AreaBytes one = {{{"mapnote", {note(10, 20, 1, 5, 0)}},
                                            {"door", {std::string(0xc8, 'd')}}},
                                           "TAIL"};
    const std::string before = mirel::testing::build_area(one);
    mirel::testing::AreaBytes two = one;
    // Red is stored as 4, and the new note gets the next number after 0.
    two.lists["mapnote"].push_back(note(30, 40, 2, 4, 1));
    EXPECT_EQ(run(before, "ADD_MAP_NOTE #30 #40 ~Red~ #2"), mirel::testing::build_area(two));
    // The existing note is found by its position alone: 10 + 10 matches y 20, although the text
    // differs.
    EXPECT_EQ(run(before, "ADD_MAP_NOTE #10 (10 + 10) ~blue~ #2"), before);  // a note is there
    EXPECT_EQ(failure_of(before, "ADD_MAP_NOTE #1 #1 ~pink~ #0"), "ADD_MAP_NOTE: unknown colour pink");
    EXPECT_EQ(failure_of(before, "ADD_MAP_NOTE #1 #-1 ~red~ #0"),
              "ADD_MAP_NOTE: position 1 -1 is out of range");
    std::string lying = before;
    // Second byte of the note count. The low byte already holds 1, so the count becomes 0x101.
    lying[0xc9] = 1;  // 257 notes
    EXPECT_EQ(failure_of(lying, "ADD_MAP_NOTE #1 #1 ~red~ #0"), "ADD_MAP_NOTE: [] is malformed (map notes)");
}

TEST_F(FormatPatchTest, DialoguesAsText) {
    using mirel::testing::DlgBytes;
    using mirel::testing::DlgTransitionBytes;
    // Builds a dialogue of two states in which the first state's text number varies, so
    // dialogue(1) and dialogue(0) differ in that one value.
    auto dialogue = [](int32_t first_say) {
        DlgBytes d;
        d.states.push_back({first_say, -1, {DlgTransitionBytes{mirel::testing::kDlgReply | mirel::testing::kDlgExit, 2}}});
        d.states.push_back({2, -1, {DlgTransitionBytes{0, 0, 0, 0, 0, "", 0}}});
        return mirel::testing::build_dlg(d);
    };
    const std::string before = dialogue(1);
    variable_state().reset();
    variable_state().variables["DEST_RES"] = "mmtalk";
    CaptureStdout();
    const std::string text = run(before, "DECOMPILE_DLG_TO_D");
    GetCapturedStdout();
    EXPECT_NE(text.find("BEGIN ~MMTALK~"), std::string::npos) << text;
    EXPECT_NE(text.find("SAY #1"), std::string::npos) << text;
    CaptureStdout();
    // Each patch gets the buffer the last one left, so the text is compiled straight back and must
    // give the same bytes.
    EXPECT_EQ(run(before, "DECOMPILE_DLG_TO_D COMPILE_D_TO_DLG"), before);
    EXPECT_EQ(run(before, "DECOMPILE_AND_PATCH BEGIN REPLACE_TEXTUALLY ~SAY #1~ ~SAY #0~ END"),
              dialogue(0));
    // The capture has to end here, because failure_of() starts its own.
    GetCapturedStdout();
    const std::string script = "SC\nSC\n";
    EXPECT_EQ(failure_of("BAM V1  ", "DECOMPILE_AND_PATCH BEGIN END"),
              "DECOMPILE_AND_PATCH: cannot decompile ");
    EXPECT_EQ(failure_of(script, "DECOMPILE_DLG_TO_D"), "DECOMPILE_DLG_TO_D: [] is not a DLG V1.0 file");
    // SAID breaks the syntax of the text. The test asks for a failure of any wording.
    EXPECT_NE(failure_of(before, "DECOMPILE_AND_PATCH BEGIN REPLACE_TEXTUALLY ~SAY~ ~SAID~ END"),
              "no failure");
    // The text is valid but defines OTHER, while DEST_RES still asks for mmtalk.
    EXPECT_EQ(failure_of("BEGIN ~OTHER~ IF ~~ a SAY #1 IF ~~ EXIT END", "COMPILE_D_TO_DLG"),
              "COMPILE_D_TO_DLG: the text does not make dialogue mmtalk");
}

TEST_F(FormatPatchTest, PatchFunctionsAndMacros) {
    for (const Tp2Action& action : tp2_test::parse_actions(
             "DEFINE_PATCH_FUNCTION put INT_VAR at = 0 BEGIN WRITE_BYTE at 0x41 END\n"
             "DEFINE_PATCH_FUNCTION put INT_VAR a = 1 b = a + 1 STR_VAR s = ~d~ RET b s BEGIN\n"
             "  WRITE_BYTE a 0x42 SET t = 7 END\n"
             "DEFINE_PATCH_MACRO mac BEGIN SET y = 3 END\n"
             "DEFINE_PATCH_MACRO loc BEGIN LOCAL_SET x = 5 LOCAL_SPRINT z ~q~ SET seen = x END")) {
        // Definitions are registered directly, in the order of the text; no body runs until it is
        // called.
        if (const auto* f = std::get_if<Tp2Action::DefineFunction>(&action.node)) define_function(*f);
        if (const auto* m = std::get_if<Tp2Action::DefineMacro>(&action.node)) define_macro(*m);
    }
    // The body of put sets t to 7, so this value shows whether the caller's own variable comes
    // back.
    variable_state().variables["t"] = "1";
    // The later definition runs; a default reads the parameter before it; the body's own
    // variable is put back; RET of a name the caller does not read is left out.
    EXPECT_EQ(run("....", "LPF put INT_VAR a = 2 RET b s = s END"), "..B.");
    // The caller passed a = 2, so the default a + 1 gives 3, not the 2 that the default of a would
    // give.
    EXPECT_EQ(var("b"), "3");
    EXPECT_EQ(var("s"), "d");
    EXPECT_EQ(var("t"), "1");
    // Parameters must not stay behind in the caller's variables.
    EXPECT_EQ(variable_state().variables.count("a"), 0u);
    // A macro runs in the caller's scope.
    run("", "LPM mac");
    EXPECT_EQ(var("y"), "3");
    // Its locals are put back when it ends, an unset one unset again.
    variable_state().variables["x"] = "1";
    run("", "LPM loc");
    // The body saw its local x, and the plain SET of seen outlasts the macro, unlike the locals.
    EXPECT_EQ(var("seen"), "5");
    EXPECT_EQ(var("x"), "1");
    EXPECT_EQ(variable_state().variables.count("z"), 0u);
    EXPECT_EQ(failure_of("", "LPF nothing END"), "unknown function nothing");
    EXPECT_EQ(failure_of("", "LPM nothing"), "unknown macro nothing");
}

}  // namespace
}  // namespace mirel::installer
