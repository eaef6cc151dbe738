// A mod that works on the game's index, archives, IDS tables, talk table and console, installed
// and uninstalled from the command line: uninstall puts every file back byte for byte,
// chitin.key and the archives included (the talk table keeps its strings).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/mod_games.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// The steps feed each other, so their order matters. ACTION_READLN fills answer from the run's
// input, AT_NOW stores the exit status of its command in status, and n + 1 picks talk table entry
// 2. The inline report comes last because EVALUATE_BUFFER fills in variables that ADD_SPELL and
// ADD_PROJECTILE have to set first. Neither the index nor any archive holds ghost.itm, and the
// install must still succeed.
constexpr const char* kMod = R"(BACKUP ~mymod/backup~ AUTHOR ~me~
BEGIN ~Game actions~
PRINT ~Your name?~
ACTION_READLN answer
AT_NOW status ~test -f mymod/glow.spl~
AT_NOW ~echo ran > mymod/ran.txt~
OUTER_SET n = 1
STRING_SET_EVALUATE n + 1 ~%answer% was here (%status%)~
COPY_EXISTING_REGEXP GLOB ~^SW1H.*\.ITM$~ ~override~ WRITE_ASCII 0 ~MOD~
DISABLE_FROM_KEY ~sw1h02.itm~ ~ghost.itm~
DECOMPRESS_BIFF ~PACKED.BIF~ ~data\WHOLE.BIF~
ADD_SPELL ~mymod/glow.spl~ 2 1 WIZARD_MM_GLOW SAY NAME1 ~Glow~
ADD_PROJECTILE ~mymod/mmbolt.pro~
<<<<<<<< .../mymod-inline/report.txt
spell=%WIZARD_MM_GLOW% projectile=%mmbolt% answer=%answer% status=%status%
>>>>>>>>
COPY ~.../mymod-inline/report.txt~ ~override/report.txt~ EVALUATE_BUFFER
)";

TEST(GameActionsCli, InstallThenUninstallRestoresEveryFile) {
    TempDir dir;
    // The IDS tables decide the new numbers. 2101 is taken, so the spell becomes 2102 and its file
    // SPWI102. PROJECTL ends at 4 and MISSILE at 5, so the projectile gets 5 in one and 6 in the
    // other.
    const GameArchive plain{"data\\PLAIN.BIF",
                            {{"SPELL", "IDS", "IDS\n2101 WIZARD_OLD\n"},
                             {"PROJECTL", "IDS", "IDS\n1 NONE\n4 ARROW\n"},
                             {"MISSILE", "IDS", "IDS\n1 NONE\n5 ARROW\n"},
                             {"SW1H01", "ITM", "ITM V1  one"},
                             {"SW1H02", "ITM", "ITM V1  two"}}};
    // The 500 bytes do not fit in one block of 128, so unpacking has to join several blocks.
    const GameArchive packed{"data\\PACKED.BIF", {{"AR01", "ARE", std::string(500, 'a')}}, 128};
    GameArchive whole{"data\\WHOLE.BIF", {{"CR01", "CRE", "CRE V1.0 c"}}};
    write_game(dir, {plain, packed, whole});
    // Replaces the plain archive that write_game put at the same path with a compressed form of
    // it.
    dir.write("data/WHOLE.BIF", bif_v1_file_bytes(archive_bytes(whole), "WHOLE.BIF"));
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    dir.write("override/sw1h09.itm", "ITM V1  loose");
    dir.write("mymod/glow.spl", "SPL V1  " + std::string(0x72 - 8, '\0'));
    dir.write("mymod/mmbolt.pro", "PRO V1.0 bolt");
    fs::create_directories(dir.path() + "/mymod/backup");
    dir.write("mymod.tp2", kMod);
    // The talk table keeps its strings over an uninstall, as with every other string action.
    const std::vector<std::string> skip = {"mymod", "Mirel.log", "dialog.tlk"};
    // Taken after the last fixture file is written and before the install, so any later difference
    // comes from the program.
    const std::map<std::string, std::string> before = game_files(dir, skip);

    MirelResult r = run_in(dir, {"--yes", "--tlkout", "dialog.tlk", "mymod.tp2"}, "Imoen\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Game actions]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Your name?"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("override/report.txt"),
              "spell=SPWI102 projectile=5 answer=Imoen status=0\n");
    EXPECT_EQ(dir.read("mymod/ran.txt"), "ran\n");
    // WRITE_ASCII replaces just the first three bytes, ITM, and the length stays the same.
    EXPECT_EQ(dir.read("override/SW1H01.ITM"), "MOD V1  one");
    EXPECT_EQ(dir.read("override/sw1h09.itm"), "MOD V1  loose");
    EXPECT_EQ(dir.read("override/spell.ids"), "IDS\n2101 WIZARD_OLD\n2102 WIZARD_MM_GLOW\n");
    EXPECT_EQ(dir.read("override/projectl.ids"), "IDS\n1 NONE\n4 ARROW\n5 mmbolt\n");
    EXPECT_EQ(dir.read("override/missile.ids"), "IDS\n1 NONE\n5 ARROW\n6 mmbolt\n");
    EXPECT_EQ(dir.read("override/mmbolt.pro"), "PRO V1.0 bolt");
    EXPECT_EQ(dir.read("override/SPWI102.spl").substr(0, 8), "SPL V1  ");
    // A block size of 0 gives the uncompressed archive, which is what unpacking must produce.
    GameArchive plain_packed = packed;
    plain_packed.block_size = 0;
    EXPECT_EQ(dir.read("data/PACKED.BIF"), archive_bytes(plain_packed));
    EXPECT_EQ(dir.read("data/WHOLE.BIF"), archive_bytes(whole));
    const std::string key = dir.read("chitin.key");
    // The disabled name is gone from the index while its neighbour from the same archive stays.
    EXPECT_EQ(key.find("SW1H02"), std::string::npos);
    EXPECT_NE(key.find("SW1H01"), std::string::npos);
    // The new strings: entry 2 set from the console's answer, the spell's name added.
    const std::string tlk = dir.read("dialog.tlk");
    EXPECT_NE(tlk.find("Imoen was here (0)"), std::string::npos);
    EXPECT_NE(tlk.find("Glow"), std::string::npos);

    MirelResult u = run_in(dir, {"--tlkout", "dialog.tlk", "--uninstall", "mymod.tp2"});
    ASSERT_EQ(u.exit_code, 0) << u.out << u.err;
    const std::map<std::string, std::string> after = game_files(dir, skip);
    // An empty list means that no file was changed, added or lost.
    EXPECT_EQ(differing_files(before, after), std::vector<std::string>{}) << u.out;
}

}  // namespace
}  // namespace mirel::testing
