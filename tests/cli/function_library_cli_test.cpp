// A mod built the way real mods are: a function library it includes, inline files, scratch
// buffers and the creature, store and table patches, installed and uninstalled from the command
// line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/inventory_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// mm_pad sets scratch to 99 to show that a function's variables do not reach the caller. mm_fact
// needs its own n and sub in each call: after the inner call returns, n must still hold the outer
// value for n * sub. In mm_echo the default of last is worked out from first, so first = 5 gives
// 14. mm_letters fills parts_0 to parts_2 and returns 3 as the count.
constexpr const char* kLibrary = R"(
DEFINE_ACTION_FUNCTION mm_pad INT_VAR width = 8 STR_VAR text = ~~ RET padded BEGIN
  OUTER_SPRINT padded ~%text%~
  OUTER_SET scratch = 99
  OUTER_WHILE (STRING_LENGTH ~%padded%~ < width) BEGIN OUTER_SPRINT padded ~%padded%_~ END
END
DEFINE_ACTION_FUNCTION mm_fact INT_VAR n = 1 RET result BEGIN
  ACTION_IF n <= 1 BEGIN OUTER_SET result = 1 END ELSE BEGIN
    LAF mm_fact INT_VAR n = n - 1 RET sub = result END
    OUTER_SET result = n * sub
  END
END
DEFINE_ACTION_FUNCTION mm_echo INT_VAR first = 0 last = first + 9 STR_VAR s = ~~ RET s last BEGIN END
DEFINE_ACTION_FUNCTION mm_letters RET count RET_ARRAY parts BEGIN
  OUTER_SET count = 0
  ACTION_FOR_EACH w IN ~a~ ~b~ ~c~ BEGIN
    OUTER_SPRINT $parts(~%count%~) ~%w%~
    OUTER_SET count = count + 1
  END
END
DEFINE_PATCH_FUNCTION mm_bump INT_VAR by = 1 BEGIN READ_BYTE 0 b WRITE_BYTE 0 b + by END
)";

// mm_pad turns "ab" into "ab__" for width 4; the second call gives no value for width and takes
// the caller's 6, giving "ab____". EVAL expands %%k%% to %x% and that to 9. Entry 1 1 of the table
// is 300, and the inner patch changes "300 x" to "300_x" without touching the file. WRITE_BYTE 0
// THIS puts back the byte already there, so BUT_ONLY sees no change.
constexpr const char* kMod = R"(BACKUP ~mymod/backup~ AUTHOR ~me@example.com~
BEGIN ~Library~
INCLUDE ~mymod/lib/tools.tph~
OUTER_SPRINT base ~ab~
OUTER_SET scratch = 1
LAF mm_pad INT_VAR width = 4 STR_VAR text = ~%base%~ RET label = padded END
OUTER_SET width = 6
LAF mm_pad INT_VAR width STR_VAR text = ~%base%~ RET wide = padded END
OUTER_SPRINT k ~x~
OUTER_SET x = 9
LAF mm_echo INT_VAR first = 5 STR_VAR s = EVAL ~%%k%%~ RET e = s last END
LAF mm_fact INT_VAR n = 5 RET fact = result END
LAF mm_letters RET n_parts = count RET_ARRAY parts END
COPY ~mymod/data.bin~ ~override/data.bin~ LPF mm_bump INT_VAR by = 2 END
COPY_EXISTING ~mmguard.cre~ ~override~
  ADD_CRE_ITEM ~mmbow~ #0 #0 #0 ~identified~ ~WEAPON INV~ EQUIP
COPY_EXISTING ~mmshop.sto~ ~override~
  ADD_STORE_ITEM ~mmpot~ AFTER ~potn08~ #1 #0 #0 ~IDENTIFIED~ #5
COPY_EXISTING ~kitlist.2da~ ~override~
  COUNT_2DA_ROWS 3 rows
  READ_2DA_ENTRY 1 1 3 second
  INNER_PATCH_SAVE slug ~%second% x~ BEGIN REPLACE_TEXTUALLY ~ ~ ~_~ END
  WRITE_BYTE 0 THIS
  BUT_ONLY
<<<<<<<< .../mymod-inline/report.txt
label=%label% wide=%wide% e=%e% last=%last% fact=%fact% parts=%n_parts%:%parts_0%%parts_1%%parts_2% scratch=%scratch% rows=%rows% second=%second% slug=%slug%
>>>>>>>>
COPY ~.../mymod-inline/report.txt~ ~override/report.txt~ EVALUATE_BUFFER
)";

// Low byte first. The string is taken by value, so the caller's copy stays as it was; at + 1 must
// lie inside it, as nothing is appended.
std::string with_short(std::string bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
    return bytes;
}

TEST(FunctionLibraryCli, LibraryCallsAndFormatPatchesInstallAndUninstall) {
    TempDir dir;
    // One item, with slot 9 pointing to entry 0. The text after the slot table stands in for
    // effect data, so a wrong shift of what follows the items would show.
    const std::string creature = creature_with_items({{"BOW01"}}, {{9, 0}}, "EFFECTS");
    const std::string store =
        store_with_items({{"POTN08", 1, 1}, {"POTN10", 1, 1}}, std::string(8, '\x7f'));
    const std::string table =
        "2DA V1.0\r\n*\r\n  LOWER MIXED \r\nKIT1 100 200 \r\nKIT2 300 400\r\n";
    write_game(dir, {GameArchive{"data\\MM.BIF",
                                 {{"MMGUARD", "CRE", creature}, {"KITLIST", "2DA", table}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    // An override copy of the store is the one patched, and the one uninstall puts back.
    dir.write("override/MMSHOP.STO", store);
    // The length is given explicitly and counts the leading byte 5 and the four letters; mm_bump
    // with by = 2 raises that byte to 7.
    dir.write("mymod/data.bin", std::string("\x05rest", 5));
    dir.write("mymod/lib/tools.tph", kLibrary);
    dir.write("mymod.tp2", kMod);
    fs::create_directories(dir.path() + "/mymod/backup");

    MirelResult r = run_in(dir, {"--yes", "mymod.tp2"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Library]"), std::string::npos) << r.out;

    // Defaults computed from earlier parameters, EVAL rounds in STR_VAR, a parameter taken from
    // the caller's variable, recursion, RET_ARRAY, and the caller's own variable left alone.
    EXPECT_EQ(dir.read("override/report.txt"),
              "label=ab__ wide=ab____ e=9 last=14 fact=120 parts=3:abc scratch=1 rows=2 "
              "second=300 slug=300_x\n");
    EXPECT_EQ(dir.read("override/data.bin"), std::string("\x07rest", 5));

    // The new item goes at the end of the list and into the first free weapon slot, which is
    // selected; the slot table and the effects behind it move down by one entry.
    std::string creature_after = creature_with_items({{"BOW01"}, {"MMBOW", 0, 1}},
                                                     {{9, 0}, {10, 1}}, "EFFECTS");
    // The item list starts at 0x2d4 and now has two entries of 0x14 bytes; 76 bytes into the slot
    // table behind it is the selected weapon. Slot 9 is number 0 there, so the new item in slot 10
    // is number 1.
    creature_after = with_short(creature_after, 0x2d4 + 2 * 0x14 + 76, 1);
    EXPECT_EQ(dir.read("override/mmguard.cre"), creature_after);

    // After POTN08, with its stock; the offsets of the lists behind it move with it.
    std::string store_after = store_with_items(
        {{"POTN08", 1, 1}, {"MMPOT", 1, 1}, {"POTN10", 1, 1}}, std::string(8, '\x7f'));
    // The list starts at 0x9c with entries of 0x1c bytes, so this is byte 20 of the second entry:
    // the stock of 5 asked for in the mod.
    store_after = with_short(store_after, 0x9c + 0x1c + 20, 5);
    EXPECT_EQ(dir.read("override/MMSHOP.STO"), store_after);

    // BUT_ONLY: the table came out as it went in, so it is neither written nor listed.
    EXPECT_FALSE(dir.exists("override/kitlist.2da"));
    EXPECT_EQ(dir.read("mymod/backup/0/UNINSTALL.0").find("kitlist"), std::string::npos);

    MirelResult u = run_in(dir, {"--uninstall", "mymod.tp2"});
    EXPECT_EQ(u.exit_code, 0);
    // The store had an override copy and comes back byte for byte, while the files below did not
    // exist before the install and are deleted.
    EXPECT_EQ(dir.read("override/MMSHOP.STO"), store);
    for (const char* gone : {"override/report.txt", "override/data.bin", "override/mmguard.cre"})
        EXPECT_FALSE(dir.exists(gone)) << gone;
}

// Covers the ways an action can touch files outside a plain copy: creating, appending, deleting
// and moving. Uninstall must reverse each one, also for files that lie outside override.
TEST(FunctionLibraryCli, FileActionsAreUndoneByUninstall) {
    TempDir dir;
    write_game(dir, {GameArchive{"data\\MM.BIF", {{"DUMMY", "ITM", "ITM V1  "}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(1)));
    fs::create_directories(dir.path() + "/mymod/backup");
    dir.write("mymod/big.bin", std::string(3000, 'b'));
    dir.write("notes/log.txt", "first");
    dir.write("override/old.txt", "old");
    dir.write("moving/a.txt", "a");
    // The second APPEND_OUTER is skipped because the first one has already put "done" into the
    // log. %DEST_RES% still holds mmbless from CREATE, even though COPY_LARGE runs in between.
    dir.write("mymod.tp2", R"(BACKUP ~mymod/backup~ AUTHOR ~me~
BEGIN ~Files~
CREATE ~spl~ ~mmbless~ WRITE_LONG 0x08 7
COPY_LARGE ~mymod/big.bin~ ~override/big.bin~
APPEND_OUTER ~notes/log.txt~ ~%DEST_RES% done~
APPEND_OUTER ~notes/log.txt~ ~never~ UNLESS ~done~
DELETE ~override/old.txt~
MOVE ~moving/a.txt~ ~override~
// An inline file is fresh each time it is reached; COPY - reads it without writing.
OUTER_FOR (i = 0; i < 2; ++i) BEGIN
<<<<<<<< .../mymod-inline/pass.txt
pass
>>>>>>>>
  COPY ~.../mymod-inline/pass.txt~ ~.../mymod-inline/pass.txt~ APPEND_FILE ~notes/log.txt~
  COPY - ~.../mymod-inline/pass.txt~ ~override/never.txt~ READ_ASCII 0 seen (SOURCE_SIZE)
END
<<<<<<<< .../mymod-inline/report.txt
[%seen%]
>>>>>>>>
COPY ~.../mymod-inline/report.txt~ ~override/report.txt~ EVALUATE_BUFFER
)");
    MirelResult r = run_in(dir, {"--yes", "mymod.tp2"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Files]"), std::string::npos) << r.out;
    // A blank spell is its 0x72-byte header: the signature, then zeros except for two offsets that
    // both point to the end of the header. The 7 at byte 8 comes from the WRITE_LONG in the mod.
    std::string spell = "SPL V1  " + std::string(0x72 - 8, '\0');
    spell[8] = 7;
    spell[0x64] = 0x72;
    spell[0x6a] = 0x72;
    EXPECT_EQ(dir.read("override/mmbless.spl"), spell);
    EXPECT_EQ(dir.read("override/big.bin"), std::string(3000, 'b'));
    EXPECT_EQ(dir.read("notes/log.txt"), "first\nmmbless done\n");
    EXPECT_FALSE(dir.exists("override/old.txt"));
    EXPECT_FALSE(dir.exists("moving/a.txt"));
    EXPECT_EQ(dir.read("override/a.txt"), "a");
    // The copy with "-" still runs its patches, which is how seen gets its value, but its target
    // must not appear.
    EXPECT_FALSE(dir.exists("override/never.txt"));
    // The second pass saw the inline file as written, patched once, not twice.
    EXPECT_EQ(dir.read("override/report.txt"), "[pass\nfirst\nmmbless done\n]\n");

    MirelResult u = run_in(dir, {"--uninstall", "mymod.tp2"});
    EXPECT_EQ(u.exit_code, 0);
    // "first" had no line break at its end; the append added one, and the restored file must be
    // without it again.
    EXPECT_EQ(dir.read("notes/log.txt"), "first");
    EXPECT_EQ(dir.read("override/old.txt"), "old");
    EXPECT_EQ(dir.read("moving/a.txt"), "a");
    for (const char* gone : {"override/mmbless.spl", "override/big.bin", "override/a.txt",
                             "override/report.txt"})
        EXPECT_FALSE(dir.exists(gone)) << gone;
}

// The function prints @5 without bringing a text of its own, so each call shows which translations
// are in force at that moment. The ALWAYS block loads extra.tra behind the loaded check, so it is
// done once; WITH_TRA puts other.tra in front for the calls inside its block and drops it
// afterwards.
TEST(FunctionLibraryCli, TranslationsOfALibraryComeFromWhereItIsCalled) {
    TempDir dir;
    write_game(dir, {GameArchive{"data\\MM.BIF", {{"DUMMY", "ITM", "ITM V1  "}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(1)));
    fs::create_directories(dir.path() + "/mymod/backup");
    dir.write("mymod/lib.tph", "DEFINE_ACTION_FUNCTION say BEGIN PRINT @5 END\n");
    dir.write("mymod/extra.tra", "@5 = ~from extra~\n");
    dir.write("mymod/other.tra", "@5 = ~from other~\n");
    dir.write("mymod.tp2", R"(BACKUP ~mymod/backup~ AUTHOR ~me~
ALWAYS
  ACTION_IF NOT VARIABLE_IS_SET loaded BEGIN
    OUTER_SET loaded = 1
    LOAD_TRA ~mymod/extra.tra~
    INCLUDE ~mymod/lib.tph~
  END
END
BEGIN ~One~
LAF say END
BEGIN ~Two~
WITH_TRA ~mymod/other.tra~ BEGIN LAF say END END
LAF say END
)");
    MirelResult r = run_in(dir, {"--yes", "mymod.tp2"});
    EXPECT_EQ(r.exit_code, 0);
    // Each search starts from a position found before, which checks the order as well: after the
    // heading of Two comes the text from other.tra, then extra.tra's again. A heading that is not
    // found gives npos, and a search from there finds nothing.
    const size_t one = r.out.find("Installing [One]");
    const size_t two = r.out.find("Installing [Two]");
    ASSERT_NE(two, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nfrom extra\n", one), std::string::npos) << r.out;
    const size_t other = r.out.find("\nfrom other\n", two);
    EXPECT_NE(other, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nfrom extra\n", other), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "SUCCESSFULLY INSTALLED"), 2) << r.out;
}

TEST(FunctionLibraryCli, FailuresRollTheComponentBack) {
    struct Case {
        const char* body;
        const char* message;
    };
    // Action and patch functions are looked up apart, so only_patch is unknown to LAF. An empty
    // store has 156 bytes: reading 8 at 0x9a, which is 154, would need 162. TOOLONGNAME has 11
    // characters. The function deep calls itself without end and must be stopped by the nesting
    // limit as an ordinary error.
    const Case cases[] = {
        {"LAF mm_missing END", "ERROR: no action function named [mm_missing]"},
        {"DEFINE_PATCH_FUNCTION only_patch BEGIN END\nLAF only_patch END",
         "ERROR: no action function named [only_patch]"},
        {"INCLUDE ~mymod/none.tpa~", "ERROR: cannot include [mymod/none.tpa]: not found"},
        {"COPY_EXISTING ~mmshop.sto~ ~override~ ADD_CRE_ITEM ~x~ #0 #0 #0 ~none~ ~INV~",
         "ADD_CRE_ITEM: [mmshop.sto] is not a CRE V1.0 file"},
        {"COPY_EXISTING ~mmshop.sto~ ~override~ ADD_STORE_ITEM ~toolongname~ #0 #0 #0 ~none~ #1",
         "ADD_STORE_ITEM: resource name [TOOLONGNAME] is longer than 8 characters"},
        {"COPY_EXISTING ~mmshop.sto~ ~override~ READ_ASCII 0x9a name (8)",
         "READ_ASCII at offset 154 is outside the buffer of 156 bytes"},
        {"DEFINE_ACTION_FUNCTION deep BEGIN LAF deep END END\nLAF deep END",
         "call nesting deeper than 1000"},
    };
    for (const Case& c : cases) {
        // A fresh game for each case, so files left by one failure cannot hide another.
        TempDir dir;
        dir.write("override/MMSHOP.STO", store_with_items({}));
        dir.write("override/keep.txt", "kept");
        write_game(dir, {GameArchive{"data\\MM.BIF", {{"DUMMY", "ITM", "ITM V1  "}}}});
        dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(1)));
        fs::create_directories(dir.path() + "/mymod/backup");
        // The COPY before the failing body writes new.txt first; its absence at the end shows that
        // a rollback took place and not just an early stop.
        dir.write("mymod.tp2", std::string("BACKUP ~mymod/backup~ AUTHOR ~me~\nBEGIN ~Broken~\n"
                                           "COPY ~override/keep.txt~ ~override/new.txt~\n") +
                                   c.body + "\n");
        MirelResult r = run_in(dir, {"--yes", "mymod.tp2"});
        // As with other failed components, the program itself still ends with 0.
        EXPECT_EQ(r.exit_code, 0) << c.body;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.body << "\n" << r.out;
        EXPECT_NE(r.out.find("ERROR Installing [Broken], rolling back"), std::string::npos)
            << c.body;
        EXPECT_FALSE(dir.exists("override/new.txt")) << c.body;
    }
}

}  // namespace
}  // namespace mirel::testing
