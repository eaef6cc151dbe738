/*
 * Builds small games on disk and checks how load_game finds the game directory, the KEY and the
 * talk tables, and where load_resource and biff_get then take their bytes from. Most tests call
 * write_small_game first, load a GameContext and query it. Paths are relative, so each TempDir has
 * to be the current directory while its test runs. Search directories, candidates and lookup flags
 * live in shared settings outside the context, and several tests set them before the call that
 * reads them.
 */
#include "resources/game_context.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/failure.h"
#include "resources/scrambled.h"
#include "support/game_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::resources {
namespace {

using mirel::testing::GameArchive;
using mirel::testing::TempDir;
using mirel::testing::TlkFile;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A game with one plain and one compressed archive and a 5-entry talk table.
void write_small_game(const TempDir& dir) {
    // Names in mixed case, and one scrambled 2DA, let later tests check name matching and
    // unscrambling against the same game.
    mirel::testing::write_game(
        dir, {GameArchive{"data\\ITEMS.BIF",
                          {{"SW1H01", "ITM", "sword one"},
                           {"sw1h02", "ITM", "sword two"},
                           {"AX1H01", "ITM", "axe"},
                           {"MISC", "2DA", mirel::testing::scrambled_bytes("a b")}}},
              GameArchive{"data\\Scripts.bif", {{"SUBRACE", "IDS", "0 PURE"}}, 4}});
    dir.write("dialog.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(5)));
    // Narrows the search to the current directory. A test that wants other candidates has to set
    // them after this call.
    game_settings().candidate_dirs = {"."};
}

TEST(GameContext, RegistryDirectoriesWithoutRegistry) {
    // Six lookups fall back to the current directory, and the usual install path comes last.
    EXPECT_EQ(registry_game_dirs(),
              (std::vector<std::string>{".", ".", ".", ".", ".", ".",
                                        "C:\\Program Files\\Black Isle\\BGII - SoA"}));
}

TEST(GameContext, LoadsKeyTablesAndFlags) {
    TempDir dir;
    write_small_game(dir);
    CaptureStdout();
    GameContext game = load_game();
    GetCapturedStdout();
    EXPECT_EQ(game.game_dir, ".");
    EXPECT_EQ(game.tlk.main_entries.size(), 5u);
    // Without a dialogf.tlk the load still succeeds and the female path holds this marker text.
    EXPECT_EQ(game.tlk.female_path, "(none)");
    EXPECT_TRUE(game.has_subrace_ids);
    EXPECT_EQ(game.search_dirs, std::vector<std::string>{"./override"});
}

TEST(GameContext, CandidatesAreTriedNewestGameDirFirst) {
    TempDir dir;
    write_small_game(dir);
    std::filesystem::create_directories("B");
    // Only the KEY and the talk table are copied, which is enough for load_game; the archives are
    // not needed until a resource is read.
    std::filesystem::copy("chitin.key", "B/chitin.key");
    std::filesystem::copy("dialog.tlk", "B/dialog.tlk");
    game_settings().candidate_dirs = registry_game_dirs();
    // add_game_dir puts its argument in front, so the order becomes B, A, then the registry
    // directories. A does not exist, and both B and "." hold a loadable game, so getting B shows
    // that the front of the list wins.
    add_game_dir("A");
    add_game_dir("B");
    EXPECT_EQ(game_settings().candidate_dirs.front(), "B");
    CaptureStdout();
    GameContext game = load_game();
    GetCapturedStdout();
    EXPECT_EQ(game.game_dir, "B");
}

TEST(GameContext, MissingKeyAndTalkTableMessages) {
    TempDir dir;
    // Both candidates lack a KEY, so the message lists them in the order they were tried.
    game_settings().candidate_dirs = {"A", "."};
    CaptureStdout();
    EXPECT_THROW(load_game(), Failure);
    EXPECT_EQ(GetCapturedStdout(), "\nERROR: Unable to find CHITIN.KEY in:\n\tA\n\t.\n");

    // This also resets the candidates to "." alone, so the next load finds the KEY and fails only
    // at the talk table.
    write_small_game(dir);
    std::filesystem::remove("dialog.tlk");
    CaptureStdout();
    try {
        load_game();
        FAIL();
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "Unable to find DIALOG.TLK");
    }
    // Only the end is compared, because loading the KEY prints its own lines before the failure.
    EXPECT_TRUE(GetCapturedStdout().ends_with(
        "\nERROR: Unable to find DIALOG.TLK in:\n\t./dialog.tlk\n"
        "\nPlease run this program in your Infinity Engine game directory.\n"));
}

TEST(GameContext, CdPathsComeFromIniFilesInReverse) {
    TempDir dir;
    dir.write("baldur.ini", "[Alias]\r\nHD0:=C:\\Games\\\r\nCD2:=C:\\Games\\CD2\\;D:\\CD2\\\r\n");
    EXPECT_EQ(read_cd_paths("."), (std::vector<std::string>{"D:\\CD2\\", "C:\\Games\\CD2\\"}));
    // With no ini file to read, the list falls back to CD directories below the given one.
    EXPECT_EQ(read_cd_paths("missing").front(), "missing/CD1");
}

TEST(GameContext, ShorterTableIsPadded) {
    TempDir dir;
    write_small_game(dir);
    // The female table has 8 entries against 5 in the main one, so 8 - 5 = 3 are missing there.
    dir.write("dialogf.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(8, "F")));
    CaptureStdout();
    GameContext game = load_game();
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("*** ./dialog.tlk has 3 too few entries, padding.\n"), std::string::npos);
    EXPECT_EQ(game.tlk.main_entries.size(), 8u);
    // The padding is copied from the longer table at the same index, so entry 7 has the female
    // text. Only the table that grew is marked as modified.
    EXPECT_EQ(game.tlk.main_entries[7].text, "F7");
    EXPECT_TRUE(game.tlk.main_modified);
    EXPECT_FALSE(game.tlk.female_modified);
}

TEST(ResourceLoader, WhereEachResourceComesFrom) {
    TempDir dir;
    write_small_game(dir);
    dir.write("override/sw1h01.itm", "patched");
    // The same scrambled bytes are stored under two extensions. The 2DA must come back as plain
    // text and the ITM unchanged, so the extension decides whether bytes are unscrambled.
    dir.write("override/table.2DA", mirel::testing::scrambled_bytes("2DA V1.0\n0\n"));
    dir.write("override/table.ITM", mirel::testing::scrambled_bytes("2DA V1.0\n0\n"));
    dir.write("LOOSE.ITM", "loose");
    CaptureStdout();
    GameContext game = load_game();
    GetCapturedStdout();

    // The flag lets override files take precedence. The source is built from the requested name,
    // so it reads SW1H01.ITM although the file on disk is in lower case.
    LoadedResource over = load_resource(game, true, "SW1H01", "ITM");
    EXPECT_EQ(over.bytes, "patched");
    EXPECT_EQ(over.source, "./override/SW1H01.ITM");
    // With the flag off, the override copy of the same resource is passed over and the archive's
    // bytes are returned.
    LoadedResource archived = load_resource(game, false, "SW1H01", "ITM");
    EXPECT_EQ(archived.bytes, "sword one");
    EXPECT_EQ(archived.source, "./data/ITEMS.BIF");
    EXPECT_EQ(load_resource(game, true, "SUBRACE", "IDS").bytes, "0 PURE");
    EXPECT_EQ(load_resource(game, true, "table", "2DA").bytes, "2DA V1.0\n0\n");
    EXPECT_EQ(load_resource(game, true, "table", "ITM").bytes,
              mirel::testing::scrambled_bytes("2DA V1.0\n0\n"));
    // This file is not in the KEY and lies in the game directory itself, not in override.
    EXPECT_EQ(load_resource(game, true, "LOOSE", "ITM").bytes, "loose");

    // The lower-case entry must match GONE.ITM. A listed resource gives empty bytes and a marker
    // source instead of NotFound.
    game_settings().allow_missing = {"gone.itm"};
    LoadedResource gone = load_resource(game, true, "GONE", "ITM");
    EXPECT_EQ(gone.bytes, "");
    EXPECT_EQ(gone.source, "(resource not found)");

    CaptureStdout();
    EXPECT_THROW(load_resource(game, true, "NOPE", "ITM"), NotFound);
    EXPECT_EQ(GetCapturedStdout(),
              "\nERROR locating resource:\nResource [NOPE.ITM] not found in KEY file:\n"
              "\t[./chitin.key]\n");
    // The flag silences one failed lookup and is cleared by it, so a later miss is reported again.
    // NotFound is still thrown.
    game_settings().quiet_next_lookup = true;
    CaptureStdout();
    EXPECT_THROW(load_resource(game, true, "NOPE", "ITM"), NotFound);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_FALSE(game_settings().quiet_next_lookup);
}

TEST(ResourceLoader, ArchiveOnCdPathWins) {
    TempDir dir;
    write_small_game(dir);
    std::filesystem::create_directories("cd2/data");
    std::filesystem::copy("data/ITEMS.BIF", "cd2/data/ITEMS.BIF");
    // The game's own copy is removed, so the bytes can come only from cd2.
    std::filesystem::remove("data/ITEMS.BIF");
    CaptureStdout();
    GameContext game = load_game();
    game.cd_paths = {"cd2"};
    EXPECT_EQ(load_resource(game, false, "AX1H01", "ITM").bytes, "axe");
    GetCapturedStdout();
    // The cache key is the archive path from the KEY, not the CD path where the file was opened.
    EXPECT_EQ(game.biff_cache.count("data/ITEMS.BIF"), 1u);
}

TEST(BiffGet, ExtractsEveryMatchAndReportsMisses) {
    TempDir dir;
    write_small_game(dir);
    CaptureStdout();
    GameContext game = load_game();
    GetCapturedStdout();
    std::filesystem::create_directories("out");
    CaptureStdout();
    // A partial name matches in any letter case: sw1h takes SW1H01 and sw1h02 but not AX1H01.
    biff_get(game, "out", "sw1h");
    biff_get(game, "out", "misc.2da");
    // A name with no match is reported and creates no file, but does not throw.
    biff_get(game, "out", "nothing.itm");
    std::string out = GetCapturedStdout();
    EXPECT_EQ(dir.read("out/SW1H01.ITM"), "sword one");
    // Output files take the KEY's spelling of the name, here in lower case, with the extension in
    // upper case.
    EXPECT_EQ(dir.read("out/sw1h02.ITM"), "sword two");
    EXPECT_FALSE(dir.exists("out/AX1H01.ITM"));
    EXPECT_EQ(dir.read("out/MISC.2DA"), "a b");
    EXPECT_NE(out.find("[out/SW1H01.ITM] created from [./data/ITEMS.BIF]\n"), std::string::npos);
    EXPECT_NE(out.find("[nothing.itm] --biff-get error: resource [nothing.ITM] not found in KEY\n"),
              std::string::npos);
    EXPECT_FALSE(dir.exists("out/nothing.itm"));
}

TEST(EmptyGame, OnlySearchDirectoriesAndTalkTablePath) {
    TempDir dir;
    dir.write("my.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(2)));
    add_search_dir("extra");
    CaptureStdout();
    // This context must be made before the path is set, because set_main_tlk_path affects later
    // empty_game calls.
    GameContext without = empty_game();
    set_main_tlk_path("my.tlk");
    GameContext with = empty_game();
    GetCapturedStdout();
    EXPECT_EQ(without.game_dir, " -- NO GAME -- ");
    EXPECT_EQ(without.tlk.main_path, " -- NO DIALOG.TLK -- ");
    EXPECT_TRUE(without.tlk.main_entries.empty());
    // No override directory is added here, only what add_search_dir was given.
    EXPECT_EQ(without.search_dirs, std::vector<std::string>{"extra"});
    EXPECT_EQ(with.tlk.main_entries.size(), 2u);
    EXPECT_EQ(with.tlk.female_path, " -- NO DIALOGF.TLK -- ");
}

}  // namespace
}  // namespace mirel::resources
