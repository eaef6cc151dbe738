// A table changed by a run of APPEND is kept in memory and written once: every reader in between
// (the resource loader, COPY_EXISTING, a plain COPY, an expression, a nested action, a later
// component) must see the new bytes, and a failed component must leave the table as it was.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSongs = "2DA V1.0\n0\nNAME FILE\n0 NoMusic ****\n1 Battle BT.mus\n";

void write_songs_game(const TempDir& dir) {
    write_game(dir, {GameArchive{"data\\DEFAULT.BIF", {{"SONGLIST", "2DA", kSongs}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(2)));
    fs::create_directories(dir.path() + "/mod/backup");
    fs::create_directories(dir.path() + "/override");
}

bool leaves_no_temporary_files(const TempDir& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with(".mirel-")) return false;
    return true;
}

TEST(HeldTablesCli, EveryReaderSeesTheAppendedRows) {
    TempDir dir;
    write_songs_game(dir);
    dir.write("mod.tp2",
              "BACKUP ~mod/backup~ AUTHOR ~me~\n"
              "BEGIN ~Tables~\n"
              "APPEND ~SONGLIST.2DA~ ~2 Calm calm.mus~\n"
              // the loader, under another spelling of the name
              "APPEND ~songlist.2da~ ~3 Wild wild.mus~ IF ~Calm~\n"
              "COPY_EXISTING ~SONGLIST.2DA~ ~override/COPIED.2DA~\n"
              "APPEND ~SONGLIST.2DA~ ~4 Last last.mus~\n"
              "COPY ~./OVERRIDE/songlist.2da~ ~override/PLAIN.2DA~\n"
              "APPEND ~SONGLIST.2DA~ ~5 Five five.mus~\n"
              "ACTION_IF FILE_CONTAINS_EVALUATED (~SONGLIST.2DA~ ~Five~) THEN BEGIN\n"
              "  COPY_EXISTING ~SONGLIST.2DA~ ~override/SEEN.2DA~\n"
              "END\n"
              "APPEND ~SONGLIST.2DA~ ~6 Six six.mus~\n"
              "COPY_EXISTING ~BTLIST.2DA~ ~override~\n"
              "  COUNT_2DA_ROWS 2 rows_before\n"
              "  INNER_ACTION BEGIN\n"
              "    COPY_EXISTING ~SONGLIST.2DA~ ~override/INNER.2DA~\n"
              "  END\n"
              "BEGIN ~Later~\n"
              "APPEND ~SONGLIST.2DA~ ~7 Seven seven.mus~ UNLESS ~Seven~\n"
              "COPY_EXISTING ~SONGLIST.2DA~ ~override/LATER.2DA~\n");
    dir.write("override/BTLIST.2DA", "2DA V1.0\n0\nA B\n0 x y\n");
    dir.write("override/SONGLIST.2DA", kSongs);

    MirelResult r = run_in(dir, {"--yes", "mod.tp2", "--log", "mod.debug"}, "\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "SUCCESSFULLY INSTALLED"), 2) << r.out;
    const std::string rows[] = {"2 Calm calm.mus\n", "3 Wild wild.mus\n", "4 Last last.mus\n",
                                "5 Five five.mus\n", "6 Six six.mus\n",   "7 Seven seven.mus\n"};
    auto first = [&](size_t n) {
        std::string table = kSongs;
        for (size_t i = 0; i < n; ++i) table += rows[i];
        return table;
    };
    EXPECT_EQ(dir.read("override/COPIED.2DA"), first(2));
    EXPECT_EQ(dir.read("override/PLAIN.2DA"), first(3));
    EXPECT_EQ(dir.read("override/SEEN.2DA"), first(4));
    EXPECT_EQ(dir.read("override/INNER.2DA"), first(5));
    EXPECT_EQ(dir.read("override/LATER.2DA"), first(6));
    EXPECT_EQ(dir.read("override/SONGLIST.2DA"), first(6));
    EXPECT_TRUE(leaves_no_temporary_files(dir));
    // A read of the held table is logged as a read of the written file.
    EXPECT_NE(dir.read("mod.debug")
                  .find("[./override/SONGLIST.2DA] loaded, " + std::to_string(first(1).size()) +
                        " bytes\r\n"),
              std::string::npos);
    // Backed up once, before the first change, and listed once.
    EXPECT_EQ(dir.read("mod/backup/0/SONGLIST.2DA"), kSongs);
    EXPECT_EQ(count_of(dir.read("mod/backup/0/UNINSTALL.0"), "SONGLIST.2DA"), 1);

    MirelResult u = run_in(dir, {"--uninstall", "mod.tp2"}, "\n");
    EXPECT_EQ(u.exit_code, 0) << u.out;
    EXPECT_EQ(dir.read("override/SONGLIST.2DA"), kSongs);
    for (const char* file : {"override/COPIED.2DA", "override/PLAIN.2DA", "override/SEEN.2DA",
                             "override/INNER.2DA", "override/LATER.2DA"})
        EXPECT_FALSE(dir.exists(file)) << file;
}

// The table of a failed component, held or not yet written, is rolled back, and the next
// component starts from the original.
TEST(HeldTablesCli, AFailedComponentLeavesTheTableAsItWas) {
    struct Case {
        const char* name;
        const char* failing;  // what fails after the APPENDs
        bool table_in_override;
    };
    const Case cases[] = {
        {"a later action", "COPY_EXISTING ~MISSING.ITM~ ~override~\n", true},
        {"a later action, the table archived", "COPY_EXISTING ~MISSING.ITM~ ~override~\n", false},
        // Written only at the component's end, which must then fail the component.
        {"the table's own write", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_songs_game(dir);
        if (c.table_in_override) dir.write("override/SONGLIST.2DA", kSongs);
        if (std::string(c.failing).empty())
            fs::create_directories(dir.path() + "/override/.mirel-SONGLIST.2DA/x");
        dir.write("mod.tp2", std::string("BACKUP ~mod/backup~ AUTHOR ~me~\n"
                                         "BEGIN ~Broken~\n"
                                         "APPEND ~SONGLIST.2DA~ ~2 Calm calm.mus~\n"
                                         "APPEND ~SONGLIST.2DA~ ~3 Wild wild.mus~\n") +
                                 c.failing +
                                 "BEGIN ~Next~\n"
                                 "COPY_EXISTING ~SONGLIST.2DA~ ~override/NEXT.2DA~\n");

        MirelResult r = run_in(dir, {"--yes", "mod.tp2"}, "\n");
        EXPECT_NE(r.out.find("\nERROR Installing [Broken], rolling back to previous state\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("SUCCESSFULLY INSTALLED [Broken]"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Next]"), std::string::npos) << r.out;
        EXPECT_EQ(dir.read("override/NEXT.2DA"), kSongs);
        if (c.table_in_override)
            EXPECT_EQ(dir.read("override/SONGLIST.2DA"), kSongs);
        else
            EXPECT_FALSE(dir.exists("override/SONGLIST.2DA"));
    }
}

}  // namespace
}  // namespace mirel::testing
