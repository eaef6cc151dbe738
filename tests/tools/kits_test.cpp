/*
 * Checks the extraction of kits from a game's tables, and the splitting of such a table, against
 * exact expected texts. kit_tables gives table texts that a test may change, kit_game writes them
 * with spells and talk tables into a temporary game and loads it, and run_extraction gathers the
 * text output, the messages and an exit code. Names such as kits.txt and out are relative to the
 * temporary directory, so the TempDir must exist before the game is made and last until the
 * results are read. Loading and extraction each capture standard output, and the two captures must
 * not overlap.
 */
#include "tools/kits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "base/failure.h"
#include "base/files.h"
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

// Follows every kit's block, the last one too, so it also stands between SOLO and the COPY lines.
const std::string kSeparator =
    "\n\n/**************************************************************************/\n\n";

// One row per kit, the table's name in each so that the output shows which table a row came from.
std::string rows_of(const std::string& table, const std::string& line_end = "\n") {
    // With CR LF line ends the CR stays on the row, which is why DUALCLAS is expected as ~FOO
    // DUALCLAS 1\r~.
    return "2DA V1.0" + line_end + "0" + line_end + "   A B" + line_end + "FOO " + table + " 1" +
           line_end + "NOABIL " + table + " 2" + line_end + "SOLO " + table + " 3" + line_end;
}

// Three kits after OLDKIT (5): FOO, whose tables are all there (CLASWEAP has a FOOBAR row first);
// NOABIL, missing from ALIGNMNT and LUABBR, whose abilities table does not exist; SOLO, with a
// one-word LUABBR row and no kit tables. WEAPPROF lies in override with CR LF line ends.
std::map<std::string, std::string> kit_tables() {
    // Rows are found by how the line starts, so FOO takes FOOBAR 1 1 from CLASWEAP. A kit without
    // a row gets !XXX YOU MUST FIX ME XXX!, and since LUABBR gives its second word, NOABIL's
    // abbreviation becomes YOU. The kit tables are searched for the kit's number: 6 stands in
    // K_F_H and K_F_E, and K_F_H is listed twice because two KITTABLE rows name it.
    return {
        {"KITLIST",
         "2DA V1.0\n*\n       ROWNAME LOWER MIXED HELP FILE PROFICIENCY UNUSABLE CLASS\n"
         "5  OLDKIT   10 11 12 CLABOLD 5 0x0 2\n"
         "6  FOO      13 14 15 CLABFOO 6 0x00004000 2\n\n\n"
         "7  NOABIL   16 16 16 CLABNONE 7 0 4\n"
         "8\tSOLO\t17\t18\t99\tCLABFOO\t8\t0\t1"},
        {"CLASWEAP",
         "2DA V1.0\n0\n       LARGE_SWORD SMALL_SWORD\nFOOBAR 1 1\nFOO    0 1\nNOABIL 1 0\n"
         "SOLO   1 1\n"},
        {"ABCLASRQ", rows_of("ABCLASRQ")},
        {"ABCLSMOD", rows_of("ABCLSMOD")},
        {"ABDCDSRQ", rows_of("ABDCDSRQ")},
        {"ABDCSCRQ", rows_of("ABDCSCRQ")},
        {"ALIGNMNT", "2DA V1.0\n0\n  A B\nFOO ALIGNMNT 1\nSOLO ALIGNMNT 3\n"},
        {"DUALCLAS", rows_of("DUALCLAS", "\r\n")},
        // The seven-word header line names K_F_H too, but only lines of eight or more count.
        {"KITTABLE",
         "2DA V1.0\n0\n   HUMAN ELF HALF_ELF GNOME HALFLING DWARF K_F_H\n"
         "FIGHTER K_F_H K_F_E K_F_HE K_F_G K_F_HL K_F_D K_F_HO\n"
         "RANGER  K_F_H K_R_E K_R_HE K_R_G K_R_HL K_R_D K_R_HO\n"},
        {"25STWEAP",
         "2DA V1.0\n0\n\tFIGHTER\tFOO\tNOABIL\tSOLO\nPROFICIENCYTWOHANDED\t2\t2\t1\t0\n"
         "PROFICIENCYSWORDANDSHIELD\t2\t1\t0\t3\n"},
        {"LUABBR", "2DA V1.0\n0\n    ABBREV\nFOO\tFb\nSOLO\n"},
        {"K_F_H", "2DA V1.0\n0\n   KIT\n0 0\n1 6\n2 7\n"},
        {"K_F_E", "2DA V1.0\r\n0\r\n   KIT\r\n0 6\r\n"},
        {"K_R_E", "2DA V1.0\n0\n   KIT\n0 7\nx\n"},
        {"CLABFOO",
         "2DA V1.0\n****\n   1 2\nABILITY1 AP_SPCL101 GA_SPCL102\nABILITY2 ABC ****\r\n"
         "ABILITY3 AP_XYZ01 GA_./HIDDEN\r\n"},
        {"CLABFI01", "2DA V1.0\n*\nABILITY1 AP_FIGHT1\n"},
    };
}

const std::string kWeapprof =
    "2DA V1.0\r\n0\r\n   ID  FIGHTER  FOO  SOLO NOABIL\r\nLARGE_SWORD 89 1 2 3 4\r\n"
    "SHORT 90 1\r\nSMALL_SWORD 90 0 1 2 5\r\n\r\n";

// Strrefs 13 and 15 have female forms of their own; 14 and 16 have the male text in both tables.
resources::GameContext kit_game(const TempDir& dir,
                                const std::map<std::string, std::string>& tables,
                                const std::string& weapprof = kWeapprof) {
    std::vector<GameResource> resources;
    for (const auto& [name, text] : tables) resources.push_back({name, "2DA", text});
    // One granted spell comes from the archive and the other, XYZ01, from override, so copying is
    // tried from both places.
    resources.push_back({"SPCL101", "SPL", item_file_bytes({.signature = "SPL V1  ", .name = 13})});
    write_game(dir, {GameArchive{"data\\KITS.BIF", resources}});
    if (!weapprof.empty()) dir.write("override/WEAPPROF.2DA", weapprof);
    dir.write("override/XYZ01.SPL", item_file_bytes({.signature = "SPL V1  ", .name = 14}));
    // Named by a path in an abilities table: never a spell to copy.
    dir.write("HIDDEN.SPL", item_file_bytes({.signature = "SPL V1  ", .name = 15}));
    // Entries run from 0 to 19, so SOLO's strref 99 has no text and is expected as <Invalid Strref
    // 99>.
    TlkFile main = numbered_tlk(20, "Text ");
    main.entries[15].sound = "HELP01";
    TlkFile female = numbered_tlk(20, "Female ");
    female.entries[14].text = "Text 14";
    female.entries[16].text = "Text 16";
    dir.write("dialog.tlk", tlk_file_bytes(main));
    dir.write("dialogf.tlk", tlk_file_bytes(female));
    std::filesystem::create_directory(std::filesystem::path(dir.path()) / "out");
    // Must be set before load_game, which looks for the game in the current directory.
    resources::game_settings().candidate_dirs = {"."};
    // Takes the loading messages out of the way, so that Extraction::screen holds only what the
    // extraction prints.
    CaptureStdout();
    resources::GameContext game = resources::load_game();
    GetCapturedStdout();
    return game;
}

// Automation's line for a file of the output folder, each name padded to 30 characters.
std::string copy_line(const std::string& file) {
    // The tildes count towards the 30 characters: ~out/SPCL101.SPL~ has 17 and is followed by 13
    // blanks of padding.
    return format("\nCOPY %-30s %-30s\n", ("~out/" + file + "~").c_str(),
                  ("~override/" + file + "~").c_str());
}

// Filled when the extraction returns or ends with ExitRequest. Any other exception passes through
// run_extraction, and then there is no Extraction to look at.
struct Extraction {
    std::string screen;            // what the messages said
    std::string text;              // the text output
    std::optional<int> exit_code;  // when the extraction ended the program
};

Extraction run_extraction(resources::GameContext& game, int first_kit) {
    Extraction e;
    {
        // Lives only in this inner block, so the channel is gone before kits.txt is measured and
        // read back.
        Channel out = open_without_backup("kits.txt", true);
        CaptureStdout();
        try {
            extract_kits(game, first_kit, "out", out);
        } catch (const ExitRequest& exit) {
            e.exit_code = exit.code();
        } catch (...) {
            // Ends the capture before the exception goes on. GoogleTest allows one capture of
            // standard output at a time, so one left open would abort the next test that starts
            // its own.
            GetCapturedStdout();
            throw;
        }
        e.screen = GetCapturedStdout();
    }
    // Text stays empty when the run failed before writing anything, as with the kit number [six].
    if (file_size("kits.txt") > 0) e.text = load_file("kits.txt");
    return e;
}

TEST(KitExtraction, WritesEveryFieldOfEachLaterKitAndCopiesItsFiles) {
    TempDir dir;
    resources::GameContext game = kit_game(dir, kit_tables());
    // Kit 5 itself is left out: only numbers above the given one are extracted, here 6, 7 and 8.
    Extraction e = run_extraction(game, 5);

    // Each block follows a fixed order: name, weapon rows, ability and class tables, abilities
    // file, kit tables, usability and class, abbreviation, 25STWEAP column, and the three strings.
    // A female text equal to the male one is dropped there, so strref 14 gives only ~Text 14~,
    // whereas the automation lines below give both forms.
    EXPECT_EQ(e.text,
              "ADD_KIT ~FOO~\n"
              "~FOOBAR 1 1~\n"
              "~FOO 2  1 ~\n"
              "~FOO ABCLASRQ 1~\n~FOO ABCLSMOD 1~\n~FOO ABDCDSRQ 1~\n~FOO ABDCSCRQ 1~\n"
              "~FOO ALIGNMNT 1~\n~FOO DUALCLAS 1\r~\n"
              "~out/CLABFOO.2DA~\n"
              "~ K_F_H  K_F_E  K_F_H ~\n"
              "~0x00004000 2~\n"
              "~Fb~\n"
              "~ 2  1 ~\n"
              "SAY ~Text 13~ ~Female 13~\n"
              "SAY ~Text 14~\n"
              "SAY ~Text 15~ [HELP01] ~Female 15~\n" +
                  kSeparator +
                  "ADD_KIT ~NOABIL~\n"
                  "~NOABIL 1 0~\n"
                  "~NOABIL 4  5 ~\n"
                  "~NOABIL ABCLASRQ 2~\n~NOABIL ABCLSMOD 2~\n~NOABIL ABDCDSRQ 2~\n"
                  "~NOABIL ABDCSCRQ 2~\n"
                  "~!XXX YOU MUST FIX ME XXX!~\n~NOABIL DUALCLAS 2\r~\n"
                  "~out/CLABNONE.2DA~\n"
                  "~ K_R_E  K_F_H  K_F_H ~\n"
                  "~0 4~\n"
                  "~YOU~\n"
                  "~ 1  0 ~\n"
                  "SAY ~Text 16~\nSAY ~Text 16~\nSAY ~Text 16~\n" +
                  kSeparator +
                  "ADD_KIT ~SOLO~\n"
                  "~SOLO   1 1~\n"
                  "~SOLO 3  2 ~\n"
                  "~SOLO ABCLASRQ 3~\n~SOLO ABCLSMOD 3~\n~SOLO ABDCDSRQ 3~\n~SOLO ABDCSCRQ 3~\n"
                  "~SOLO ALIGNMNT 3~\n~SOLO DUALCLAS 3\r~\n"
                  "~out/CLABFOO.2DA~\n"
                  "~~\n"
                  "~0 1~\n"
                  "~Fi0~\n"
                  "~ 0  3 ~\n"
                  "SAY ~Text 17~ ~Female 17~\nSAY ~Text 18~ ~Female 18~\n"
                  "SAY <Invalid Strref 99>\n" +
                  kSeparator +
                  // Automation of the output folder, with every strref above 0 said.
                  copy_line("SPCL101.SPL") + "  SAY NAME1 ~Text 13~ ~Female 13~\n" +
                  copy_line("XYZ01.SPL") + "  SAY NAME1 ~Text 14~ ~Text 14~\n");

    // After the message of the archive opened.
    EXPECT_EQ(e.screen.substr(e.screen.find('\n') + 1),
              "Kit.extract: Processing FOO\n"
              "WARNING: Kit.extract: line 5 of [WEAPPROF] has no column 3 for ~FOO~\n"
              "Kit.extract: Processing NOABIL\n"
              "WARNING: Kit.extract: line 5 of [WEAPPROF] has no column 5 for ~NOABIL~\n"
              "Kit.extract: cannot find line starting with ~NOABIL~\n"
              "\nERROR locating resource:\nResource [CLABNONE.2DA] not found in KEY file:\n"
              "\t[./chitin.key]\n"
              "Kit.extract: cannot find line starting with ~NOABIL~\n"
              "Kit.extract: Processing SOLO\n"
              "WARNING: Kit.extract: line 5 of [WEAPPROF] has no column 4 for ~SOLO~\n"
              "Not automating [out/CLABFOO.2DA]\n"
              "Not automating [out/CLABNONE.2DA]\n");

    // The abilities tables as fetched; the fallback's text under the kit's own name. Of the
    // granted spells, SPCL102 and FIGHT1 do not exist and ./HIDDEN is a path: all left out.
    std::map<std::string, std::string> tables = kit_tables();
    // FOO and SOLO share this table. Its mixed line ends must come through unchanged, so the whole
    // text is compared.
    EXPECT_EQ(dir.read("out/CLABFOO.2DA"), tables["CLABFOO"]);
    EXPECT_EQ(dir.read("out/CLABNONE.2DA"), tables["CLABFI01"]);
    EXPECT_EQ(dir.read("out/SPCL101.SPL"), item_file_bytes({.signature = "SPL V1  ", .name = 13}));
    EXPECT_TRUE(dir.exists("out/XYZ01.SPL"));
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/out"))
        written.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    // The full list also shows that nothing else was written.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"CLABFOO.2DA", "CLABNONE.2DA", "SPCL101.SPL",
                                                 "XYZ01.SPL"}));
}

// A kit line that cannot be processed ends the program; what was written before it stays.
TEST(KitExtraction, AKitThatCannotBeProcessedEndsTheProgram) {
    // The row takes the place of the first kit in KITLIST, tables_removed names a table to leave
    // out or is empty, and written is how the text output must end, which tells how far the kit
    // got.
    struct Case {
        const char* row;
        std::string tables_removed;
        const char* failure;
        const char* written;
    };
    // A bad strref is met only after the 25STWEAP column is out, a bad kit number before ADD_KIT,
    // and a bad abilities table right after DUALCLAS. The name FO[O is used as a regular
    // expression, so it fails at the first row lookup, with ADD_KIT already written.
    const Case cases[] = {
        {"6 FOO x 14 15 CLABFOO 6 0 2", "", "strref [x] is not a decimal number", "~ 2  1 ~\n"},
        {"six FOO 13 14 15 CLABFOO 6 0 2", "", "kit number [six] is not a decimal number", ""},
        {"6 FOO 13 14 15 CLABNONE 6 0 2", "CLABFI01", "resource [clabfi01.2DA] not found",
         "~FOO DUALCLAS 1\r~\n"},
        {"6 FOO 13 14 15 ../CLABFOO 6 0 2", "",
         "abilities table [../CLABFOO] is not a resource name", "~FOO DUALCLAS 1\r~\n"},
        {"6 FO[O 13 14 15 CLABFOO 6 0 2", "",
         "invalid regular expression [FO[O]: Unmatched [, [^, [:, [., or [=", "ADD_KIT ~FO[O~\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        std::map<std::string, std::string> tables = kit_tables();
        // LATER is a kit that could be reached next; its absence from the messages shows that the
        // run stopped at the bad row.
        tables["KITLIST"] =
            std::string("2DA V1.0\n*\n") + c.row + "\n7 LATER 1 2 3 CLABFOO 7 0 2\n";
        if (!c.tables_removed.empty()) tables.erase(c.tables_removed);
        resources::GameContext game = kit_game(dir, tables);
        Extraction e = run_extraction(game, 5);
        EXPECT_EQ(e.exit_code, 1);
        std::string report = std::string("\nKit.extract: ~") + c.row + "~\n\t" + c.failure + "\n\n";
        EXPECT_TRUE(e.screen.ends_with(report)) << e.screen;
        EXPECT_EQ(e.screen.find("LATER"), std::string::npos);
        EXPECT_TRUE(e.text.ends_with(c.written)) << e.text;
        // Every string ends with the empty one, so the check above proves nothing for the [six]
        // case. This one demands that the text be empty there and only there.
        EXPECT_EQ(e.text.empty(), std::string(c.written).empty()) << e.text;
    }
}

TEST(KitExtraction, AMissingStandardTableEndsTheRunWithTheLookupsReport) {
    TempDir dir;
    std::map<std::string, std::string> tables = kit_tables();
    tables.erase("LUABBR");
    resources::GameContext game = kit_game(dir, tables);
    // NotFound is not an ExitRequest, so run_extraction passes it on and the test has to look at
    // kits.txt itself.
    try {
        run_extraction(game, 5);
        ADD_FAILURE() << "extracted without LUABBR";
    } catch (const NotFound& failure) {
        EXPECT_STREQ(failure.what(), "resource [LUABBR.2DA] not found");
    }
    // Though FOO could have been started, not even its ADD_KIT line is there: the missing table is
    // noticed before any kit is written.
    EXPECT_EQ(file_size("kits.txt"), 0);
}

TEST(KitTable, LinesAtRunsOfLineFeedsWordsAtRunsOfBlanks) {
    KitTable t = split_kit_table("\n2DA V1.0\r\n\n\n  A\t\tB  \nROW 1 \t 2\r\n\r\nlast");
    // The leading line feed and the doubled ones make no empty lines, but a line holding only a CR
    // is kept, with an empty word list, so lines and words share their indexes. The CR stays in
    // the line and is left out of the words.
    EXPECT_EQ(t.lines,
              (std::vector<std::string>{"2DA V1.0\r", "  A\t\tB  ", "ROW 1 \t 2\r", "\r", "last"}));
    EXPECT_EQ(t.words, (std::vector<std::vector<std::string>>{
                           {"2DA", "V1.0"}, {"A", "B"}, {"ROW", "1", "2"}, {}, {"last"}}));
}

}  // namespace
}  // namespace mirel::tools
