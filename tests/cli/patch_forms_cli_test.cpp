// A mod that uses the spell-list, map-note, queued-table, talk-table, IDS, compression and
// dialogue patches and computed translation references, installed and uninstalled from the
// command line on fixture files laid out by hand.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "cli/cli.h"
#include "support/area_files.h"
#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/inventory_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// The first component keeps what its lookups return in variables and prints them into report.txt,
// where one comparison checks them all. With shift at 1, "shift + 1" is string 2 and "AT 100 +
// shift" is @101. The brackets around missing make an empty value visible. The second component
// makes one valid change before a patch that must fail, to show that the change is undone.
constexpr const char* kMod = R"(BACKUP ~mymod/backup~ AUTHOR ~me@example.com~
BEGIN ~Patch forms~
LOAD_TRA ~mymod/setup.tra~
OUTER_SET shift = 1
ACTION_GET_STRREF 1 old_text
ACTION_GET_STRREF 7 missing
OUTER_LOOKUP_IDS_SYMBOL_OF_INT stat ~stats.ids~ 34
COPY_EXISTING ~mmguard.cre~ ~override~
  ADD_KNOWN_SPELL ~spwi102~ #0 ~wizard~
  ADD_KNOWN_SPELL ~SPWI102~ #0 ~wizard~
  ADD_MEMORIZED_SPELL ~spwi102~ #0 ~wizard~ (2)
  READ_STRREF NAME1 name1
  GET_STRREF shift + 1 two
  SAY NAME2 (AT 100 + shift)
  LOOKUP_IDS_SYMBOL_OF_INT none ~stats~ 0
COPY_EXISTING ~mmarea.are~ ~override~
  ADD_MAP_NOTE #30 #40 ~red~ @100
  ADD_MAP_NOTE #30 #40 ~blue~ @100
COPY_EXISTING ~mmtalk.dlg~ ~override~
  DECOMPILE_AND_PATCH BEGIN REPLACE_TEXTUALLY ~SAY #1~ ~SAY #2~ END
COPY_EXISTING ~mmlist.2da~ ~override~
  SET_2DA_ENTRY_LATER t 1 1 ~%stat%~
  SET_2DA_ENTRY_LATER t 0 2 ~x~
  SET_2DA_ENTRIES_NOW t 3
  READ_BYTE 100000 far ELSE 7
COPY ~mymod/blob.bin~ ~override/blob.txt~
  DECOMPRESS_REPLACE_FILE 0 SOURCE_SIZE 11
COPY ~mymod/plain.txt~ ~override/packed.bin~
  COMPRESS_REPLACE_FILE 0 SOURCE_SIZE 9
  DECOMPRESS_INTO_VAR 0 BUFFER_LENGTH 11 round
OUTER_SET note = RESOLVE_STR_REF ((AT 100))
<<<<<<<< .../mymod-inline/report.txt
old=%old_text% missing=[%missing%] stat=%stat% none=%none% name1=%name1% two=%two% far=%far% round=%round% note=%note%
>>>>>>>>
COPY ~.../mymod-inline/report.txt~ ~override/report.txt~ EVALUATE_BUFFER

BEGIN ~Broken~
COPY_EXISTING ~mmarea.are~ ~override~ ADD_MAP_NOTE #1 #1 ~blue~ #0
COPY_EXISTING ~mmguard.cre~ ~override~ ADD_MEMORIZED_SPELL ~spwi801~ #8 ~priest~
)";

// compressBound gives the largest size the result can need, and compress2 then puts the real size
// into length. Without the final resize, unused zero bytes would stay at the end and the
// comparison with packed.bin would fail.
std::string deflated(const std::string& text) {
    uLongf length = compressBound(text.size());
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length,
              reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    out.resize(length);
    return out;
}

// Builds a map note of 0x34 bytes, each field given as offset, width and value: x and y take two
// bytes each at 0 and 2, and the string reference four bytes at 4.
std::string note(uint32_t x, uint32_t y, uint32_t strref, uint32_t colour, uint32_t number) {
    return record(0x34, {{0, 2, x}, {2, 2, y}, {4, 4, strref}, {8, 2, 1}, {10, 2, colour},
                         {12, 4, number}});
}

// A dialogue of one state whose only reply ends the talk. It serves as fixture and as expected
// result, which differ only in the string the state says: 1 before the patch, 2 after.
std::string talk(int32_t first_say) {
    DlgBytes d;
    d.states.push_back({first_say, -1, {DlgTransitionBytes{kDlgReply | kDlgExit, 0}}});
    return build_dlg(d);
}

TEST(PatchFormsCli, InstallThenUninstallRestoresEveryFile) {
    TempDir dir;
    // The creature knows and has memorized nothing, and its one memorization entry is for level 0,
    // type 1 (wizard), with a single slot. The Broken component asks for priest level 8, which has
    // no entry.
    const CreatureSpells spells = {{}, {{0, 1, 1, 1, 0, 0}}, {}};
    // The same trailing FX goes into the expected creature below, so the bytes must come through
    // unchanged although the spell lists grow.
    std::string creature = creature_with_spells(spells, "FX");
    creature[0x08] = 1;  // NAME1
    const AreaBytes area = {{{"mapnote", {note(10, 20, 1, 5, 0)}}}, "TAIL"};
    const std::string table = "2DA V1.0\r\n*\r\n  A B \r\nR0 1 2 \r\nR1 3 4\r\n";
    write_game(dir, {GameArchive{"data\\MM.BIF", {{"MMGUARD", "CRE", creature},
                                                  {"MMAREA", "ARE", build_area(area)},
                                                  {"MMTALK", "DLG", talk(1)},
                                                  {"STATS", "IDS", "IDS V1.0\r\n0 NONE\r\n34 LORE\r\n"}}}});
    // Strings 0 to 2 exist, so asking for string 7 finds nothing and leaves its variable empty.
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    // The override copy of the table is the one patched and put back.
    dir.write("override/MMLIST.2DA", table);
    // The text of @101 equals string 2 of the talk table, so that entry is reused, while @100 is
    // new and gets the next number, 3.
    dir.write("mymod/setup.tra", "@100 = ~A new note~\n@101 = ~String 2~\n");
    dir.write("mymod/blob.bin", deflated("hello world"));
    dir.write("mymod/plain.txt", "hello world");
    dir.write("mymod.tp2", kMod);
    fs::create_directories(dir.path() + "/mymod/backup");

    // The exit code is not checked here because the second component is meant to fail; the printed
    // messages tell the two outcomes apart.
    MirelResult r = run_in(dir, {"--yes", "--tlkout", "dialog.tlk", "mymod.tp2"});
    EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Patch forms]"), std::string::npos) << r.out;
    // The second component fails with its message, and its first change is undone with it.
    EXPECT_NE(r.out.find("ADD_MEMORIZED_SPELL: no memorization entry for level 8 type priest"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("SUCCESSFULLY INSTALLED [Broken]"), std::string::npos) << r.out;

    // The new string is entry 3; @101 is an entry already.
    EXPECT_EQ(dir.read("override/report.txt"),
              "old=String 1 missing=[] stat=LORE none=NONE name1=String 1 two=String 2 far=7 "
              "round=hello world note=3\n");
    CreatureSpells learned = spells;
    // ADD_KNOWN_SPELL ran twice, in different letter case, yet the spell is known once.
    learned.known.push_back({"SPWI102", 0, 1});
    learned.memorized = {"SPWI102", "SPWI102"};
    // Memorizing two spells raises both slot counts from 1 to 2 and the number of memorized spells
    // from 0 to 2.
    learned.info[0] = {0, 2, 2, 1, 0, 2};
    std::string creature_after = creature_with_spells(learned, "FX");
    creature_after[0x08] = 1;
    creature_after[0x0c] = 2;  // NAME2, by the computed reference
    EXPECT_EQ(dir.read("override/mmguard.cre"), creature_after);
    AreaBytes noted = area;
    // Two notes were asked for at 30, 40 and one is there. It carries the new string 3 and is
    // numbered 1, after the existing note 0.
    noted.lists["mapnote"].push_back(note(30, 40, 3, 4, 1));
    EXPECT_EQ(dir.read("override/mmarea.are"), build_area(noted));
    EXPECT_EQ(dir.read("override/mmtalk.dlg"), talk(2));
    // Column 0 is the row's name, so row 1 column 1 is the 3 that becomes LORE, and row 0 column 2
    // is the 2 that becomes x. The space that ended row R0 is gone as well.
    EXPECT_EQ(dir.read("override/MMLIST.2DA"), "2DA V1.0\r\n*\r\n  A B \r\nR0 1 x\r\nR1 LORE 4\r\n");
    EXPECT_EQ(dir.read("override/blob.txt"), "hello world");
    // Compares compressed bytes, so it holds only while the program compresses just as deflated
    // does, at level 9.
    EXPECT_EQ(dir.read("override/packed.bin"), deflated("hello world"));
    EXPECT_NE(dir.read("dialog.tlk").find("A new note"), std::string::npos);

    MirelResult u = run_in(dir, {"--uninstall", "mymod.tp2"});
    EXPECT_EQ(u.exit_code, 0) << u.out;
    // The table was in override before the install, so it must return to its old bytes, trailing
    // space included. The files in the loop below were not there before and must disappear.
    EXPECT_EQ(dir.read("override/MMLIST.2DA"), table);
    for (const char* gone : {"override/mmguard.cre", "override/mmarea.are", "override/mmtalk.dlg",
                             "override/blob.txt", "override/packed.bin", "override/report.txt"})
        EXPECT_FALSE(dir.exists(gone)) << gone;
}

}  // namespace
}  // namespace mirel::testing
