// Files a run writes into override are seen by every later lookup of the same run, however the
// mod spells the folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// A game whose c.2da and SW1H01.ITM lie only in an archive.
void write_archived_game(TempDir& dir) {
    // Neither file is in override at the start, so a first lookup has to come from the archive and
    // a copy in override can only be one the run wrote.
    write_game(dir, {GameArchive{"data\\DEFAULT.BIF",
                                 {{"C", "2DA", "a b c\n"}, {"SW1H01", "ITM", "ITM V1  sword"}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(2)));
    fs::create_directories(dir.path() + "/override");
    fs::create_directories(dir.path() + "/mymod/backup");
}

// All components share one tp2 and one command, so Two looks files up in the run that installed
// One.
MirelResult install(TempDir& dir, const std::string& components) {
    dir.write("mymod.tp2", "BACKUP ~mymod/backup~ AUTHOR ~me@example.com~\n" + components);
    return run_in(dir, {"--yes", "mymod.tp2"});
}

TEST(ListingCacheCli, SecondAppendSeesTheFirst) {
    TempDir dir;
    write_archived_game(dir);
    MirelResult r = install(dir,
                            "BEGIN ~One~\n"
                            "APPEND ~c.2da~ ~r1~\n"
                            "APPEND ~c.2da~ ~r2~\n"
                            "BEGIN ~Two~\n"
                            "APPEND ~c.2da~ ~r3~\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // Each APPEND must start from the override copy. One that went back to the archive's "a b c"
    // would write its own row below it and lose the rows before.
    EXPECT_EQ(dir.read("override/c.2da"), "a b c\nr1\nr2\nr3\n") << r.out;
}

TEST(ListingCacheCli, SecondCopyExistingReadsThePatchedCopy) {
    TempDir dir;
    write_archived_game(dir);
    MirelResult r = install(dir,
                            "BEGIN ~One~\n"
                            "COPY_EXISTING ~SW1H01.ITM~ ~override/SW1H01.ITM~ WRITE_BYTE 0 0x41\n"
                            "COPY_EXISTING ~SW1H01.ITM~ ~override/SW1H01.ITM~ WRITE_BYTE 1 0x42\n"
                            "BEGIN ~Two~\n"
                            "COPY_EXISTING ~sw1h01.itm~ ~.\\OVERRIDE\\~ WRITE_BYTE 2 0x43\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The bytes 0x41, 0x42 and 0x43 are A, B and C, written over the letters of "ITM" one at a
    // time. Had the third copy read the archive again, the result would start with "ITC".
    EXPECT_EQ(dir.read("override/SW1H01.ITM"), "ABC V1  sword") << r.out;
}

}  // namespace
}  // namespace mirel::testing
