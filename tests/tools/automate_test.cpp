/*
 * Checks the script text that automate prints for folders of game files: a COPY line for each
 * supported file, then a SAY line for each string reference worth moving. small_game writes and
 * loads a tiny game whose talk tables supply the texts, run_automate captures standard output, and
 * copy_line rebuilds the padded COPY lines. Folders are named relative to the temporary directory,
 * so the TempDir must exist before the game is loaded. The expected text is compared whole, so
 * order, padding and trailing blanks all count.
 */
#include "tools/automate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/failure.h"
#include "resources/game_context.h"
#include "support/game_files.h"
#include "support/resource_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::tools {
namespace {

using namespace mirel::testing;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A game whose talk tables have 200 entries "Text n" (entry 120 with a sound) and, when
// `female`, the female forms "Female n".
resources::GameContext small_game(const TempDir& dir, bool female) {
    // The archived item lies in none of the automated folders, so it does not show up in the
    // expected output.
    write_game(dir, {GameArchive{"data\\ITEMS.BIF", {{"SW1H01", "ITM", "sword"}}}});
    TlkFile main = numbered_tlk(200, "Text ");
    // Only the main table gets the sound, so the expected line carries [GREET01] after the main
    // text and nothing after the female one.
    main.entries[120].sound = "GREET01";
    dir.write("dialog.tlk", tlk_file_bytes(main));
    if (female) dir.write("dialogf.tlk", tlk_file_bytes(numbered_tlk(200, "Female ")));
    resources::game_settings().candidate_dirs = {"."};
    // The capture drops what loading prints. It must end before run_automate starts its own, since
    // gtest allows one stdout capture at a time.
    CaptureStdout();
    resources::GameContext game = resources::load_game();
    GetCapturedStdout();
    return game;
}

// "\nCOPY ~path~ ~override/entry~", each padded to 30 characters.
std::string copy_line(const std::string& path, const std::string& entry) {
    // "~mod/a.cre~" has 11 characters and gets 19 blanks. The size test keeps the unsigned
    // subtraction from wrapping around when a string is longer than 30.
    auto pad = [](std::string s) {
        return s + std::string(s.size() < 30 ? 30 - s.size() : 0, ' ');
    };
    return "\nCOPY " + pad("~" + path + "~") + " " + pad("~override/" + entry + "~") + "\n";
}

std::string run_automate(resources::GameContext& game, const std::vector<std::string>& folders,
                         int min_strref) {
    Channel out = Channel::standard_output();
    CaptureStdout();
    automate(game, folders, min_strref, out);
    return GetCapturedStdout();
}

TEST(Automate, EachKindOfFileInFolderOrder) {
    TempDir dir;
    resources::GameContext game = small_game(dir, true);
    // Sound slot 0 lies at 0xa4, slot 6 at 0xbc, slot 99 at 0x230.
    dir.write("mod/a.cre", creature_file_bytes(0, 150, {{0, 101}, {5, 200}, {6, 199}, {99, 100}}));
    // identified_name keeps its default, and no SAY NAME2 line is expected for this item.
    ItemFile item;
    item.name = 120;
    item.unidentified_desc = 130;
    item.desc = 140;
    item.extended_headers = 1;
    // Feature blocks start at 114 + 56 = 170; their first parameters at 174, 222 and 270.
    item.features = {{139, 2, 160, 0, 0}, {139, 2, 50, 0, 0}, {12, 2, 161, 0, 0}};
    // Only the first feature gives a line, at 174 = 0xae. The second holds 50, below the minimum
    // of 100, and the third starts with 12 instead of 139, although 161 is in range.
    dir.write("mod/b.itm", item_file_bytes(item));
    // The description 104 is above the minimum, yet no SAY DESC line is expected for a spell.
    ItemFile spell{.signature = "SPL V1  ",
                   .name = 101,
                   .identified_name = 102,
                   .unidentified_desc = 103,
                   .desc = 104};
    // With no extended header the feature starts at 114, so its parameter lies at 118 = 0x76.
    spell.features = {{139, 1, 105, 0, 0}};
    // The upper-case name shows that the extension is matched in either case and that the file
    // comes between b.itm and d.sto, where a plain byte sort would put it first.
    dir.write("mod/C.SPL", item_file_bytes(spell));
    dir.write("mod/d.sto", store_file_bytes(110));
    // The first text is at 284 + 100 = 384 = 0x180, the second one region of 196 bytes later, at
    // 580 = 0x244.
    dir.write("mod/e.are", area_file_bytes("AREAV1.0", {170, 171}));
    // Here the text lies 16 bytes further in than in AREAV1.0, at 400 = 0x190.
    dir.write("mod/f.are", area_file_bytes("AREAV9.1", {172}));
    // This version still gets its COPY line, but a note takes the place of text 173.
    dir.write("mod/g.are", area_file_bytes("AREAV9.0", {173}));
    dir.write("mod/h.bam", "BAM V1  ");
    // An empty file leaves no trace in the output, not even a "Not automating" line.
    dir.write("mod/i.itm", "");
    dir.write("mod/j", "no extension");
    // A folder is passed over silently even when its name ends in a supported extension.
    std::filesystem::create_directories(std::filesystem::path(dir.path()) / "mod/k.cre");

    // Of the creature's sound slots only 0 and 6 appear: slot 5 holds 200, one past the last
    // entry, and slot 99 holds 100, which is not above the minimum.
    std::string expected =
        copy_line("mod/a.cre", "a.cre") +
        "  SAY NAME2 ~Text 150~ ~Female 150~\n"
        "  SAY 0xa4 ~Text 101~ ~Female 101~\n"
        "  SAY 0xbc ~Text 199~ ~Female 199~\n" +
        copy_line("mod/b.itm", "b.itm") +
        "  SAY NAME1 ~Text 120~ [GREET01] ~Female 120~\n"
        "  SAY UNIDENTIFIED_DESC ~Text 130~ ~Female 130~\n"
        "  SAY DESC ~Text 140~ ~Female 140~\n"
        "  SAY 0xae ~Text 160~ ~Female 160~\n" +
        copy_line("mod/C.SPL", "C.SPL") +
        "  SAY NAME1 ~Text 101~ ~Female 101~\n"
        "  SAY NAME2 ~Text 102~ ~Female 102~\n"
        "  SAY UNIDENTIFIED_DESC ~Text 103~ ~Female 103~\n"
        "  SAY 0x76 ~Text 105~ ~Female 105~\n" +
        copy_line("mod/d.sto", "d.sto") + "  SAY NAME2 ~Text 110~ ~Female 110~\n" +
        // Regions follow the 284-byte header; their texts lie 100 bytes in.
        copy_line("mod/e.are", "e.are") +
        "  SAY 0x180 ~Text 170~ ~Female 170~\n"
        "  SAY 0x244 ~Text 171~ ~Female 171~\n" +
        copy_line("mod/f.are", "f.are") + "  SAY 0x190 ~Text 172~ ~Female 172~\n" +
        copy_line("mod/g.are", "g.are") + "  // AREAV9.0 files not supported\n" +
        "Not automating [mod/h.bam]\n"
        "Not automating [mod/j]\n";
    EXPECT_EQ(run_automate(game, {"mod"}, 100), expected);
}

TEST(Automate, WhichStrrefsGetASayLine) {
    TempDir dir;
    resources::GameContext game = small_game(dir, false);
    struct Case {
        int32_t strref;
        int min;
        bool said;
    };
    // A line needs a strref above zero, above the minimum and below the table's 200 entries. So -5
    // is dropped although it exceeds -10, and 100 is dropped when the minimum is 100.
    const Case cases[] = {
        {0, -1, false},  // 0 is never a string worth moving
        {-5, -10, false}, {1, 0, true},   {100, 100, false},
        {101, 100, true}, {199, 0, true}, {200, 0, false},  // one past the end of the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strref);
        dir.write("one/x.sto", store_file_bytes(c.strref));
        // Without a female table the line still ends in the blank that would precede the female
        // text. The COPY line is expected even when no SAY line follows.
        std::string said =
            c.said
                ? "  SAY NAME2 " + resources::display_entry(game.tlk.main_entries, c.strref) + " \n"
                : "";
        EXPECT_EQ(run_automate(game, {"one"}, c.min), copy_line("one/x.sto", "x.sto") + said);
    }
}

TEST(Automate, DamagedFilesAreReportedAndSkipped) {
    TempDir dir;
    resources::GameContext game = small_game(dir, false);
    // The name needs bytes 8 to 11 and the file has only 10, so reading fails after the COPY line
    // is already out.
    dir.write("mod/a.cre", "CRE V1.0xx");
    // The wrong signature stops only the listing of effects: name 5 is still printed, feature text
    // 160 is not.
    ItemFile bad{.signature = "ITM V2  ", .name = 5};
    bad.features = {{139, 2, 160, 0, 0}};
    dir.write("mod/b.itm", item_file_bytes(bad));
    // Cut at 300 bytes, the file keeps its 284-byte header but loses the first region's text at
    // 384.
    dir.write("mod/c.are", area_file_bytes("AREAV1.0", {170, 171}).substr(0, 300));
    dir.write("mod/d.sto", store_file_bytes(7));
    EXPECT_EQ(run_automate(game, {"mod"}, 0),
              copy_line("mod/a.cre", "a.cre") +
                  "Error automating [mod/a.cre] : [mod/a.cre]: field of 4 bytes at offset 8 lies "
                  "outside the 10-byte file \n" +
                  copy_line("mod/b.itm", "b.itm") + "  SAY NAME1 ~Text 5~ \n" +
                  "ERROR: not a valid SPL/ITM file (wrong sig)\n"
                  "ERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n" +
                  copy_line("mod/c.are", "c.are") +
                  "Error automating [mod/c.are] : [mod/c.are]: field of 4 bytes at offset 384 "
                  "lies outside the 300-byte file \n" +
                  copy_line("mod/d.sto", "d.sto") + "  SAY NAME2 ~Text 7~ \n");
}

TEST(Automate, FoldersInOrderFilesSkippedMissingFolderFails) {
    TempDir dir;
    resources::GameContext game = small_game(dir, false);
    dir.write("one/x.sto", store_file_bytes(1));
    dir.write("two/y.sto", store_file_bytes(2));
    // A plain file given where a folder is expected is skipped without a message.
    dir.write("plain.sto", store_file_bytes(3));
    EXPECT_EQ(run_automate(game, {"two", "plain.sto", "one"}, 0),
              copy_line("two/y.sto", "y.sto") + "  SAY NAME2 ~Text 2~ \n" +
                  copy_line("one/x.sto", "x.sto") + "  SAY NAME2 ~Text 1~ \n");

    // This run does its own capture because the exception would leave run_automate before it ends
    // the capture. The output is read after the catch, to show that folder "one" was finished
    // before "missing" failed.
    Channel out = Channel::standard_output();
    CaptureStdout();
    try {
        automate(game, {"one", "missing"}, 0, out);
        ADD_FAILURE() << "a missing folder was automated";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "unable to read folder [missing]: No such file or directory");
    }
    EXPECT_EQ(GetCapturedStdout(), copy_line("one/x.sto", "x.sto") + "  SAY NAME2 ~Text 1~ \n");
}

}  // namespace
}  // namespace mirel::tools
