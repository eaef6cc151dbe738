/*
 * Runs the program as a separate process in a temporary directory and compares its whole output,
 * exit code and written files for runs that mix options, scripts and TP2 names. Most expectations
 * are exact strings, so an extra message, a missing newline or a changed order of steps fails
 * them. Failures of single steps still end with exit code 0, which makes the text the only sign of
 * them. The last test calls the completion messages and the exit commands inside the test process,
 * where their queues are shared state that can be inspected between queueing and running.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli.h"
#include "cli/driver.h"
#include "base/exit_commands.h"
#include "installer/run/completion.h"

namespace mirel::testing {
namespace {

constexpr const char* kVersionLine = "[mirel] Mirel version 133\n";
// "%-30s" and ten blanks before the time.
const std::string kTimings =
    "\r\n\t\tMirel Timings\r\nTOTAL" + std::string(25 + 10, ' ') + " 0.000 s\r\n";

TEST(RunEnd, LogHasHeaderAndTimingReport) {
    TempDir dir;
    MirelResult r = run_in(dir, {"--nogame", "--log", "my.log"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kVersionLine);
    // The log is compared in full: version header, the command line as given, then the timings. It
    // uses CRLF line ends, while the same run prints plain LF on the screen.
    EXPECT_EQ(dir.read("my.log"),
              std::string("Mirel v 133 Log\r\n\r\n mirel --nogame --log my.log\r\n") + kTimings);
    MirelResult autolog = run_in(dir, {"--autolog", "--nogame"});
    EXPECT_EQ(autolog.exit_code, 0);
    EXPECT_TRUE(dir.read("MSETUP.DEBUG")
                    .starts_with("Mirel v 133 Log\r\n\r\n mirel --autolog --nogame\r\n"));
}

TEST(RunEnd, LogThatCannotBeOpenedOnlyWarns) {
    TempDir dir;
    MirelResult r = run_in(dir, {"--log", "no/such/dir/x.log", "--nogame"});
    EXPECT_EQ(r.exit_code, 0);
    // The warning ends without a newline. The comparison is exact, so adding one to the message
    // breaks this test.
    EXPECT_EQ(r.out, std::string(kVersionLine) +
                         "WARNING: unable to open log file [no/such/dir/x.log]: No such file or "
                         "directory");
}

TEST(Steps, OptionsWithoutTheirPartnerDoNothingOrWarn) {
    TempDir dir;
    MirelResult r = run_in(dir, {"--nogame", "--cmp-from", "a", "--forceify", "f.d", "--biff-type",
                                 "ITM", "missing.tra", "missing.tp2"});
    EXPECT_EQ(r.exit_code, 0);
    // Of the options given here only --biff-type without --biff-str is answered with a warning.
    // --cmp-from, --forceify and missing.tra leave no trace in the output.
    EXPECT_EQ(r.out, std::string(kVersionLine) +
                         "WARNING: Please specify both --biff-type EXT and --biff-str STRING\n"
                         "WARNING: parsing log [Mirel.log]: No such file or directory\n"
                         "\nPress ENTER to exit.\n");
}

TEST(Steps, ScriptDecompilingFailuresDoNotEndTheRun) {
    TempDir dir;
    MirelResult r = run_in(dir, {"--nogame", "a.bcs", "b.BS"});
    EXPECT_EQ(r.exit_code, 0);
    // The message shows the name as typed but the extension in upper case, so a.bcs is reported as
    // a.BCS.
    auto missing = [](const std::string& name, const std::string& ext) {
        return "\nERROR locating resource:\nResource [" + name + "." + ext +
               "] not found in KEY file:\n\t[ -- NO GAME -- /chitin.key]\n"
               "ERROR: problem handling [" +
               name + "]: resource [" + name + "." + ext + "] not found\n";
    };
    // The error for b.BS after the one for a.bcs shows that the first failure did not stop the
    // run.
    EXPECT_EQ(r.out, std::string(kVersionLine) + missing("a", "BCS") + missing("b", "BS"));
}

TEST(Steps, TlkoutMustBeAWritableRegularFile) {
    TempDir dir;
    dir.write("ok.tlk", "TLK V1  ");
    // A directory passes the first check, for being writeable, and fails the second, for being a
    // regular file. That lets the last run below reach both messages.
    std::filesystem::create_directory(std::filesystem::path(dir.path()) / "folder.tlk");

    MirelResult ok = run_in(dir, {"--nogame", "--tlkout", "ok.tlk"});
    EXPECT_EQ(ok.out, std::string(kVersionLine) +
                          "[ok.tlk] claims to be writeable.\n"
                          "[ok.tlk] claims to be a regular file.\n");

    // A file without write permission counts as read-only, whoever runs the program.
    dir.write("locked.tlk", "TLK V1  ");
    // permissions() replaces the whole set of bits by default, so only the owner's read bit is
    // left.
    std::filesystem::permissions(std::filesystem::path(dir.path()) / "locked.tlk",
                                 std::filesystem::perms::owner_read);
    MirelResult locked = run_in(dir, {"--nogame", "--strapp", "x", "--tlkout", "locked.tlk"});
    EXPECT_EQ(locked.exit_code, 0);
    EXPECT_TRUE(locked.out.starts_with(std::string(kVersionLine) +
                                       "\nERROR: The file [locked.tlk] cannot be written to.\n"))
        << locked.out;
    // Unchanged content shows that --strapp did not reach the file after the failed check.
    EXPECT_EQ(dir.read("locked.tlk"), "TLK V1  ");

    MirelResult missing = run_in(dir, {"--nogame", "--tlkout", "new.tlk"});
    // A name with no file behind it passes without either claim or an error.
    EXPECT_EQ(missing.out, kVersionLine);

    // The check comes before any installer step: the TP2 file is never reached.
    dir.write("mod.tp2", "BACKUP ~mod/backup~");
    MirelResult bad = run_in(dir, {"--nogame", "--tlkout", "folder.tlk", "mod.tp2"});
    EXPECT_EQ(bad.exit_code, 0);
    EXPECT_EQ(bad.out,
              std::string(kVersionLine) + "[folder.tlk] claims to be writeable.\n" +
                  "\nERROR: The file [folder.tlk] cannot be written to.\nPerhaps it is in use by "
                  "another process (close ShadowKeeper, all Infinity\nEngine games and editors, "
                  "etc.). It may also be naturally read-only: use\nWindows Explorer and "
                  "right-click on the file to pull up its properties.\nMake sure that the "
                  "\"read-only\" box is NOT checked. Please fix this\nproblem and try again.\n" +
                  "\nERROR: folder.tlk is a not a regular file\n");
}

TEST(Steps, TextOutputOptionsOpenTheirFileAtOnce) {
    TempDir dir;
    dir.write("old.txt", "kept\n");
    MirelResult r = run_in(dir, {"--textout", "new.txt", "--textapp", "old.txt", "--nogame"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(dir.exists("new.txt"));
    // new.txt is created empty although nothing was sent to it, and --textapp must not truncate
    // the file it opens.
    EXPECT_EQ(dir.read("new.txt"), "");
    EXPECT_EQ(dir.read("old.txt"), "kept\n");
}

// The lists the installer fills, run here inside the test process.
TEST(RunEnd, CompletionMessagesNewestFirstAndExitCommandsInListOrder) {
    // The commands below use relative paths and their files are read back through dir, so the test
    // relies on dir being the current directory of the test process.
    TempDir dir;
    installer::queue_completion_message("\nSUCCESSFULLY INSTALLED [A]\n");
    installer::queue_completion_message("\nSUCCESSFULLY INSTALLED [B]\n");
    ::testing::internal::CaptureStdout();
    // Only step 38 is run, and only if it reports itself present. If the steps are renumbered,
    // nothing is printed here and the comparison below fails.
    for (const Step& step : run_steps())
        if (step.number == 38 && step.present(driver_state())) step.run(driver_state());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\nSUCCESSFULLY INSTALLED [B]\n\nSUCCESSFULLY INSTALLED [A]\n");

    queue_exit_command("printf one >> order.txt");
    queue_exit_command("mkdir sub && printf x > sub/f.txt");
    queue_exit_command("printf one >> order.txt");
    queue_exit_command("view readme.txt");
    // New commands go to the front and a repeated one is dropped. After the first two the list is
    // mkdir, printf one; the third changes nothing, where moving it would have put printf one
    // first; the fourth lands in front with view turned into xdg-open.
    EXPECT_EQ(exit_command_state().commands,
              (std::vector<std::string>{"xdg-open readme.txt", "mkdir sub && printf x > sub/f.txt",
                                        "printf one >> order.txt"}));
    // Takes out the xdg-open entry, so that running the list does not open a viewer on the test
    // machine.
    exit_command_state().commands.erase(exit_command_state().commands.begin());
    ::testing::internal::CaptureStdout();
    run_exit_commands();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Executing: [mkdir sub && printf x > sub/f.txt]\n"
              "Executing: [printf one >> order.txt]\n");
    EXPECT_EQ(dir.read("sub/f.txt"), "x");
    // A single "one" confirms that the command queued twice ran once. A second run would have
    // appended to the file and left "oneone".
    EXPECT_EQ(dir.read("order.txt"), "one");
}

}  // namespace
}  // namespace mirel::testing
