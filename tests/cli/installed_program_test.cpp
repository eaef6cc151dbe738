// The program installed once on the system and reached from game folders through links named
// setup-<mod>: a link must work as a copy of that name would, and the self-update of setup
// copies must never write through a link into the installed program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// A game with a 3-string talk table and a mod whose one component copies a file to override
// and adds a string.
void write_game_with_mod(const TempDir& dir, const std::string& folder) {
    const std::string g = folder + "/";
    write_game(dir, {});
    fs::create_directories(dir.path() + "/" + folder);
    fs::rename(dir.path() + "/chitin.key", dir.path() + "/" + g + "chitin.key");
    dir.write(g + "dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    dir.write(g + "mymod/note.txt", "a note");
    dir.write(g + "MYMOD.TP2",
              "BACKUP ~mymod/backup~ AUTHOR ~me@example.com~\n"
              "BEGIN ~Note~ COPY ~mymod/note.txt~ ~override~\n"
              "  REPLACE_TEXTUALLY ~a~ ~another~\n"
              "STRING_SET 0 ~Hello there~\n");
    fs::create_directories(dir.path() + "/" + g + "mymod/backup");
    fs::create_directories(dir.path() + "/" + g + "override");
}

MirelResult run_setup_program(const std::string& folder, const std::string& input) {
    MirelRun run;
    run.program = folder + "/setup-mymod";
    run.argv0 = "./setup-mymod";
    run.directory = folder;
    run.input = input;
    run.environment["TERM"] = "xterm";
    return run_mirel(run);
}

TEST(InstalledProgram, SetupLinkInstallsAndUninstallsAsACopyOfThatName) {
    TempDir dir;
    // The installed program, and a link to it in one game folder and a copy in another; both
    // files get the same time so that the two logs can be compared whole.
    const std::string installed = dir.path() + "/usr/bin/mirel";
    fs::create_directories(dir.path() + "/usr/bin");
    fs::copy_file(MIREL_BINARY, installed);
    write_game_with_mod(dir, "linked");
    write_game_with_mod(dir, "copied");
    fs::create_symlink(installed, dir.path() + "/linked/setup-mymod");
    fs::copy_file(installed, dir.path() + "/copied/setup-mymod");
    fs::last_write_time(dir.path() + "/copied/setup-mymod", fs::last_write_time(installed));

    const std::vector<std::string> produced = {"override/note.txt", "Mirel.log", "dialog.tlk",
                                               "mymod/backup/0/UNINSTALL.0"};
    MirelResult linked = run_setup_program(dir.path() + "/linked", "y\n\n");
    MirelResult copied = run_setup_program(dir.path() + "/copied", "y\n\n");
    EXPECT_EQ(linked.exit_code, 0);
    EXPECT_NE(linked.out.find("\nSUCCESSFULLY INSTALLED [Note]\n"), std::string::npos)
        << linked.out;
    EXPECT_EQ(linked.out, copied.out);
    EXPECT_EQ(linked.err, copied.err);
    for (const std::string& file : produced) {
        SCOPED_TRACE(file);
        EXPECT_EQ(dir.read("linked/" + file), dir.read("copied/" + file));
    }
    // The logs differ only in the measured times at their end.
    auto untimed = [&](const std::string& folder) {
        std::string log = dir.read(folder + "/SETUP-MYMOD.DEBUG");
        return log.substr(0, log.find("\t\tMirel Timings"));
    };
    EXPECT_EQ(untimed("linked"), untimed("copied"));
    EXPECT_EQ(dir.read("linked/override/note.txt"), "another note");
    EXPECT_NE(dir.read("linked/dialog.tlk").find("Hello there"), std::string::npos);

    MirelResult removed = run_setup_program(dir.path() + "/linked", "u\n\n");
    EXPECT_NE(removed.out.find("\n\nSUCCESSFULLY REMOVED [Note]\n\n"), std::string::npos)
        << removed.out;
    EXPECT_FALSE(dir.exists("linked/override/note.txt"));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/linked/setup-mymod"));
}

// Stand-in files play the programs: argument zero names the running one.
TEST(InstalledProgram, SelfUpdateReplacesCopiesButNeverLinksOrProgramsForAnotherSystem) {
    TempDir dir;
    using std::chrono::seconds;
    auto set_time = [&](const std::string& name, long long t) {
        fs::last_write_time(dir.path() + "/" + name, fs::file_time_type::clock::from_sys(
                                                         std::chrono::sys_seconds(seconds(t))));
    };
    auto mtime = [&](const std::string& name) {
        struct stat st;
        ::stat((dir.path() + "/" + name).c_str(), &st);
        return static_cast<long long>(st.st_mtim.tv_sec);
    };
    constexpr long long kNow = 1700000000;
    dir.write("usr/bin/mirel",
              "\x7f"
              "ELF INSTALLED BUILD");
    set_time("usr/bin/mirel", kNow);
    dir.write("opt/old/mirel", "OLD INSTALLED BUILD");
    set_time("opt/old/mirel", kNow - 3600);
    dir.write("setup-old.exe",
              "\x7f"
              "ELF old copy");
    set_time("setup-old.exe", kNow - 3600);
    // A mod's copy for Windows, which a program for Linux must not replace.
    dir.write("setup-win.exe", "MZ old copy for Windows");
    set_time("setup-win.exe", kNow - 3600);
    // The running program is a link to the installed one; another link leads to an older one.
    fs::create_symlink(dir.path() + "/usr/bin/mirel", dir.path() + "/setup-mymod.exe");
    fs::create_symlink(dir.path() + "/opt/old/mirel", dir.path() + "/setup-other.exe");

    MirelRun run;
    run.argv0 = "setup-mymod.exe";
    run.args = {"--nogame"};
    run.directory = dir.path();
    run.environment["TERM"] = "xterm";
    MirelResult r = run_mirel(run);
    EXPECT_EQ(r.exit_code, 0);

    // The copy gets the running program's bytes and time ...
    EXPECT_EQ(dir.read("setup-old.exe"),
              "\x7f"
              "ELF INSTALLED BUILD");
    EXPECT_EQ(mtime("setup-old.exe"), kNow);
    EXPECT_FALSE(fs::is_symlink(dir.path() + "/setup-old.exe"));
    EXPECT_NE(r.out.find("(Updated 1 other Setup files to this version of Mirel)\n"),
              std::string::npos)
        << r.out;
    // ... while both installed programs and both links stay as they were.
    EXPECT_EQ(dir.read("opt/old/mirel"), "OLD INSTALLED BUILD");
    EXPECT_EQ(mtime("opt/old/mirel"), kNow - 3600);
    EXPECT_EQ(dir.read("usr/bin/mirel"),
              "\x7f"
              "ELF INSTALLED BUILD");
    EXPECT_EQ(dir.read("setup-win.exe"), "MZ old copy for Windows");
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/setup-other.exe"));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/setup-mymod.exe"));
    std::string log = dir.read("SETUP-MYMOD.DEBUG");
    EXPECT_NE(log.find("\tLeft [setup-other.exe] alone: a symbolic link\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\tLeft [setup-win.exe] alone: a program for another system\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace mirel::testing
