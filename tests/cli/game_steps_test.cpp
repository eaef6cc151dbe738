/*
 * Runs the program on small games built in a temporary folder and checks the options that list,
 * search and write strings, list, extract and build archives, and read translation files. Each
 * test writes its fixture, calls run_in with the arguments, and compares the printed lines or the
 * files produced. Runs in one test share the folder, so a later run often reads back what an
 * earlier one wrote, and their order matters. Several failures are expected to be reported in the
 * output while the exit code stays 0, so the messages have to be checked too.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

// A game of two archives and talk tables of 10 entries, the female one differing at 4.
void write_fixture_game(const TempDir& dir) {
    // The tileset of 5120 bytes is stored in blocks of 4096, so it takes one full block and one of
    // 1024 bytes, and reading it must join the two.
    write_game(dir,
               {GameArchive{"data\\ITEMS.BIF",
                            {{"SW1H01", "ITM", "sword one"}, {"SW1H02", "ITM", "sword two"}}},
                GameArchive{"data\\AREAS.BIF", {{"AR0100", "TIS", std::string(5120, 't')}}, 4096}});
    TlkFile main = numbered_tlk(10, "Text ");
    // The sound is set before the table is copied for the female file, so entry 3 is the same in
    // both and prints without a gender mark.
    main.entries[3].sound = "GREET01";
    dir.write("dialog.tlk", tlk_file_bytes(main));
    TlkFile female = main;
    female.entries[4].text = "Female 4";
    dir.write("dialogf.tlk", tlk_file_bytes(female));
}

// The lines of out that start with prefix, in order.
std::string lines_starting(const std::string& out, const std::string& prefix) {
    std::string picked;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        // Text without a final line feed ends at its last character. For "ab" end becomes 1, the
        // line is both characters, and pos becomes 2, which ends the loop. With npos left in
        // place, end + 1 would wrap to 0 and the loop would start again.
        if (end == std::string::npos) end = out.size() - 1;
        // The line feed is kept, so picked lines can be compared with one joined string.
        std::string line = out.substr(pos, end - pos + 1);
        if (line.starts_with(prefix)) picked += line;
        pos = end + 1;
    }
    return picked;
}

TEST(StringSteps, DisplayOrderRangesAndFemaleForms) {
    TempDir dir;
    write_fixture_game(dir);
    // Options given as 5, 3, 4 are shown as 4, 3, 5, the last one first. Entry 4 takes two lines
    // because its female text differs.
    MirelResult r = run_in(dir, {"--string", "5", "--string", "3", "--string", "4"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lines_starting(r.out, "String #"),
              "String #4 is ~Text 4~ (MALE)\nString #4 is ~Female 4~ (FEMALE)\n"
              "String #3 is ~Text 3~ [GREET01]\nString #5 is ~Text 5~\n");

    // Once a bound is given, the range decides what is shown. It starts at 0 when --min is absent,
    // and neither 9 nor 12 appears.
    MirelResult range = run_in(dir, {"--string", "9", "--max", "1", "--string", "12"});
    EXPECT_EQ(lines_starting(range.out, "String #"),
              "String #0 is ~Text 0~\nString #1 is ~Text 1~\n");

    // A range up to the largest integer ends there; an empty range shows nothing.
    MirelResult top = run_in(dir, {"--string", "0", "--min", "2147483646", "--max", "2147483647"});
    // Numbers past the table's ten entries are still listed, marked as invalid. 2147483647 is the
    // largest signed 32-bit value, so a counter of that type cannot step past it to end the loop.
    EXPECT_EQ(lines_starting(top.out, "String #"),
              "String #2147483646 is <Invalid Strref 2147483646>\n"
              "String #2147483647 is <Invalid Strref 2147483647>\n");
    MirelResult empty = run_in(dir, {"--string", "0", "--min", "5", "--max", "4"});
    EXPECT_EQ(lines_starting(empty.out, "String #"), "");

    // The pattern is matched without regard to case. GREET occurs only in the sound name of entry
    // 3, and that entry is not listed, so the search covers texts and not sounds.
    MirelResult found = run_in(dir, {"--strfind", "text [57]$", "--strfind", "GREET"});
    EXPECT_EQ(lines_starting(found.out, "String #"),
              "String #5 is ~Text 5~\nString #7 is ~Text 7~\n");
}

TEST(StringSteps, TraifyTlkFiltersAndEmptiesTheSearch) {
    TempDir dir;
    write_fixture_game(dir);
    // The range leaves 3 to 6 and the pattern then drops 5. The search results go into the
    // translation file and none are printed as strings.
    MirelResult r = run_in(dir, {"--traify-tlk", "--min", "3", "--max", "6", "--strfind", "[346]",
                                 "--textout", "out.tra"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lines_starting(r.out, "String #"), "");
    // Lines in the text output end in a carriage return and line feed, unlike those on the
    // console. Entry 4 carries its female form as a second text.
    EXPECT_EQ(
        dir.read("out.tra"),
        "@3     = ~Text 3~ [GREET01]\r\n@4     = ~Text 4~ ~Female 4~\r\n@6     = ~Text 6~\r\n");

    // The ten entries are numbered 0 to 9, so a maximum of 10 is one too far. The missing minimum
    // is reported as 0.
    MirelResult bad = run_in(dir, {"--traify-tlk", "--max", "10"});
    EXPECT_NE(bad.out.find("\nERROR: --traify-tlk: the range 0 -- 10 lies outside"),
              std::string::npos);
}

TEST(BiffSteps, ListingsGoToTheTextOutput) {
    TempDir dir;
    write_fixture_game(dir);
    // The archive is named in lower case here and is still found under the spelling the index
    // uses.
    MirelResult r = run_in(dir, {"--list-biffs", "--list-files", "--biff", "data\\areas.bif",
                                 "--textout", "list.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::string list = dir.read("list.txt");
    EXPECT_NE(list.find("[data\\ITEMS.BIF]\t"), std::string::npos) << list;
    // Resources are listed in the order the fixture gave them, running on from one archive into
    // the next.
    EXPECT_NE(list.find("SW1H01.ITM\r\nSW1H02.ITM\r\nAR0100.TIS\r\n"), std::string::npos) << list;
    EXPECT_NE(list.find("[data\\AREAS.BIF] contains   AR0100.TIS at index 1\r\n"),
              std::string::npos)
        << list;
}

TEST(BiffSteps, ExtractIntoTheOutputDirectory) {
    TempDir dir;
    write_fixture_game(dir);
    std::filesystem::create_directories(dir.path() + "/out");
    // The first name is a pattern, matched without regard to case. After --biff-get-rest every
    // remaining argument is taken as a resource name, so --nogame is not an option here and ends
    // up in an error about a resource that cannot be found.
    MirelResult r = run_in(dir, {"--out", "out", "--biff-get", "sw1h0[2]", "--biff-get-rest",
                                 "ar0100.tis", "--nogame"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(dir.read("out/SW1H02.ITM"), "sword two");
    // The content must come out unpacked and whole, across the block boundary at 4096.
    EXPECT_EQ(dir.read("out/AR0100.TIS"), std::string(5120, 't'));
    EXPECT_NE(r.out.find("[--nogame] --biff-get error:"), std::string::npos) << r.out;
}

TEST(BiffSteps, MakeBiffWithoutAGame) {
    TempDir dir;
    dir.write("mybif/A.ITM", "item");
    dir.write("mybif/C.XYZ", "odd");
    std::filesystem::create_directories(dir.path() + "/data");
    // No game exists yet, so this run has to create the index as well as the archive. The second
    // run leaves out --nogame and loads that index.
    MirelResult made = run_in(dir, {"--nogame", "--make-biff", "mybif"});
    EXPECT_EQ(made.exit_code, 0) << made.out;
    // Stops the test here on failure, since the listing below depends on this archive.
    ASSERT_TRUE(dir.exists("data/mybif.bif"));
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(1)));
    MirelResult listed = run_in(dir, {"--list-files"});
    EXPECT_NE(listed.out.find("A.ITM\n"), std::string::npos) << listed.out;
}

TEST(TalkTableSteps, AppendedStringsNeedAnOutput) {
    TempDir dir;
    write_fixture_game(dir);
    // Without an output the string is only counted and reported, and no table is written.
    MirelResult unsaved = run_in(dir, {"--strapp", "Brand new"});
    EXPECT_NE(unsaved.out.find(
                  "You did not specify '--tlkout dialog.tlk', so 1 strings were not saved.\n"),
              std::string::npos);
    EXPECT_FALSE(dir.exists("new.tlk"));

    // The options are taken from the last to the first, so First becomes entry 10 and Second entry
    // 11.
    MirelResult saved = run_in(dir, {"--strapp", "Second", "--strapp", "First", "--tlkout",
                                     "new.tlk", "--ftlkout", "newf.tlk"});
    EXPECT_EQ(saved.exit_code, 0) << saved.out;
    MirelResult shown = run_in(
        dir, {"--tlkin", "new.tlk", "--ftlkin", "newf.tlk", "--string", "11", "--string", "10"});
    // Both tables received the same new texts, so neither line has a gender mark.
    EXPECT_EQ(lines_starting(shown.out, "String #"),
              "String #10 is ~First~\nString #11 is ~Second~\n");
}

// Tables this large are read through a mapping of the file; writing the new table over the file
// it was read from must still write every old text.
TEST(TalkTableSteps, LargeTablesAreWrittenOverTheirOwnFiles) {
    TempDir dir;
    write_fixture_game(dir);
    TlkFile main = numbered_tlk(40000, "Main text ");
    TlkFile female = numbered_tlk(40000, "Female text ");
    dir.write("dialog.tlk", tlk_file_bytes(main));
    dir.write("dialogf.tlk", tlk_file_bytes(female));

    MirelResult r = run_in(
        dir, {"--strapp", "Brand new", "--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // An appended string is written with flags 7 and goes into both tables, which keeps their
    // numbering in step.
    main.entries.push_back({.flags = 7, .text = "Brand new"});
    female.entries.push_back({.flags = 7, .text = "Brand new"});
    // Whole files are compared, so a single damaged old text among the 40000 would show.
    EXPECT_EQ(dir.read("dialog.tlk"), tlk_file_bytes(main));
    EXPECT_EQ(dir.read("dialogf.tlk"), tlk_file_bytes(female));
}

// Heavily modded games carry talk tables past 16 MB: they are listed, searched and saved whole.
TEST(TalkTableSteps, TablesPastSixteenMegabytesAreReadAndSaved) {
    TempDir dir;
    write_fixture_game(dir);
    TlkFile main;
    const std::string filler(200, '.');
    // Each entry takes 26 bytes in the table plus its text of 206 to 210 characters, which comes
    // to about 23.5 million bytes for the whole file.
    for (int i = 0; i < 100000; ++i)
        main.entries.push_back({.text = "Line " + std::to_string(i) + filler});
    // The other texts start with "Line", so the anchored pattern below can match this entry alone.
    main.entries[99998].text = "The needle";
    main.entries[99999].sound = "LAST";
    const std::string bytes = tlk_file_bytes(main);
    // Guards the fixture itself: 20 << 20 is 20971520 bytes, so a shorter filler that no longer
    // passes 16 MB fails here.
    ASSERT_GT(bytes.size(), size_t{20} << 20);
    dir.write("dialog.tlk", bytes);

    MirelResult r = run_in(dir, {"--string", "99999", "--strfind", "^The needle$", "--strapp",
                                 "Brand new", "--tlkout", "dialog.tlk"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The string asked for by number comes before the search result, although its number is
    // higher.
    EXPECT_EQ(lines_starting(r.out, "String #"), "String #99999 is ~Line 99999" + filler +
                                                     "~ [LAST]\nString #99998 is ~The needle~\n");
    EXPECT_NE(r.out.find("[dialog.tlk] created, 100001 string entries\n"), std::string::npos)
        << r.out;
    main.entries.push_back({.flags = 7, .text = "Brand new"});
    EXPECT_EQ(dir.read("dialog.tlk"), tlk_file_bytes(main));
}

TEST(TalkTableSteps, MakeTlkFromTranslationFiles) {
    TempDir dir;
    dir.write("a.tra", "@0 = ~Zero~ @2 = ~Two~ [SND2]");
    dir.write("b.tra", "@2 = ~Two again~");
    // Files are read from the last option to the first, so a.tra comes before b.tra. The second @2
    // replaces the first one whole, including its sound SND2.
    MirelResult r = run_in(
        dir, {"--nogame", "--make-tlk", "b.tra", "--make-tlk", "a.tra", "--tlkout", "made.tlk"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The highest number is 2, so the table needs entries 0 to 2. No file defines 1, and it is
    // made with an empty text.
    EXPECT_NE(r.out.find("New TLK will have 3 entries\n"), std::string::npos);
    // A range alone does not ask for a listing. The same range shows the entries once --string is
    // added below, and without --max it runs to the last one.
    MirelResult shown = run_in(dir, {"--nogame", "--tlkin", "made.tlk", "--min", "0"});
    EXPECT_EQ(lines_starting(shown.out, "String #"), "");
    MirelResult all =
        run_in(dir, {"--nogame", "--tlkin", "made.tlk", "--string", "0", "--min", "0"});
    EXPECT_EQ(lines_starting(all.out, "String #"),
              "String #0 is ~Zero~\nString #1 is ~~\nString #2 is ~Two again~\n");

    // This line refers to an existing entry by number and has no text of its own, so there is
    // nothing to build a new entry from.
    dir.write("ref.tra", "@0 = #5");
    MirelResult refused = run_in(dir, {"--nogame", "--make-tlk", "ref.tra"});
    EXPECT_NE(refused.out.find("\nERROR: make_tlk\n"), std::string::npos);

    // A number far beyond any talk table is refused before anything is made.
    dir.write("far.tra", "@2000000000 = ~Far~");
    // Entry 2000000000 would need a table of 2000000001 entries. The refusal is printed, the exit
    // code stays 0, and no output file may appear.
    MirelResult far = run_in(dir, {"--nogame", "--make-tlk", "far.tra", "--tlkout", "far.tlk"});
    EXPECT_EQ(far.exit_code, 0);
    EXPECT_NE(far.out.find("\nERROR: make_tlk: [far.tra] @2000000000 needs a talk table of more "
                           "than 82595524 entries"),
              std::string::npos)
        << far.out;
    EXPECT_FALSE(dir.exists("far.tlk"));
}

TEST(BiffSteps, ContentSearchWithNameOffset) {
    TempDir dir;
    // An item whose bytes hold "sharp" and, at offset 8, the strref 3.
    std::string item = std::string("ITM V1  ") + std::string("\x03\0\0\0", 4) + "sharp";
    write_game(dir, {GameArchive{"data\\ITEMS.BIF",
                                 {{"SW1H01", "ITM", item}, {"SW1H02", "ITM", "dull"}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(5, "Text ")));
    // The type and the searched text both match without regard to case. --biff-name 8 reads the
    // four bytes at offset 8 as a little-endian string number, here 3, and prints that entry's
    // text.
    MirelResult named =
        run_in(dir, {"--biff-type", "itm", "--biff-str", "SHARP", "--biff-name", "8"});
    EXPECT_EQ(lines_starting(named.out, "  SW1H0"),
              "  SW1H01.ITM in [data\\ITEMS.BIF] matches [~Text 3~]\n");
    // The pattern that reaches the program is sharp\|dull, where \| separates two alternatives, so
    // both items match.
    MirelResult plain = run_in(dir, {"--biff-type", "ITM", "--biff-str", "sharp\\|dull"});
    EXPECT_EQ(
        lines_starting(plain.out, "  SW1H0"),
        "  SW1H01.ITM in [data\\ITEMS.BIF] matches\n  SW1H02.ITM in [data\\ITEMS.BIF] matches\n");
    MirelResult one = run_in(dir, {"--biff-type", "ITM"});
    EXPECT_NE(one.out.find("WARNING: Please specify both --biff-type EXT and --biff-str STRING\n"),
              std::string::npos);
}

TEST(BiffSteps, KeyNamesNeverLeadOutsideTheOutputFolder) {
    TempDir dir;
    // Joined to the output folder as it stands, this name would lead one level up, into the game
    // folder itself.
    write_game(dir, {GameArchive{"data\\ITEMS.BIF", {{"..\\EVIL", "ITM", "x"}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(1)));
    std::filesystem::create_directories(dir.path() + "/out");
    // The pattern matches two literal dots, so it selects the odd name from the index.
    MirelResult r = run_in(dir, {"--out", "out", "--biff-get", "\\.\\."});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("[..\\EVIL.ITM] --biff-get error: refusing the resource name"),
              std::string::npos)
        << r.out;
    // This is where the file would land if the name were followed out of the output folder.
    EXPECT_FALSE(dir.exists("EVIL.ITM"));
}

TEST(GameSteps, GameSearchAndTalkTableOptions) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/game");
    TempDir& d = dir;
    write_game(d, {GameArchive{"data\\ITEMS.BIF", {{"SW1H01", "ITM", "archived"}}}});
    // write_game puts the index at the top of the folder. Moving it means that only --game leads
    // to it.
    std::filesystem::rename(dir.path() + "/chitin.key", dir.path() + "/game/chitin.key");
    dir.write("game/dialog.tlk", tlk_file_bytes(numbered_tlk(3, "Game ")));
    dir.write("other.tlk", tlk_file_bytes(numbered_tlk(3, "Other ")));
    dir.write("extra/SW1H01.ITM", "searched");
    std::filesystem::create_directories(dir.path() + "/out");

    // The archived item holds "archived" and only the loose one holds "searched", so a match
    // proves that the --search folder is read in preference to the archive. The line still names
    // the archive.
    MirelResult r = run_in(dir, {"--game", "game", "--search", "extra", "--string", "1",
                                 "--biff-type", "ITM", "--biff-str", "searched"});
    EXPECT_EQ(lines_starting(r.out, "String #"), "String #1 is ~Game 1~\n");
    EXPECT_NE(r.out.find("SW1H01.ITM in [data\\ITEMS.BIF] matches\n"), std::string::npos) << r.out;
    // A talk table given as a plain argument takes the place of the game's own.
    MirelResult tlk_argument = run_in(dir, {"--game", "game", "other.tlk", "--string", "1"});
    EXPECT_EQ(lines_starting(tlk_argument.out, "String #"), "String #1 is ~Other 1~\n");
}

TEST(TalkTableSteps, MergeOverwritesLeadingEntries) {
    TempDir dir;
    write_fixture_game(dir);
    // Two entries replace numbers 0 and 1. Entry 2 must keep the text it had, because the merged
    // table does not reach it.
    dir.write("short.tlk", tlk_file_bytes(numbered_tlk(2, "Merged ")));
    MirelResult r = run_in(dir, {"--tlkmerge", "short.tlk", "--tlkout", "out.tlk"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    MirelResult shown = run_in(
        dir, {"--tlkin", "out.tlk", "--nogame", "--string", "0", "--min", "0", "--max", "2"});
    EXPECT_EQ(lines_starting(shown.out, "String #"),
              "String #0 is ~Merged 0~\nString #1 is ~Merged 1~\nString #2 is ~Text 2~\n")
        << shown.out;
}

TEST(BiffSteps, MakeBiffExtendsTheLoadedGame) {
    TempDir dir;
    write_fixture_game(dir);
    dir.write("newbif/NEW.ITM", "new item");
    // Without --nogame the new archive is added to the index already loaded, and the old resources
    // must still be listed afterwards.
    MirelResult made = run_in(dir, {"--make-biff", "newbif"});
    EXPECT_EQ(made.exit_code, 0) << made.out;
    MirelResult listed = run_in(dir, {"--list-files"});
    // The new index lists its resources newest first.
    EXPECT_NE(listed.out.find("NEW.ITM\nAR0100.TIS\nSW1H02.ITM\nSW1H01.ITM\n"), std::string::npos)
        << listed.out;
    std::filesystem::create_directories(dir.path() + "/out");
    // Extracting by name shows that the new index entry really leads to the stored bytes.
    run_in(dir, {"--out", "out", "--biff-get", "new.itm"});
    EXPECT_EQ(dir.read("out/NEW.ITM"), "new item");
}

TEST(TranslationSteps, TestTransListsOnlyExistingTexts) {
    TempDir dir;
    write_fixture_game(dir);
    dir.write("a.tra", "@1 = ~Text 3~ [GREET01] @2 = ~Not there~");
    dir.write("b.tra", "@3 = #7\n@4 = ~Text 5~");
    dir.write("empty.tra", "");
    // Each --transin takes file names up to the next option. The absent file and the empty one do
    // not make the run fail.
    MirelResult r = run_in(dir, {"--transin", "a.tra", "b.tra", "--transin", "missing.tra",
                                 "empty.tra", "--testtrans", "--textout", "test.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("[a.tra] has 2 translation strings\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[b.tra] has 2 translation strings\n"), std::string::npos) << r.out;
    // @1 is found by its text and sound, @4 by its text, and @3 names its entry directly. @2 is
    // not in the table, so it is left out here and is the one string counted as unsaved below.
    EXPECT_EQ(dir.read("test.txt"), "@1 is #3\r\n@3 is #7\r\n@4 is #5\r\n");
    EXPECT_NE(r.out.find("so 1 strings were not saved"), std::string::npos) << r.out;

    dir.write("bad.tra", "@1 = ~ok~\n@2 ~no equals~");
    MirelResult bad = run_in(dir, {"--transin", "bad.tra"});
    EXPECT_NE(bad.out.find("[bad.tra] PARSE ERROR at line 2 column 4-14\nNear Text: ~no equals~\n"),
              std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("ERROR: parsing [bad.tra]:"), std::string::npos);
}

}  // namespace
}  // namespace mirel::testing
