// Whole-program runs on an enhanced edition: talk tables in lang/<code>/, a game folder named as
// Steam installs it, the language chosen by option, by mirel.conf, by the player or by default.

#include "support/ee_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// The working directory is a parameter because the tests run both inside the game folder and
// beside it, and messages show the game path differently: "./lang" inside, the full path with
// --game. Without an input argument, standard input is empty and any prompt meets its end at once.
MirelResult run_at(const std::string& directory, std::vector<std::string> args,
                   std::string input = "") {
    MirelRun run;
    run.argv0 = "mirel";
    run.args = std::move(args);
    run.directory = directory;
    run.input = std::move(input);
    run.environment["TERM"] = "xterm";
    return run_mirel(run);
}

// getline drops the line break and it is added again, so the result can be compared with literals
// ending in "\n". No match gives an empty string, which tests use to show that no string was
// printed.
std::string lines_starting(const std::string& out, const std::string& prefix) {
    std::string picked;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) picked += line + "\n";
    return picked;
}

// Both arguments are evaluated a second time when the check fails, so pass plain values and not
// calls that run the program.
#define EXPECT_HAS(out, text) \
    EXPECT_NE((out).find(text), std::string::npos) << "missing:\n" << (text) << "\nin:\n" << (out)

// A file that cannot be opened gives an empty string, not an error; the install test relies on
// that to skip itself when the demo files are absent. Binary mode keeps the line breaks as they
// are.
std::string read_source_file(const std::string& relative) {
    std::ifstream in(std::string(MIREL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The strings a run with `args` shows for `--string n`, from the game folder's parent.
std::string strings_of(const TempDir& dir, const std::string& game, std::vector<std::string> args) {
    // The game goes in front of the caller's options. Notes and warnings are dropped by the
    // filter, so a caller that gets an empty result has to rerun to see why.
    args.insert(args.begin(), {"--game", game});
    return lines_starting(run_at(dir.path(), args).out, "String #");
}

TEST(EeGame, ReadsTheTablesOfTheChosenLanguage) {
    // The game's path is known only at run time, so a note holds %GAME% where the path belongs. A
    // null conf means that no mirel.conf is written at all.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* conf;  // mirel.conf, or nothing
        const char* strings;
        const char* note;  // a line the run prints
    };
    // In order of strength: --use-lang, then mirel.conf, then en_US. String 2 prints a male and a
    // female line in en_US but one line in de_DE, which has no female table. The fr_FR case ends
    // its line with "\r\n", and the name in the warning must come out without the "\r".
    const Case cases[] = {
        {"several languages, none chosen: en_US, said",
         {"--string", "2"},
         nullptr,
         "String #2 is ~Text 2~ (MALE)\nString #2 is ~Female 2~ (FEMALE)\n",
         "Using the game language [en_US] of [%GAME%/lang] (choose another with --use-lang)\n"},
        {"--use-lang in any letter case; the male table serves both",
         {"--use-lang", "DE_de", "--string", "2", "--strfind", "xt 4"},
         nullptr,
         "String #2 is ~Text 2 (de)~\nString #4 is ~Text 4 (de)~\n",
         "[%GAME%/lang/de_DE/dialog.tlk] 6 string entries\n"},
        {"mirel.conf",
         {"--string", "1"},
         "# mine\nlang_dir = de_DE\n",
         "String #1 is ~Text 1 (de)~\n",
         "[%GAME%/lang/de_DE/dialog.tlk] 6 string entries\n"},
        {"--use-lang before mirel.conf",
         {"--use-lang", "en_US", "--string", "1"},
         "lang_dir=de_DE",
         "String #1 is ~Text 1~\n",
         "[%GAME%/lang/en_US/dialogF.tlk] 6 string entries\n"},
        {"mirel.conf naming a language the game lacks",
         {"--string", "1"},
         "lang_dir = fr_FR\r\n",
         "String #1 is ~Text 1~\n",
         "WARNING: [%GAME%/mirel.conf] names the language [fr_FR], which [%GAME%/lang] does not "
         "have\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string game = write_ee_game(dir, standard_ee_game());
        if (c.conf) dir.write(standard_ee_game().folder + "/mirel.conf", c.conf);
        std::vector<std::string> args = {"--game", game};
        args.insert(args.end(), c.args.begin(), c.args.end());
        MirelResult r = run_at(dir.path(), args);
        EXPECT_EQ(r.exit_code, 0);
        // Compares the whole set of string lines, so an extra line from a second table would fail
        // as well.
        EXPECT_EQ(lines_starting(r.out, "String #"), c.strings);
        std::string note = c.note;
        // Replaces the placeholder until none is left, since the last case holds it twice; 6 is
        // the length of "%GAME%". The loop ends because the path put in does not contain the
        // placeholder itself.
        for (size_t at; (at = note.find("%GAME%")) != std::string::npos;) note.replace(at, 6, game);
        EXPECT_HAS(r.out, note);
    }
}

// The steps share one game folder and change it as they go, so their order matters: each one
// starts from the tables the previous one left.
TEST(EeGame, LayoutsAndChoicesThatDoNotDecide) {
    TempDir dir;
    EeGame ee = standard_ee_game();
    std::string game = write_ee_game(dir, ee);

    // "../.." leads to a real folder when joined to lang/, but the option must match one of the
    // listed languages, so it is refused.
    MirelResult unknown =
        run_at(dir.path(), {"--game", game, "--use-lang", "../..", "--string", "1"});
    EXPECT_HAS(unknown.out, "\nERROR: --use-lang ../..: [" + game +
                                "/lang] has no language ../.. with a dialog.tlk (it has: "
                                "de_DE en_US)\n");
    // A wrong option does not fall back to en_US, unlike a wrong mirel.conf, which only brings a
    // warning.
    EXPECT_EQ(lines_starting(unknown.out, "String #"), "");

    // Without en_US nothing decides outside an installation.
    fs::rename(game + "/lang/en_US", game + "/lang/pl_PL");
    // Run from inside the game, hence "./lang" in the message. Two languages remain and neither is
    // the default.
    MirelResult several = run_at(game, {"--string", "1"});
    std::string expected =
        "\nERROR: [./lang] holds several languages (de_DE pl_PL): choose one "
        "with --use-lang CODE\n";
    EXPECT_HAS(several.out, expected);
    // A table named directly needs no choice.
    EXPECT_EQ(strings_of(dir, game, {"--tlkin", game + "/lang/de_DE/dialog.tlk", "--string", "1"}),
              "String #1 is ~Text 1 (de)~\n");

    // One language folder needs no choice; one without a dialog.tlk does not count.
    fs::remove(game + "/lang/pl_PL/dialog.tlk");
    EXPECT_EQ(strings_of(dir, game, {"--string", "1"}), "String #1 is ~Text 1 (de)~\n");

    // The classic layout wins; --use-lang is then not used, and says so.
    dir.write(ee.folder + "/DIALOG.TLK", tlk_file_bytes(numbered_tlk(3, "Classic ")));
    MirelResult classic =
        run_at(dir.path(), {"--game", game, "--use-lang", "de_DE", "--string", "1"});
    EXPECT_EQ(lines_starting(classic.out, "String #"), "String #1 is ~Classic 1~\n");
    expected = "[" + game + "/dialog.tlk] is beside chitin.key: --use-lang de_DE is not used\n";
    EXPECT_HAS(classic.out, expected);

    // No table anywhere: the message names the classic place.
    fs::remove(game + "/DIALOG.TLK");
    // With the classic table and the last language's table both gone, there is nothing left to
    // read.
    fs::remove(game + "/lang/de_DE/dialog.tlk");
    MirelResult none = run_at(dir.path(), {"--game", game, "--string", "1"});
    expected = "\nERROR: Unable to find DIALOG.TLK in:\n\t" + game + "/dialog.tlk\n";
    EXPECT_HAS(none.out, expected);
}

// The runs build on each other: the German table grows from 6 entries to 7 and then 8, while the
// English one is compared byte by byte with the copy taken before them.
TEST(EeGame, NewStringsGoToTheChosenLanguagesTablesOnly) {
    TempDir dir;
    EeGame ee = standard_ee_game();
    std::string game = write_ee_game(dir, ee);
    const std::string en_before = dir.read(ee.folder + "/lang/en_US/dialog.tlk");

    // From the game folder, "dialog.tlk" is the game's table: the language's one.
    MirelResult app =
        run_at(game, {"--use-lang", "de_DE", "--strapp", "Neu", "--tlkout", "dialog.tlk"});
    EXPECT_HAS(app.out,
               "[dialog.tlk] is the talk table of the game language [de_DE]: "
               "[./lang/de_DE/dialog.tlk]\n");
    // The table had strings 0 to 5, so "Neu" is number 6 and the count becomes 7.
    EXPECT_HAS(app.out, "[./lang/de_DE/dialog.tlk] created, 7 string entries\n");

    // A D compile from elsewhere, naming the game's table by its full path in another case.
    dir.write("hello.d",
              "BEGIN ~HELLO~\nIF ~True()~ THEN BEGIN a SAY ~Guten Tag~ IF ~~ THEN EXIT END\n");
    // The backslash and the upper-case name must still be recognised as the game's own table.
    // Otherwise the string would land in a classic dialog.tlk beside chitin.key.
    MirelResult d = run_at(dir.path(), {"--game", game, "--use-lang", "de_DE", "--out", ".",
                                        "hello.d", "--tlkout", game + "\\DIALOG.TLK"});
    EXPECT_EQ(d.exit_code, 0);
    EXPECT_TRUE(dir.exists("HELLO.DLG")) << d.out;

    // The --string option given last is answered first, so 7 comes before 6.
    EXPECT_EQ(strings_of(dir, game, {"--use-lang", "de_DE", "--string", "6", "--string", "7"}),
              "String #7 is ~Guten Tag~\nString #6 is ~Neu~\n");
    EXPECT_EQ(dir.read(ee.folder + "/lang/en_US/dialog.tlk"), en_before);
    // A dialog.tlk here would win over the language tables in every later run.
    EXPECT_FALSE(fs::exists(game + "/dialog.tlk"));

    // A table named elsewhere is written where it is named.
    MirelResult other = run_at(game, {"--strapp", "Other", "--tlkout", "new.tlk"});
    EXPECT_TRUE(fs::exists(game + "/new.tlk")) << other.out;
    EXPECT_EQ(dir.read(ee.folder + "/lang/en_US/dialog.tlk"), en_before);

    // The female table of a language is its dialogF.tlk.
    MirelResult f = run_at(game, {"--use-lang", "en_US", "--strapp", "Both", "--tlkout",
                                  "dialog.tlk", "--ftlkout", "dialogf.tlk"});
    EXPECT_HAS(f.out, "[./lang/en_US/dialogF.tlk] created, 7 string entries\n");
    // No language is given, so en_US is read. Both of its tables got the same text under number 6,
    // and one line is printed instead of a male and a female one.
    EXPECT_EQ(strings_of(dir, game, {"--string", "6"}), "String #6 is ~Both~\n");
}

// The demo game's items and script tables, the EE layout with both languages, and the demo mod.
std::string write_demo_ee_game(const TempDir& dir) {
    // Paths passed to dir.write are relative to the temporary folder, so they start with
    // ee.folder; the path returned is the full one that write_ee_game gave. The archives must be
    // set before that call, as it writes the game.
    EeGame ee = standard_ee_game();
    GameArchive items{"data\\ITEMS.BIF", {}};
    for (const char* name : {"SW1H01", "POTN08"})
        items.resources.push_back(
            {name, "ITM", read_source_file(std::string("demo/game/items/") + name + ".ITM")});
    GameArchive scripts{"data\\SCRIPTS.BIF", {}};
    for (const char* name : {"ACTION", "TRIGGER", "OBJECT", "EA", "GENERAL", "RACE", "CLASS",
                             "SPECIFIC", "GENDER", "ALIGN"})
        scripts.resources.push_back(
            {name, "IDS", read_source_file(std::string("demo/game/scripts/") + name + ".IDS")});
    ee.archives = {items, scripts};
    std::string game = write_ee_game(dir, ee);
    dir.write(ee.folder + "/demomod.tp2", read_source_file("demo/mod/demomod.tp2"));
    dir.write(ee.folder + "/demomod/innkeep.d", read_source_file("demo/dialogues/innkeep.d"));
    dir.write(ee.folder + "/demomod/guard.baf", read_source_file("demo/scripts/guard.baf"));
    // The folder for the mod's backups and the override folder are made in advance, so the
    // installs do not depend on creating them.
    fs::create_directories(game + "/demomod/backup");
    fs::create_directories(game + "/override");
    return game;
}

TEST(EeGame, InstallAsksForTheLanguageOnceAndUninstalls) {
    // Without the demo files every resource read for this game would be empty, so the test is
    // skipped rather than failed.
    if (read_source_file("demo/mod/demomod.tp2").empty()) GTEST_SKIP() << "no demo/ folder";
    TempDir dir;
    std::string game = write_demo_ee_game(dir);
    const std::string en_before = dir.read(standard_ee_game().folder + "/lang/en_US/dialog.tlk");
    // The menu is kept as one string because the checks count how often it appears: a run that
    // asks again shows it twice, a run that remembers the answer not at all.
    const std::string menu =
        "\nThis game has its texts in several languages. Choose the one to use:\n"
        " 0 [de_DE]\n 1 [en_US]\n";

    // An input that ends at the menu stops the run before anything is changed.
    MirelResult ended = run_at(game, {"demomod.tp2", "--yes", "--tlkout", "dialog.tlk"});
    EXPECT_HAS(ended.out, menu + "\nERROR: no game language chosen: the input ended\n");
    // Neither the language nor a patched item may be left behind, so the next run starts from an
    // untouched game and asks again.
    EXPECT_FALSE(fs::exists(game + "/mirel.conf"));
    EXPECT_FALSE(fs::exists(game + "/override/SW1H01.ITM"));

    // An answer that is not on the menu shows it again.
    MirelResult install =
        run_at(game, {"demomod.tp2", "--yes", "--tlkout", "dialog.tlk"}, "7\nde_de\n\n");
    // "7" is outside 0 to 1 and brings the menu back; "de_de" is then accepted as a name in
    // another letter case. That makes two menus.
    EXPECT_EQ(count_of(install.out, menu), 2) << install.out;
    EXPECT_HAS(install.out, "Using the game language [de_DE], recorded in [./mirel.conf]\n");
    // The folder's own spelling is recorded, not the "de_de" that was typed.
    EXPECT_EQ(dir.read(standard_ee_game().folder + "/mirel.conf"), "lang_dir = de_DE\n");
    EXPECT_EQ(count_of(install.out, "SUCCESSFULLY INSTALLED"), 3) << install.out;
    EXPECT_HAS(install.out, "[./lang/de_DE/dialog.tlk] created, ");
    EXPECT_EQ(dir.read(standard_ee_game().folder + "/lang/en_US/dialog.tlk"), en_before);
    EXPECT_FALSE(fs::exists(game + "/dialog.tlk"));
    // The sword's new name is the first new string, in the German table.
    EXPECT_EQ(strings_of(dir, game, {"--string", "6"}), "String #6 is ~Sharp Long Sword~\n");
    // The English table still ends at string 5, so 6 is out of its range.
    EXPECT_EQ(strings_of(dir, game, {"--use-lang", "en_US", "--string", "6"}),
              "String #6 is <Invalid Strref 6>\n");

    // The recorded answer is not asked for again.
    MirelResult removed =
        run_at(game, {"demomod.tp2", "--uninstall", "--tlkout", "dialog.tlk"}, "\n");
    // The uninstall finds its language in mirel.conf.
    EXPECT_EQ(count_of(removed.out, menu), 0) << removed.out;
    EXPECT_FALSE(fs::exists(game + "/override/SW1H01.ITM")) << removed.out;
    EXPECT_FALSE(fs::exists(game + "/override/INNKEEP.DLG"));
}

TEST(EeGame, SetupCopyWritesTheLanguagesTableAndSetsEeLanguage) {
    TempDir dir;
    EeGame ee = standard_ee_game();
    std::string game = write_ee_game(dir, ee);
    dir.write(ee.folder + "/mirel.conf", "lang_dir = de_DE\n");
    fs::create_directories(game + "/mymod/backup");
    dir.write(ee.folder + "/setup-mymod.tp2",
              "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
              "BEGIN ~One~ STRING_SET 1 ~Eins~ PRINT ~EE_LANGUAGE is [%EE_LANGUAGE%]~\n");
    // The program is started through a link named after the mod, and the arguments below name no
    // tp2 file: setup-mymod.tp2 is found from the name of the program.
    fs::create_symlink(MIREL_BINARY, game + "/setup-mymod");
    MirelRun run;
    run.program = game + "/setup-mymod";
    run.argv0 = "./setup-mymod";
    // No --tlkout is given either, yet the changed string is written to the table of the language
    // in mirel.conf.
    run.args = {"--yes"};
    run.directory = game;
    run.input = "\n";
    run.environment["TERM"] = "xterm";
    MirelResult r = run_mirel(run);
    EXPECT_HAS(r.out, "\nEE_LANGUAGE is [de_DE]\n");
    // STRING_SET replaces string 1 in place, so the count stays at 6.
    EXPECT_HAS(r.out, "[./lang/de_DE/dialog.tlk] created, 6 string entries\n");
    EXPECT_FALSE(fs::exists(game + "/dialog.tlk"));
    EXPECT_EQ(strings_of(dir, game, {"--string", "1"}), "String #1 is ~Eins~\n");

    // On a classic game the variable is empty.
    dir.write(ee.folder + "/dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    MirelResult classic = run_mirel(run);
    EXPECT_HAS(classic.out, "\nEE_LANGUAGE is []\n");
}

}  // namespace
}  // namespace mirel::testing
