// A mod that copies and patches game resources into override, installed and uninstalled from the
// command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// Least significant byte first: for 41 the first byte is 0x29 and the other three are zero. The
// zeros are pushed one by one, so the result always has four bytes and can be joined to other
// fields at fixed offsets.
std::string le32_of(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

TEST(CopyActionsCli, InstallPatchesResourcesIntoOverrideAndUninstallRestoresThem) {
    TempDir dir;
    // An item of 16 bytes: a name reference at NAME1 (8) and a value at 12.
    const std::string item = "ITM V1  " + le32_of(0) + le32_of(41);
    write_game(
        dir, {GameArchive{"data\\ITEMS.BIF", {{"SW1H01", "ITM", item}, {"SW1H02", "ITM", item}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    // Differs from the archive's SW1H02, so the patched result shows which of the two copies was
    // read.
    dir.write("override/SW1H02.ITM", "old override copy");
    fs::create_directories(dir.path() + "/mymod/backup");
    // READ_LONG has to come before WRITE_LONG: the value 41 read at byte 12 becomes 42 there. SAY
    // puts the number of the new string into the four bytes at offset 8.
    dir.write("mymod.tp2",
              "BACKUP ~mymod/backup~ AUTHOR ~me@example.com~\n"
              "BEGIN ~Sharper swords~\n"
              "COPY_EXISTING ~sw1h01.itm~ ~override~\n"
              "  READ_LONG 12 ~value~\n"
              "  WRITE_LONG 12 ~%value%~ + 1\n"
              "  SAY NAME1 ~A sharper sword~\n"
              "  IF ~ITM V1~\n"
              "COPY_EXISTING ~sw1h02.itm~ ~override~ WRITE_ASCII 0 ~NEW~\n");

    MirelResult r = run_in(dir, {"--yes", "--tlkout", "dialog.tlk", "mymod.tp2"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Installing [Sharper swords]\nCopying 1 file(s) ...\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Sharper swords]"), std::string::npos) << r.out;
    // The new string is the talk table's fourth entry.
    EXPECT_EQ(dir.read("override/sw1h01.itm"), "ITM V1  " + le32_of(3) + le32_of(42));
    // Three bytes are overwritten in place and the rest is kept, so "old override copy" becomes
    // "NEW override copy". Had the archive's item been read, " V1" would follow NEW.
    EXPECT_EQ(dir.read("override/SW1H02.ITM"), "NEW override copy");
    EXPECT_NE(dir.read("dialog.tlk").find("A sharper sword"), std::string::npos);
    // Both targets are listed in lower case and in the order of the actions, whether or not a file
    // was replaced.
    EXPECT_EQ(dir.read("mymod/backup/0/UNINSTALL.0"), "override/sw1h01.itm\noverride/sw1h02.itm\n");
    // SW1H02 had an override file before the install, and that file is what uninstall puts back
    // below. SW1H01 had none, so its copy is simply deleted.
    EXPECT_EQ(dir.read("mymod/backup/0/sw1h02.itm"), "old override copy");

    MirelResult u = run_in(dir, {"--uninstall", "mymod.tp2"});
    EXPECT_EQ(u.exit_code, 0);
    EXPECT_NE(u.out.find("\nRemoving [Sharper swords]\n"), std::string::npos) << u.out;
    EXPECT_FALSE(dir.exists("override/sw1h01.itm"));
    EXPECT_EQ(dir.read("override/SW1H02.ITM"), "old override copy");
}

// A fresh enhanced edition has no override folder: the copies go into one, not over a file of
// that name.
TEST(CopyActionsCli, AGameWithoutAnOverrideFolderGetsOne) {
    TempDir dir;
    write_game(dir, {GameArchive{"data\\ITEMS.BIF",
                                 {{"SW1H01", "ITM", "ITM V1  one"}, {"SW1H02", "ITM", "ITM V1  two"}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    fs::create_directories(dir.path() + "/mymod/backup");
    dir.write("mymod.tp2",
              "BACKUP ~mymod/backup~ AUTHOR ~me@example.com~\n"
              "BEGIN ~Two swords~\n"
              "COPY_EXISTING ~sw1h01.itm~ ~override~\n"
              "COPY_EXISTING ~sw1h02.itm~ ~override~\n");
    // Checks the starting point: with a folder already there the rest would prove nothing about
    // creating one.
    ASSERT_FALSE(fs::exists(dir.path() + "/override"));

    MirelResult r = run_in(dir, {"--yes", "mymod.tp2"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Two swords]"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("override/sw1h01.itm"), "ITM V1  one");
    EXPECT_EQ(dir.read("override/sw1h02.itm"), "ITM V1  two");

    MirelResult u = run_in(dir, {"--uninstall", "mymod.tp2"});
    EXPECT_EQ(u.exit_code, 0) << u.out << u.err;
    // Uninstall takes both copies away but leaves the folder it had to create. is_empty throws for
    // a path that does not exist, so this line also needs the folder to be there.
    EXPECT_TRUE(fs::is_empty(dir.path() + "/override"));
}

// The first COPY succeeds so that there is something to undo when the second action fails. The
// resource has 5 bytes and WRITE_LONG at 4 needs bytes 4 to 7, which is three more than there are.
TEST(CopyActionsCli, FailedPatchRollsTheComponentBack) {
    TempDir dir;
    write_game(dir, {GameArchive{"data\\ITEMS.BIF", {{"SW1H01", "ITM", "short"}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    dir.write("mod/new.itm", "new");
    fs::create_directories(dir.path() + "/mymod/backup");
    dir.write("mymod.tp2",
              "BACKUP ~mymod/backup~ AUTHOR ~me@example.com~\n"
              "BEGIN ~Broken~\n"
              "COPY ~mod/new.itm~ ~override~\n"
              "COPY_EXISTING ~sw1h01.itm~ ~override~ WRITE_LONG 4 1\n");
    MirelResult r = run_in(dir, {"--yes", "mymod.tp2"});
    // A component that fails does not change the exit code, so the failure has to be looked for in
    // the output and in the files.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("ERROR: [sw1h01.itm] -> [override] Patching Failed (COPY) (WRITE_LONG at "
                         "offset 4 is outside the buffer of 5 bytes)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nERROR Installing [Broken], rolling back to previous state\n"),
              std::string::npos);
    // The file the first COPY wrote is gone again, and nothing is logged as installed.
    EXPECT_FALSE(dir.exists("override/new.itm"));
    // The patch failed before its result could stay in override, so the second target is absent as
    // well.
    EXPECT_FALSE(dir.exists("override/sw1h01.itm"));
    EXPECT_EQ(r.out.find("SUCCESSFULLY INSTALLED"), std::string::npos);
}

}  // namespace
}  // namespace mirel::testing
