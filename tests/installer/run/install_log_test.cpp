/*
 * Checks the installed-mod log in both directions: the text of Mirel.log parsed into the entry
 * list, and the list written back as text. The entry list is program-wide state reached through
 * install_log_state(), so a test fills it directly, calls save_log or load_log, and then looks at
 * the list or at the file in its temporary directory. Loading prints to standard output, which is
 * captured to keep it out of the test report or to compare its warnings. The last test queries the
 * list alone, with no file involved.
 */
#include "installer/run/install_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace mirel::installer {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Flattens entries to one line apiece so that a whole list compares as a single string. A missing
// comment shows as " -", which keeps it distinct from an empty one, shown as " <>".
std::string describe(const std::vector<LogEntry>& entries) {
    std::string out;
    for (const LogEntry& e : entries) {
        out += e.tp2_file + " " + std::to_string(e.language) + " " + std::to_string(e.component);
        out += e.comment ? " <" + *e.comment + ">" : " -";
        out += e.state == LogState::Installed ? "\n" : " not installed\n";
    }
    return out;
}

// The five entry-like lines give four entries, because the uninstalled one sits behind "//". File
// names are upper-cased, including the single byte \xe9 to \xc9, while the comment keeps its \xe9.
// Also accepted are a negative component number, a comment in double quotes, a name without
// delimiters and a last line without a line end.
TEST(InstallLog, ReadsEntriesAndSkipsCommentLines) {
    mirel::testing::TempDir dir;
    dir.write("Mirel.log",
              "// Log of Currently Installed Mirel Mods\r\n"
              "// The top of the file is the 'oldest' mod\r\n"
              "// ~TP2_File~ #language_number #component_number\r\n"
              "~setup-\xe9mod.tp2~ #0 #0 ~First \xe9tape~\r\n"
              "// Recently Uninstalled: ~MYMOD/SETUP-MYMOD.TP2~ #1 #2 ~Gone~\r\n"
              "~MYMOD/SETUP-MYMOD.TP2~ #1 #3 \r\n"
              "~OTHER.TP2~ #0 #-1 \"quoted comment\"\r\n"
              "bare.tp2 #2 #4 // last line has no line end");
    CaptureStdout();
    load_log();
    GetCapturedStdout();
    EXPECT_EQ(describe(install_log_state().entries),
              "SETUP-\xc9MOD.TP2 0 0 <First \xe9tape>\n"
              "MYMOD/SETUP-MYMOD.TP2 1 3 -\n"
              "OTHER.TP2 0 -1 <quoted comment>\n"
              "BARE.TP2 2 4 -\n");
}

// An entry without a comment is written as "... #n " and the next line starts with a file name:
// that name must not be taken for the comment.
TEST(InstallLog, SavedLogReadsBack) {
    mirel::testing::TempDir dir;
    // A reference to the global list, so after load_log it shows the reloaded entries and not the
    // ones pushed here.
    auto& entries = install_log_state().entries;
    entries.push_back({"a/Setup-A.tp2", 0, 1, std::nullopt, LogState::Installed});
    entries.push_back({"B.TP2", 2, 0, "Second", LogState::Installed});
    // Written behind "// Recently Uninstalled:", this entry is a comment to the parser, so three
    // of the four entries come back.
    entries.push_back({"C.TP2", 0, 5, "Removed", LogState::PermanentlyUninstalled});
    entries.push_back({"D.TP2", 0, 6, std::nullopt, LogState::Installed});
    save_log();
    EXPECT_EQ(dir.read("Mirel.log"),
              "// Log of Currently Installed Mirel Mods\r\n"
              "// The top of the file is the 'oldest' mod\r\n"
              "// ~TP2_File~ #language_number #component_number\r\n"
              "~A/SETUP-A.TP2~ #0 #1 \r\n"
              "~B.TP2~ #2 #0 ~Second~\r\n"
              "// Recently Uninstalled: ~C.TP2~ #0 #5 ~Removed~\r\n"
              "~D.TP2~ #0 #6 \r\n");
    CaptureStdout();
    load_log();
    GetCapturedStdout();
    EXPECT_EQ(describe(entries), "A/SETUP-A.TP2 0 1 -\nB.TP2 2 0 <Second>\nD.TP2 0 6 -\n");
}

// Saving the text the file already got from this run leaves the file alone; a file that is gone
// or other entries get it written again.
TEST(InstallLog, SavingTheSameTextAgainKeepsTheFile) {
    mirel::testing::TempDir dir;
    // Tells a rewrite from an untouched file: a save that really writes leaves a file with another
    // inode number. 0 stands for a missing file.
    auto inode = [] {
        struct stat st {};
        return ::stat("Mirel.log", &st) == 0 ? st.st_ino : 0;
    };
    auto& entries = install_log_state().entries;
    entries = {{"A.TP2", 0, 1, std::nullopt, LogState::Installed}};
    save_log_checkpoint();
    ino_t first = inode();
    save_log();
    EXPECT_EQ(inode(), first);
    std::filesystem::remove("Mirel.log");
    save_log();
    // Compared with 0 and not with `first`, since a file system may give the freed number to the
    // new file.
    EXPECT_NE(inode(), 0u);
    entries.push_back({"B.TP2", 0, 2, std::nullopt, LogState::Installed});
    // Taken again here because the file was recreated since `first` was read.
    ino_t before = inode();
    save_log();
    EXPECT_NE(inode(), before);
    EXPECT_NE(dir.read("Mirel.log").find("~B.TP2~ #0 #2 \r\n"), std::string::npos);
    entries.clear();
}

// A log is taken whole or not at all: in the broken cases the first line is valid, yet its entry
// is dropped together with the bad one.
TEST(InstallLog, MissingOrBrokenLogIsEmptyWithAWarning) {
    struct Case {
        const char* content;
        const char* warning;
    };
    const Case cases[] = {
        {nullptr, "WARNING: parsing log [Mirel.log]: "},
        {"~A.TP2~ #0 #0 ~x~\n~B.TP2~ #0 ~y~\n", "WARNING: parsing log [Mirel.log]: syntax error\n"},
        {"~A.TP2~ #0 #0 ~x~\n~B.TP2~ #0 #1 ~unclosed\n",
         "WARNING: parsing log [Mirel.log]: invalid character [~]\n"},
        {"~A.TP2~ #0 #0 COPY\n", "WARNING: parsing log [Mirel.log]: syntax error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "missing");
        mirel::testing::TempDir dir;
        if (c.content) dir.write("Mirel.log", c.content);
        // A leftover entry shows that a failed load empties the list instead of keeping what was
        // there.
        install_log_state().entries.push_back({"OLD.TP2", 0, 0, std::nullopt, LogState::Installed});
        CaptureStdout();
        load_log();
        std::string out = GetCapturedStdout();
        EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        EXPECT_EQ(out.find("ERROR: error loading"), std::string::npos) << out;
        EXPECT_TRUE(install_log_state().entries.empty());
    }
}

TEST(InstallLog, InstalledComparesLastPathComponentIgnoringCase) {
    mirel::testing::TempDir dir;
    auto& entries = install_log_state().entries;
    entries.push_back({"MYMOD/SETUP-MYMOD.TP2", 0, 2, std::nullopt, LogState::Installed});
    // A temporarily removed component still counts as installed, as component 3 shows below; a
    // permanently removed one, component 4, does not.
    entries.push_back(
        {"MYMOD/SETUP-MYMOD.TP2", 0, 3, std::nullopt, LogState::TemporarilyUninstalled});
    entries.push_back(
        {"MYMOD/SETUP-MYMOD.TP2", 0, 4, std::nullopt, LogState::PermanentlyUninstalled});
    EXPECT_TRUE(is_installed("setup-mymod.tp2", 2));
    // The directory differs and the separator is a backslash, but the last component matches
    // MYMOD/SETUP-MYMOD.TP2.
    EXPECT_TRUE(is_installed("other\\Setup-MyMod.tp2", 2));
    EXPECT_FALSE(is_installed("setup-mymod.tp2", 1));
    EXPECT_FALSE(is_installed("setup-other.tp2", 2));
    EXPECT_TRUE(is_installed("setup-mymod.tp2", 3));
    EXPECT_FALSE(is_installed("setup-mymod.tp2", 4));
    EXPECT_TRUE(is_temporarily_uninstalled("SETUP-MYMOD.TP2", 3));
    EXPECT_FALSE(is_temporarily_uninstalled("SETUP-MYMOD.TP2", 2));
}

}  // namespace
}  // namespace mirel::installer
