// COPY, COPY_EXISTING, COPY_EXISTING_REGEXP, COPY_RANDOM and RANDOM_SEED on a small game.

#include "installer/actions/copy_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "installer/language/tp2_variables.h"
#include "resources/game_context.h"
#include "support/game_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"
#include "installer/tp2_test_support.h"

namespace mirel::installer {
namespace {

using mirel::testing::GameArchive;
using mirel::testing::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Builds a small game in a temporary folder for each test and runs the COPY family on it through
// run_copy_action. Sources come from the archive A.BIF, from loose files in override and from
// plain files under mod. The tests then check the files written, the screen text and the log. run
// is for actions that should succeed, failure_of for those that should not, and both capture the
// screen. log closes the log file, so a test that wants later lines must call open_log again.
class CopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tests rely on the order and the letter case of these entries: pattern copies go through
        // them backwards and keep the spelling of the index. The last name holds a parent folder
        // on purpose, for the test of refused names.
        mirel::testing::write_game(dir_, {GameArchive{"data\\A.BIF",
                                                      {{"SW1H01", "ITM", "one"},
                                                       {"sw1h02", "ITM", "two"},
                                                       {"OTHER", "ITM", "other"},
                                                       {"SW1H03", "SPL", "spell"},
                                                       {"..\\EVIL", "ITM", "evil"}}}});
        dir_.write("dialog.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(2)));
        dir_.write("override/loose.itm", "loose");
        dir_.write("mod/a.itm", "AAAA");
        dir_.write("mod/dir/x.txt", "x");
        dir_.write("mod/dir/y.txt", "y");
        dir_.write("mod/dir/sub/z.txt", "z");
        resources::game_settings().candidate_dirs = {"."};
        // What load_game prints is captured and dropped, so that it does not mix with the output
        // under test.
        CaptureStdout();
        game_ = resources::load_game();
        GetCapturedStdout();
        open_log("t.log");
    }

    // Runs the copy actions of text; returns what they printed.
    std::string run(const std::string& text) {
        // Parsing comes before the capture starts, so a parse error cannot leave a capture open.
        std::vector<Tp2Action> actions = tp2_test::parse_actions(text);
        CaptureStdout();
        try {
            for (const Tp2Action& action : actions) EXPECT_TRUE(run_copy_action(game_, action));
        } catch (...) {
            // The capture must end before the exception leaves; GoogleTest allows one stdout
            // capture at a time, and the next CaptureStdout would abort.
            GetCapturedStdout();
            throw;
        }
        return GetCapturedStdout();
    }

    // The failure of running text, and what was printed.
    std::pair<std::string, std::string> failure_of(const std::string& text) {
        std::vector<Tp2Action> actions = tp2_test::parse_actions(text);
        // This text comes back when nothing was thrown, so a test can tell a missing failure from
        // a message.
        std::string failure = "no failure";
        CaptureStdout();
        try {
            // The first action that throws ends the loop, and the later ones are not run. Whether
            // an action was taken at all is not checked here, unlike in run.
            for (const Tp2Action& action : actions) run_copy_action(game_, action);
        } catch (const Failure& f) {
            failure = f.what();
        }
        return {failure, GetCapturedStdout()};
    }

    // The log so far, with LF line ends; closes it.
    std::string log() {
        close_log();
        std::string text = dir_.read("t.log");
        std::string out;
        for (char c : text)
            if (c != '\r') out += c;
        return out;
    }

    // Declared before game_ and so destroyed after it: the folder is still there while the game
    // context goes away.
    TempDir dir_;
    resources::GameContext game_;
};

TEST_F(CopyTest, WritesEachSourceToItsTarget) {
    struct Case {
        const char* text;
        std::map<std::string, std::string> written;
    };
    const Case cases[] = {
        {"COPY ~mod/a.itm~ ~override~", {{"override/a.itm", "AAAA"}}},
        {"COPY ~mod/a.itm~ ~override/b.itm~", {{"override/b.itm", "AAAA"}}},
        {"COPY ~mod/dir~ ~override~", {{"override/x.txt", "x"}, {"override/y.txt", "y"}}},
        {"COPY ~mod/a.itm~ ~override/c.itm~ ~mod/dir/x.txt~ ~override/d.txt~",
         {{"override/c.itm", "AAAA"}, {"override/d.txt", "x"}}},
        {"COPY_EXISTING ~sw1h01.itm~ ~override~", {{"override/sw1h01.itm", "one"}}},
        {"COPY_EXISTING ~loose.itm~ ~mod/dir/sub~", {{"mod/dir/sub/loose.itm", "loose"}}},
        // Destinations get variables (SOURCE_DIRECTORY among them), not constants.
        {"COPY ~mod/a.itm~ ~override/%SOURCE_DIRECTORY%-%v%.DESC~",
         {{"override/mod-7.DESC", "AAAA"}}},
        {"COPY_EXISTING ~OTHER.ITM~ ~override/%SOURCE_DIRECTORY%.itm~",
         {{"override/..itm", "other"}}},
    };
    // With v as 7, mod/a.itm goes to override/mod-7.DESC, since its SOURCE_DIRECTORY is mod. For a
    // game resource SOURCE_DIRECTORY is a single dot, which gives the odd file name "..itm" in the
    // last row.
    tp2_set_var("v", "7");
    // The rows share one game folder, so each writes names that no other row writes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        run(c.text);
        for (const auto& [file, content] : c.written) {
            EXPECT_TRUE(dir_.exists(file)) << file;
            EXPECT_EQ(dir_.read(file), content) << file;
        }
    }
    // A folder is copied without its subfolders.
    EXPECT_FALSE(dir_.exists("override/sub"));
    // Nor may the content of the subfolder end up directly in the target.
    EXPECT_FALSE(dir_.exists("override/z.txt"));
    EXPECT_NE(log().find("Copied [mod/a.itm] to [override/a.itm]\n"), std::string::npos);
}

TEST_F(CopyTest, RegexpCopiesEveryIndexedMatchInReverseIndexOrder) {
    // The count is of source and target pairs: one pattern is 1, though three resources match it.
    EXPECT_EQ(run("COPY_EXISTING_REGEXP ~^SW1H~ ~override~"), "Copying 1 file(s) ...\n");
    EXPECT_EQ(dir_.read("override/SW1H01.ITM"), "one");
    EXPECT_EQ(dir_.read("override/sw1h02.ITM"), "two");
    EXPECT_EQ(dir_.read("override/SW1H03.SPL"), "spell");
    EXPECT_FALSE(dir_.exists("override/OTHER.ITM"));

    // A pattern that matches no indexed name is itself the resource name.
    run("COPY_EXISTING_REGEXP ~loose.itm~ ~mod~");
    EXPECT_EQ(dir_.read("mod/loose.itm"), "loose");
    std::string text = log();
    size_t third = text.find("Copied [SW1H03.SPL] to [override/SW1H03.SPL]\n");
    size_t second = text.find("Copied [sw1h02.ITM] to [override/sw1h02.ITM]\n");
    size_t first = text.find("Copied [SW1H01.ITM] to [override/SW1H01.ITM]\n");
    // Checking first alone is enough. npos is the largest size_t, so if second or third were
    // missing, one of the two comparisons below would fail.
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_LT(third, second);
    EXPECT_LT(second, first);
    EXPECT_NE(text.find("Copied [loose.itm] to [mod/loose.itm]\n"), std::string::npos);
}

TEST_F(CopyTest, RegexpGlobAddsTheFilesOfOverrideTakingEachNameOnce) {
    // One name that is also in the index, one that is in override alone, and one in a subfolder,
    // which must not be found.
    dir_.write("override/sw1h01.itm", "patched one");
    dir_.write("override/sw1h99.itm", "ninety-nine");
    dir_.write("override/sub/sw1h98.itm", "in a folder");
    // The targets lie outside override because copies written there would be found by the second
    // pattern. Two folders keep the results of the two runs apart.
    std::filesystem::create_directories(dir_.path() + "/mod/plain");
    std::filesystem::create_directories(dir_.path() + "/mod/out");
    run("COPY_EXISTING_REGEXP ~^SW1H.*\\.ITM$~ ~mod/plain~");
    // Without GLOB the index alone is searched, and sw1h99 is not in it.
    EXPECT_FALSE(dir_.exists("mod/plain/sw1h99.itm"));

    run("COPY_EXISTING_REGEXP GLOB ~^SW1H.*\\.ITM$~ ~mod/out~");
    // The index's name, with override's bytes, as for any copy of a game resource.
    EXPECT_EQ(dir_.read("mod/out/SW1H01.ITM"), "patched one");
    EXPECT_EQ(dir_.read("mod/out/sw1h02.ITM"), "two");
    EXPECT_EQ(dir_.read("mod/out/sw1h99.itm"), "ninety-nine");
    EXPECT_FALSE(dir_.exists("mod/out/sw1h98.itm"));
    EXPECT_FALSE(dir_.exists("mod/out/loose.itm"));
    std::string text = log();
    const size_t first = text.find("Copied [SW1H01.ITM] to [mod/out/SW1H01.ITM]");
    ASSERT_NE(first, std::string::npos) << text;
    // Searching again past the first hit shows that the resource was copied once. The next check
    // rules out a second copy under the lower-case name from override.
    EXPECT_EQ(text.find("Copied [SW1H01.ITM] to [mod/out/SW1H01.ITM]", first + 1), std::string::npos);
    EXPECT_EQ(text.find("to [mod/out/sw1h01.itm]"), std::string::npos) << text;
}

TEST_F(CopyTest, RegexpRefusesIndexNamesLeavingTheFolder) {
    // The pattern matches the index entry ..\EVIL. Joined to override, that name would land one
    // folder up, which is why EVIL.ITM is looked for at the top of the game folder.
    EXPECT_NE(failure_of("COPY_EXISTING_REGEXP ~\\.\\.~ ~override~").first.find("chitin.key"),
              std::string::npos);
    EXPECT_FALSE(dir_.exists("EVIL.ITM"));
}

TEST_F(CopyTest, GlobCopiesTheLastFoundFirst) {
    dir_.write("mod/g1.itm", "1");
    dir_.write("mod/G2.ITM", "2");
    run("COPY GLOB ~mod/g*.itm~ ~override~");
    EXPECT_EQ(dir_.read("override/g1.itm"), "1");
    EXPECT_EQ(dir_.read("override/G2.ITM"), "2");
    std::string text = log();
    // The pattern expands in ascending byte order, "G2" before "g1".
    size_t expanded = text.find(
        "Calling Arch.glob: mod/g*.itm\nCallback from Arch.glob: mod/G2.ITM\n"
        "Callback from Arch.glob: mod/g1.itm\nArch.glob returned.\n");
    size_t g1 = text.find("Copied [mod/g1.itm] to [override/g1.itm]\n");
    size_t g2 = text.find("Copied [mod/G2.ITM] to [override/G2.ITM]\n");
    ASSERT_NE(expanded, std::string::npos) << text;
    // The whole pattern is expanded before the first file is copied, and the copies then run from
    // the last name to the first: g1, then G2.
    EXPECT_LT(expanded, g1);
    EXPECT_LT(g1, g2);
}

TEST_F(CopyTest, ConditionsSeeTheFileAsLoaded) {
    struct Case {
        const char* content;
        const char* rest;  // patches and conditions
        const char* veto;  // the logged reason, "" when the file is copied
    };
    // The texts are compared as they are: a.b is not found in axb, and ELL is not found in hello.
    // Size and text are judged on the loaded file, so hello still counts as 5 bytes after
    // INSERT_BYTES adds 10. IF_EVAL uses variables set by the patches: byte 0 reads 105 once
    // written, but 104, the letter h, when it is not. In the last row two conditions fail and the
    // earlier one gives the logged reason.
    const Case cases[] = {
        {"hello", "IF ~hello~", ""},
        {"hello", "IF ~HELLO~", "it does NOT contain [HELLO]"},
        {"axb", "IF ~a.b~", "it does NOT contain [a.b]"},
        {"a.b", "IF ~a.b~", ""},
        {"hello", "UNLESS ~ELL~", ""},
        {"hello", "UNLESS ~ell~", "it DOES contain [ell]"},
        // Variables stand in the texts.
        {"hello", "UNLESS ~%part%~", "it DOES contain [ell]"},
        {"hello", "IF ~h%part%o~", ""},
        {"hello", "INSERT_BYTES 0 10 IF_SIZE_IS 5", ""},
        {"hello", "IF_SIZE_IS 6", "size is 5, NOT 6"},
        // Patches run in order, and IF_EVAL sees what they read.
        {"hello", "WRITE_BYTE 0 105 READ_BYTE 0 c IF_EVAL ~%c%~ = 105", ""},
        {"hello", "READ_BYTE 0 c IF_EVAL ~%c%~ = 105", "condition evaluates to 0"},
        {"hello", "IF ~h~ IF_SIZE_IS 1 UNLESS ~h~", "size is 5, NOT 1"},
    };
    tp2_set_var("part", "ell");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        dir_.write("mod/c.txt", c.content);
        // A copy left by the last case would make a vetoed one look copied. The file is removed
        // behind the platform layer's back, so its directory cache has to be reset too.
        std::filesystem::remove(dir_.path() + "/override/c.txt");
        platform::reset_directory_cache();
        // log() closed the file at the end of the previous case.
        open_log("t.log");
        run(std::string("COPY ~mod/c.txt~ ~override/c.txt~ ") + c.rest);
        std::string text = log();
        // The file must exist exactly when no veto is expected.
        EXPECT_EQ(dir_.exists("override/c.txt"), *c.veto == '\0');
        if (*c.veto) {
            EXPECT_NE(
                text.find(std::string("Not copying [mod/c.txt] to [override/c.txt] because ") +
                          c.veto + "\n"),
                std::string::npos)
                << text;
        }
    }
    // A vetoed pair is no failure: the next pair is copied.
    dir_.write("mod/c.txt", "c");
    // The condition is judged for each pair on its own: "c" lacks AAAA, while a.itm consists of
    // it.
    run("COPY ~mod/c.txt~ ~override/e.txt~ ~mod/a.itm~ ~override/f.itm~ IF ~AAAA~");
    EXPECT_FALSE(dir_.exists("override/e.txt"));
    EXPECT_TRUE(dir_.exists("override/f.itm"));
}

TEST_F(CopyTest, BacksUpThroughTheUninstallListUnlessPlusIsWritten) {
    dir_.write("override/a.itm", "old");
    std::filesystem::create_directory(dir_.path() + "/bk");
    // Number 0 gives bk/0 for the saved files and UNINSTALL.0 for their list.
    set_backup_dir("bk", 0);
    run("COPY ~mod/a.itm~ ~override~ COPY + ~mod/dir/x.txt~ ~override~");
    clear_backup_dir();
    EXPECT_EQ(dir_.read("override/a.itm"), "AAAA");
    EXPECT_EQ(dir_.read("override/x.txt"), "x");
    // The exact list shows that the COPY + target, override/x.txt, was not recorded. The saved
    // a.itm holds the bytes from before the copy.
    EXPECT_EQ(dir_.read("bk/0/UNINSTALL.0"), "override/a.itm\n");
    EXPECT_EQ(dir_.read("bk/0/a.itm"), "old");
    std::string text = log();
    EXPECT_NE(text.find("Copied [mod/a.itm] to [override/a.itm]\n"), std::string::npos);
    EXPECT_NE(text.find("Copied [mod/dir/x.txt] to [override/x.txt] (NO BACKUP MADE!)\n"),
              std::string::npos);
}

TEST_F(CopyTest, FailuresAreReportedAndPassedOn) {
    // The first pair stays written; the failing one writes nothing.
    auto [failure, out] = failure_of(
        "COPY ~mod/a.itm~ ~override/ok.itm~ ~mod/dir/x.txt~ ~override/bad.txt~ WRITE_LONG 0 1");
    // WRITE_LONG needs 4 bytes. The first pair has them in "AAAA", the second has the single byte
    // of x.txt.
    EXPECT_EQ(failure, "WRITE_LONG at offset 0 is outside the buffer of 1 bytes");
    EXPECT_EQ(out,
              "Copying 2 file(s) ...\nERROR: [mod/dir/x.txt] -> [override/bad.txt] Patching "
              "Failed (COPY) (" +
                  failure + ")\n");
    // The long is stored low byte first. The length 4 is given because a string built from the
    // literal alone would end at its first zero byte.
    EXPECT_EQ(dir_.read("override/ok.itm"), std::string("\x01\x00\x00\x00", 4));
    EXPECT_FALSE(dir_.exists("override/bad.txt"));

    std::tie(failure, out) = failure_of("COPY ~mod/dir/x.txt~ ~override~ READ_SHORT 0 s");
    // The message names the target as the action wrote it, the folder override, and not the file
    // that would have been made in it.
    EXPECT_EQ(out,
              "Copying 1 file(s) ...\nERROR: [mod/dir/x.txt] -> [override] Patching Failed "
              "(COPY) (READ_SHORT at offset 0 is outside the buffer of 1 bytes)\n");

    // COPY does not create missing folders, so the target cannot be opened.
    std::tie(failure, out) = failure_of("COPY ~mod/a.itm~ ~nodir/sub/a.itm~");
    EXPECT_NE(out.find("ERROR: COPY ~mod/a.itm~ ~nodir/sub/a.itm~ FAILED: cannot open target\n"),
              std::string::npos);
    EXPECT_NE(failure, "no failure");

    EXPECT_NE(failure_of("COPY ~mod/missing.itm~ ~override~").first, "no failure");
    EXPECT_EQ(failure_of("COPY_EXISTING ~NOPE.ITM~ ~override~").first,
              "resource [NOPE.ITM] not found");
}

TEST_F(CopyTest, CopyRandomPermutesRepeatablyForASeed) {
    // Returns the contents found under the three names in a fixed order, so two results are equal
    // just when the permutations are. The seed stands in the same text as the copy and is set anew
    // each round.
    auto shuffle = [&](int seed) {
        // The copies in override would otherwise be the sources of the next round.
        for (const char* file : {"SW1H01.ITM", "sw1h02.ITM", "OTHER.ITM"})
            std::filesystem::remove(dir_.path() + "/override/" + file);
        platform::reset_directory_cache();
        std::string text = "RANDOM_SEED " + std::to_string(seed) +
                           " COPY_RANDOM ~SW1H01.ITM~ ~sw1h02.ITM~ ~OTHER.ITM~ WRITE_ASCII 0 ~Z~";
        EXPECT_EQ(run(text), "Randomizing 3 file(s) ...\n");
        return std::vector<std::string>{dir_.read("override/SW1H01.ITM"),
                                        dir_.read("override/sw1h02.ITM"),
                                        dir_.read("override/OTHER.ITM")};
    };
    std::vector<std::string> first = shuffle(5);
    // The multiset ignores the order: each content must turn up once. The Z in place of each first
    // letter shows that the patch ran on all three files.
    EXPECT_EQ(std::multiset<std::string>(first.begin(), first.end()),
              (std::multiset<std::string>{"Zne", "Zwo", "Zther"}));
    EXPECT_EQ(shuffle(5), first);
    std::set<std::vector<std::string>> orders;
    for (int seed = 0; seed < 20; ++seed) orders.insert(shuffle(seed));
    // Three files have six orders. Asking for more than two among 20 seeds rules out a shuffle
    // that ignores its seed, without fixing which order a seed gives.
    EXPECT_GT(orders.size(), 2u);
    EXPECT_NE(log().find("Copied [OTHER.ITM] to [override/"), std::string::npos);

    // A single file can only be sent to its own name, so the pair in the message is known whatever
    // the random state.
    auto [failure, out] = failure_of("COPY_RANDOM ~SW1H01.ITM~ WRITE_LONG 0 0");
    EXPECT_EQ(out,
              "Randomizing 1 file(s) ...\nERROR: [SW1H01.ITM] -> [override/SW1H01.ITM] "
              "Patching Failed (COPY_RANDOM) (WRITE_LONG at offset 0 is outside the buffer of 3 bytes)\n");
}

TEST_F(CopyTest, OnlyCopyActionsAreTaken) {
    std::vector<Tp2Action> actions = tp2_test::parse_actions("PRINT ~x~ MKDIR ~d~");
    // For other actions run_copy_action returns false and does nothing, so MKDIR leaves no folder
    // behind.
    for (const Tp2Action& action : actions) EXPECT_FALSE(run_copy_action(game_, action));
    EXPECT_FALSE(dir_.exists("d"));
}

}  // namespace
}  // namespace mirel::installer
