/*
 * Checks how the program behaves when it runs under a name starting with setup-. Part of the tests
 * start it through a link or with a chosen argument zero and look at the screen, the debug log and
 * the pause at the end. One calls run_setup_mode directly to inspect the driver state it fills.
 * The SelfUpdate tests place small files with set modification times beside the program's file and
 * check which of them a run overwrites.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/cli.h"
#include "cli/driver.h"
#include "base/output.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// The mod's name appears in upper case whatever the case of the program's name. The text has no
// newline at its end; the message that follows brings its own.
constexpr const char* kNoTp2 =
    "\n\n** ERROR ** [SETUP-MYMOD.TP2] not found.\nMake sure that you have unpacked the archive "
    "correctly and\nthat you are not trying to run this file from inside an archive.";

// Runs the program under the name setup-mymod, a link placed in the test directory.
MirelResult run_setup(const TempDir& dir, std::vector<std::string> args, std::string input = "") {
    fs::path link = fs::path(dir.path()) / "setup-mymod";
    // The link is made only if absent, since creating it a second time in the same directory would
    // throw.
    if (!fs::exists(link)) fs::create_symlink(MIREL_BINARY, link);
    MirelRun run;
    run.program = link.string();
    run.argv0 = "./setup-mymod";
    run.args = std::move(args);
    run.directory = dir.path();
    run.input = std::move(input);
    run.environment["TERM"] = "dumb";
    return run_mirel(run);
}

// Where chitin.key is looked for when no --game is given.
const std::string kCandidates =
    "\t.\n\t.\n\t.\n\t.\n\t.\n\t.\n\tC:\\Program Files\\Black Isle\\BGII - SoA\n";

TEST(SetupMode, WithoutTp2ReportsItAndPausesWithoutAskingForArguments) {
    TempDir dir;
    MirelResult r = run_setup(dir, {}, "\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("[./setup-mymod] Mirel version 133\n") + kNoTp2 +
                         "\nERROR: Unable to find CHITIN.KEY in:\n" + kCandidates +
                         "\nERROR: Unable to find CHITIN.KEY: run me in an Infinity Engine game "
                         "directory\n"
                         "\nPress ENTER to exit.\n");

    // The log's name comes from the program's name, without its directory and in upper case. The
    // header line and the file time keep ./setup-mymod as typed.
    std::string log = dir.read("SETUP-MYMOD.DEBUG");
    EXPECT_TRUE(log.starts_with(
        "Mirel v 133 Log\r\n\r\n ./setup-mymod\r\n[./setup-mymod] this file time = "))
        << log;
    EXPECT_NE(log.find("archive.\r\nERROR: Unable to find CHITIN.KEY in:"), std::string::npos);
    // The 35 blanks are the 25 that fill TOTAL up to 30 columns and the ten before the time.
    EXPECT_TRUE(
        log.ends_with("\r\n\t\tMirel Timings\r\nTOTAL" + std::string(35, ' ') + " 0.000 s\r\n"))
        << log;
}

TEST(SetupMode, PauseWaitsForEnter) {
    TempDir dir;
    fs::create_symlink(MIREL_BINARY, fs::path(dir.path()) / "setup-mymod");
    MirelRun run;
    run.program = dir.path() + "/setup-mymod";
    run.argv0 = "./setup-mymod";
    run.directory = dir.path();
    // The process is driven step by step here, because the test must see the prompt before it
    // sends any input.
    MirelProcess process(run);
    // Polls up to 1000 times and leaves as soon as the prompt is the last thing printed. Waiting
    // through ended_within lets the loop go on without a fixed long sleep.
    for (int i = 0; i < 1000 && !process.output_so_far().ends_with("\nPress ENTER to exit.\n"); ++i)
        process.ended_within(10);
    ASSERT_TRUE(process.output_so_far().ends_with("\nPress ENTER to exit.\n"));
    // The program must still be running with the prompt shown and no input sent. Only the newline
    // written next may end it.
    EXPECT_FALSE(process.ended_within(300));
    process.write_input("\n");
    EXPECT_TRUE(process.ended_within(10000));
    MirelResult r = process.finish();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.timed_out);
}

TEST(SetupMode, FindsTheModsTp2) {
    TempDir dir;
    // The file carries the mod's name without the setup- prefix, which is enough for it to be
    // found.
    dir.write("MYMOD.TP2", "BACKUP ~x~\n");
    MirelResult r = run_setup(dir, {"--nogame"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("** ERROR **"), std::string::npos) << r.out;
}

// Setup mode itself, run inside the test process on a stand-in program file.
TEST(SetupMode, QueuesItsOwnTp2FirstAndSetsTheTalkTables) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> args;
        std::vector<std::string> queued;
    };
    // If both names exist, the one with SETUP- wins. In the third case the file on disk is
    // mymod.tp2 but MYMOD.TP2 is queued: the list holds the name that was searched for, not the
    // spelling on disk.
    const Case cases[] = {
        {{"MYMOD.TP2"}, {}, {"MYMOD.TP2"}},
        {{"MYMOD.TP2", "SETUP-MYMOD.TP2"}, {}, {"SETUP-MYMOD.TP2"}},
        {{"mymod.tp2"}, {}, {"MYMOD.TP2"}},
        // A TP2 argument replaces the search for the mod's own file.
        {{"MYMOD.TP2"}, {"other.TP2"}, {}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued.empty() ? "none" : c.queued[0]);
        TempDir dir;
        dir.write("Setup-MyMod.exe", "program");
        for (const std::string& f : c.files) dir.write(f, "BACKUP ~x~\n");
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "Setup-MyMod.exe");
        // The state is shared by all cases in this process. Comparing the whole TP2 list therefore
        // also catches an entry left over from the case before.
        DriverState& s = driver_state();
        ::testing::internal::CaptureStdout();
        run_setup_mode(args, s);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.options.tp2_files, c.queued);
        // The error is expected only in the last case. With other.TP2 as an argument nothing is
        // queued either, but no search was made that could fail.
        EXPECT_EQ(out.find("** ERROR **") != std::string::npos, c.queued.empty() && c.args.empty());
        EXPECT_TRUE(s.pause_at_end);
        EXPECT_EQ(s.options.tlkout, "dialog.tlk");
        EXPECT_EQ(s.options.ftlkout, "dialogf.tlk");
        EXPECT_EQ(s.options.tlkin, "dialog.tlk");
        EXPECT_EQ(s.options.ftlkin, "dialogf.tlk");
        EXPECT_EQ(output_state().log_file_name, "SETUP-MYMOD.DEBUG");
    }
}

// The self-update runs against small stand-in files: argument zero names the running program's
// file, which is what the update copies.
class SelfUpdate : public ::testing::Test {
  protected:
    static constexpr double kOwnTime = 1700000000;

    // The time is set after the content is written, because writing the file would reset it.
    // Fractions of a second are cut off by the cast.
    void put(const std::string& name, const std::string& content, double mtime) {
        dir.write(name, content);
        fs::path p = fs::path(dir.path()) / name;
        fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(
                                   std::chrono::seconds(static_cast<long long>(mtime)))));
    }
    // Nanoseconds are included, so a copy that did not get exactly the program's time is noticed.
    // Whole seconds of this size fit a double exactly, which allows the comparison with ==.
    double mtime(const std::string& name) {
        struct stat st;
        ::stat((fs::path(dir.path()) / name).c_str(), &st);
        return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    }
    MirelResult run_as(const std::string& argv0) {
        MirelRun run;
        run.argv0 = argv0;
        run.args = {"--nogame"};
        run.directory = dir.path();
        run.environment["TERM"] = "xterm";
        return run_mirel(run);
    }

    TempDir dir;
};

TEST_F(SelfUpdate, ReplacesCopiesMoreThanAMinuteOlder) {
    put("setup-mymod.exe", "NEW BUILD", kOwnTime);
    // At 61 seconds older this copy is just past the limit. setup-same.exe below, at exactly 60,
    // must stay as it is.
    put("setup-old.exe", "old", kOwnTime - 61);
    // The name is matched without regard to case, and text may follow .exe.
    put("SETUP-UPPER.EXE.bak", "old", kOwnTime - 3600);
    put("setup-ro.exe", "old", kOwnTime - 61);
    // A read-only copy is still replaced, so the update has to get round the missing write
    // permission.
    fs::permissions(fs::path(dir.path()) / "setup-ro.exe", fs::perms::owner_read);
    put("setup-same.exe", "same", kOwnTime - 60);
    put("setup-newer.exe", "newer", kOwnTime + 100);
    // Old enough, but the name does not begin with setup-. The next file begins with it and lacks
    // .exe, so it is left alone too.
    put("x-setup.exe", "other", kOwnTime - 61);
    put("setup-plain", "no exe", kOwnTime - 61);

    MirelResult r = run_as("setup-mymod.exe");
    EXPECT_EQ(r.exit_code, 0);
    for (const char* name : {"setup-old.exe", "SETUP-UPPER.EXE.bak", "setup-ro.exe"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dir.read(name), "NEW BUILD");
        // The copy takes over the program's own time as well as its content. With a difference of
        // zero it is no longer a minute older, so later runs skip it.
        EXPECT_EQ(mtime(name), kOwnTime);
    }
    EXPECT_EQ(dir.read("setup-same.exe"), "same");
    EXPECT_EQ(dir.read("setup-newer.exe"), "newer");
    EXPECT_EQ(dir.read("x-setup.exe"), "other");
    EXPECT_EQ(dir.read("setup-plain"), "no exe");
    EXPECT_EQ(dir.read("setup-mymod.exe"), "NEW BUILD");
    EXPECT_NE(r.out.find("(Updated 3 other Setup files to this version of Mirel)\n"),
              std::string::npos)
        << r.out;

    std::string log = dir.read("SETUP-MYMOD.DEBUG");
    EXPECT_NE(log.find("[setup-mymod.exe] this file time = 1.7e+09\r\n"), std::string::npos);
    EXPECT_NE(log.find("[setup-mymod.exe] file time = 1.7e+09\r\n"), std::string::npos);
    EXPECT_NE(log.find("\tUpdated [setup-old.exe]\r\n"), std::string::npos);
    EXPECT_EQ(log.find("\tUpdated [setup-same.exe]"), std::string::npos);

    // Now all copies count as one build: a second run updates nothing.
    MirelResult again = run_as("setup-old.exe");
    EXPECT_EQ(again.out.find("(Updated"), std::string::npos) << again.out;
}

TEST_F(SelfUpdate, AloneInItsDirectoryPrintsNoSummary) {
    put("setup-mymod.exe", "NEW BUILD", kOwnTime);
    MirelResult r = run_as("setup-mymod.exe");
    EXPECT_EQ(r.out.find("(Updated"), std::string::npos);
    std::string log = dir.read("SETUP-MYMOD.DEBUG");
    // The text occurs once within "this file time = " and once in the line for the program's own
    // file, which is looked at like any other copy but not updated.
    EXPECT_EQ(count_of(log, "file time = "), 2);
}

TEST_F(SelfUpdate, ProgramFoundThroughTheSearchPathIsItsOwnExecutable) {
    MirelRun run;
    // No file of this name exists in the directory and the name has no slash, so the file time in
    // the log has to come from the running executable.
    run.argv0 = "setup-elsewhere";
    run.directory = dir.path();
    run.environment["TERM"] = "xterm";
    MirelResult r = run_mirel(run);
    // Setup mode worked, so the program did not ask for arguments.
    EXPECT_EQ(r.out.find("Enter arguments"), std::string::npos) << r.out;
    EXPECT_TRUE(dir.read("SETUP-ELSEWHERE.DEBUG").find("[setup-elsewhere] this file time = ") !=
                std::string::npos);
}

TEST_F(SelfUpdate, CopyThatCannotBeRewrittenOnlyWarns) {
    put("setup-mymod.exe", "NEW BUILD", kOwnTime);
    put("setup-a.exe", "old", kOwnTime - 100);
    // A directory with a fitting name and age is chosen for the update but cannot be replaced by a
    // file.
    fs::create_directory(fs::path(dir.path()) / "setup-dir.exe");
    fs::last_write_time(fs::path(dir.path()) / "setup-dir.exe",
                        fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(
                            std::chrono::seconds(static_cast<long long>(kOwnTime - 100)))));
    MirelResult r = run_as("setup-mymod.exe");
    EXPECT_NE(r.out.find("WARNING: could not update [setup-dir.exe]: "), std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read("setup-a.exe"), "NEW BUILD");
    // The count covers successful updates only: setup-a.exe is counted, setup-dir.exe is not.
    EXPECT_NE(r.out.find("(Updated 1 other Setup files to this version of Mirel)\n"),
              std::string::npos);
}

}  // namespace
}  // namespace mirel::testing
