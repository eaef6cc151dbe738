// Installs that nothing can make lose a file: the program killed at each of its changes of the
// file system, a disk that fills up, and mods that name files and folders carelessly. After each,
// the next run puts every game file back byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

constexpr int kKilled = 128 + 9;

// A game with files in its archive and in override, and a mod of two components that replace,
// create, patch and append to files and add a string; its backup folder does not exist yet.
void write_game_and_mod(const TempDir& dir) {
    write_game(dir, {GameArchive{"data\\ITEMS.BIF", {{"SW1H01", "ITM", std::string(0x72, 'x')}}}});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(5)));
    dir.write("override/a.itm", std::string(300, 'a'));
    dir.write("override/b.2da", "2DA V1.0\n*\n  A B\nr0 1 2\n");
    dir.write("mymod/x.itm", std::string(200, 'X'));
    dir.write("mymod/y.itm", std::string(500, 'Y'));
    dir.write("mymod.tp2",
              "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
              "BEGIN ~One~\n"
              "COPY ~mymod/x.itm~ ~override/a.itm~\n"
              "COPY ~mymod/x.itm~ ~override/new1.itm~\n"
              "COPY_EXISTING ~sw1h01.itm~ ~override~ SAY 0x8 ~A new name~\n"
              "APPEND ~b.2da~ ~r1 3 4~\n"
              "BEGIN ~Two~\n"
              "COPY_EXISTING ~a.itm~ ~override/c.itm~ WRITE_BYTE 0 0x41\n"
              "COPY ~mymod/y.itm~ ~override/a.itm~\n"
              "APPEND ~b.2da~ ~r2 5 6~\n");
}

// Every file of the game outside the mod's folder, but the log and the talk table (checked by
// reading them).
Files game_files(const TempDir& dir) {
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        std::string rel = fs::relative(e.path(), dir.path()).generic_string();
        if (!e.is_regular_file() || rel.starts_with("mymod/") || rel == "Mirel.log" ||
            rel == "dialog.tlk")
            continue;
        files[rel] = dir.read(rel);
    }
    return files;
}

std::vector<std::string> markers_left(const TempDir& dir) {
    std::vector<std::string> left;
    if (!fs::exists(dir.path() + "/mymod/backup")) return left;
    for (const auto& e : fs::recursive_directory_iterator(dir.path() + "/mymod/backup"))
        if (e.path().filename().string().starts_with("IN_PROGRESS."))
            left.push_back(e.path().string());
    return left;
}

const std::vector<std::string> kInstall = {"mymod.tp2", "--yes", "--tlkout", "dialog.tlk"};
const std::vector<std::string> kUninstall = {"mymod.tp2", "--uninstall", "--tlkout", "dialog.tlk"};

MirelResult run_with(const TempDir& dir, std::vector<std::string> args,
                     std::map<std::string, std::string> env = {}) {
    MirelRun run;
    run.argv0 = "mirel";
    run.args = std::move(args);
    run.directory = dir.path();
    run.input = "\n";
    run.environment["TERM"] = "xterm";
    for (auto& [k, v] : env) run.environment[k] = v;
    return run_mirel(run);
}

// The texts of the entries of dialog.tlk, read from the format's table (header of 18 bytes:
// entry count at 10, text block at 14; 26-byte entries: text offset at 18, length at 22); nothing
// when the file is cut.
std::optional<std::vector<std::string>> tlk_texts(const TempDir& dir) {
    std::string t = dir.read("dialog.tlk");
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v * 256 + static_cast<unsigned char>(t[at + i]);
        return v;
    };
    if (t.size() < 18 || t.compare(0, 8, "TLK V1  ") != 0) return std::nullopt;
    uint32_t count = u32(10), block = u32(14);
    if (t.size() < 18 + 26 * size_t(count)) return std::nullopt;
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) {
        size_t at = block + u32(18 + 26 * i + 18), length = u32(18 + 26 * i + 22);
        if (at + length > t.size()) return std::nullopt;
        texts.push_back(t.substr(at, length));
    }
    return texts;
}

// The five entries the fixture's talk table starts with, one per line.
std::string original_strings(const TempDir& dir) {
    auto texts = tlk_texts(dir);
    if (!texts || texts->size() < 5) return "unreadable";
    std::string out;
    for (size_t i = 0; i < 5; ++i) out += (*texts)[i] + "\n";
    return out;
}

// Whether the game is as it was: every file byte for byte, the talk table readable with its
// original entries, nothing left marked as in progress.
struct Original {
    Files files;
    std::string strings;
};

Original snapshot(const TempDir& dir) {
    return {game_files(dir), original_strings(dir)};
}

bool restored(const TempDir& dir, const Original& original, const std::string& what) {
    bool ok = true;
    Files now = game_files(dir);
    if (now != original.files) {
        ok = false;
        for (const auto& [name, bytes] : now)
            if (!original.files.count(name) || original.files.at(name) != bytes)
                ADD_FAILURE() << what << ": " << name << " differs or is new";
        for (const auto& [name, bytes] : original.files)
            if (!now.count(name)) ADD_FAILURE() << what << ": " << name << " is gone";
    }
    if (original_strings(dir) != original.strings) {
        ok = false;
        ADD_FAILURE() << what
                      << ": the talk table lost its original entries: " << original_strings(dir)
                      << " instead of " << original.strings;
    }
    if (!markers_left(dir).empty()) {
        ok = false;
        ADD_FAILURE() << what << ": left " << markers_left(dir)[0];
    }
    return ok;
}

int count_changes(const TempDir& dir, long long* bytes) {
    MirelResult r = run_with(dir, kInstall, {{"MIREL_FAULT_COUNT", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    int changes = 0;
    EXPECT_EQ(
        std::sscanf(r.err.c_str(), "file-system changes: %d, bytes written: %lld", &changes, bytes),
        2)
        << r.err << r.out;
    return changes;
}

// Kills an install before each of its changes of the file system in turn; the run after it is an
// uninstall, after another install when `reinstall`.
void kill_at_every_change(bool reinstall) {
    long long bytes = 0;
    int changes = 0;
    Original original;
    {
        TempDir dir(false);
        write_game_and_mod(dir);
        original = snapshot(dir);
        changes = count_changes(dir, &bytes);
    }
    ASSERT_GT(changes, 10);
    int good = 0;
    for (int k = 1; k <= changes; ++k) {
        SCOPED_TRACE("killed before change " + std::to_string(k));
        TempDir dir(false);
        write_game_and_mod(dir);
        MirelResult killed =
            run_with(dir, kInstall,
                     {{"MIREL_FAULT_KILL_AT", std::to_string(k)}, {"MIREL_FAULT_NO_SYNC", "1"}});
        ASSERT_EQ(killed.exit_code, kKilled) << killed.out;
        if (reinstall) {
            MirelResult again = run_with(dir, kInstall, {{"MIREL_FAULT_NO_SYNC", "1"}});
            EXPECT_EQ(again.exit_code, 0);
            EXPECT_NE(again.out.find("SUCCESSFULLY INSTALLED [Two]"), std::string::npos)
                << again.out;
        }
        MirelResult after = run_with(dir, kUninstall, {{"MIREL_FAULT_NO_SYNC", "1"}});
        EXPECT_EQ(after.exit_code, 0) << after.out;
        good += restored(dir, original, killed.out + after.out);
    }
    std::cout << "[ restored ] killed, then " << (reinstall ? "installed again and " : "")
              << "uninstalled: " << good << "/" << changes << "\n";
}

TEST(InstallSafety, KilledAtEveryChangeThenUninstalled) {
    kill_at_every_change(false);
}

TEST(InstallSafety, KilledAtEveryChangeThenInstalledAgainAndUninstalled) {
    kill_at_every_change(true);
}

TEST(InstallSafety, FullDiskAtManySizesThenUninstalled) {
    long long bytes = 0;
    {
        TempDir dir(false);
        write_game_and_mod(dir);
        count_changes(dir, &bytes);
    }
    ASSERT_GT(bytes, 1000);
    int good = 0, total = 0;
    bool reason_shown = false;
    for (long long limit = 0; limit < bytes; limit += bytes / 40) {
        SCOPED_TRACE("disk full after " + std::to_string(limit) + " bytes");
        TempDir dir(false);
        write_game_and_mod(dir);
        Original original = snapshot(dir);
        MirelResult full = run_with(
            dir, kInstall,
            {{"MIREL_FAULT_WRITE_LIMIT", std::to_string(limit)}, {"MIREL_FAULT_NO_SYNC", "1"}});
        EXPECT_NE(full.exit_code, kKilled);
        reason_shown |= full.out.find("No space left on device") != std::string::npos;
        MirelResult after = run_with(dir, kUninstall);
        EXPECT_EQ(after.exit_code, 0) << after.out;
        good += restored(dir, original, full.out + after.out);
        ++total;
    }
    EXPECT_TRUE(reason_shown);
    std::cout << "[ restored ] disk full, then uninstalled: " << good << "/" << total << "\n";
}

// A mod without a backup folder of its own: it is made, and the uninstall undoes the install.
TEST(InstallSafety, MissingBackupFolderIsCreatedWithItsParents) {
    TempDir dir(false);
    write_game_and_mod(dir);
    Original original = snapshot(dir);
    ASSERT_FALSE(fs::exists(dir.path() + "/mymod/backup"));
    MirelResult install = run_with(dir, kInstall);
    EXPECT_EQ(install.out.find("Will be unable to UNINSTALL"), std::string::npos) << install.out;
    EXPECT_NE(install.out.find("SUCCESSFULLY INSTALLED [Two]"), std::string::npos);
    EXPECT_NE(dir.read("override/a.itm"), original.files.at("override/a.itm"));
    run_with(dir, kUninstall);
    EXPECT_TRUE(restored(dir, original, "uninstall"));
}

struct HostileCase {
    const char* name;
    const char* component;  // the one component of the mod
    const char* message;    // part of the error line
};

// Each mod fails before it writes anything, and the files outside the game stay as they were.
TEST(InstallSafety, HostileNamesAndFoldersAreRefused) {
    const HostileCase cases[] = {
        {"line feed in a target", "COPY ~mymod/x.itm~ ~override/a.itm\n../outside/victim.txt~\n",
         "holds a control character"},
        {"carriage return in a target", "COPY ~mymod/x.itm~ ~override/n\rew.itm~\n",
         "holds a control character"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir(false);
        write_game_and_mod(dir);
        dir.write("outside/victim.txt", "the player's own file");
        dir.write("mymod.tp2", std::string("BACKUP ~mymod/backup~ AUTHOR ~me~\nBEGIN ~Evil~\n") +
                                   "COPY ~mymod/y.itm~ ~override/b.2da~\n" + c.component);
        Original original = snapshot(dir);
        MirelResult r = run_with(dir, kInstall);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ERROR Installing [Evil], rolling back"), std::string::npos);
        EXPECT_TRUE(restored(dir, original, r.out));
    }
}

TEST(InstallSafety, BackupFolderThatIsASymbolicLinkIsNotWrittenThrough) {
    TempDir dir(false);
    write_game_and_mod(dir);
    dir.write("outside/a.itm", "the player's own a.itm");
    fs::create_directories(dir.path() + "/mymod/backup");
    fs::create_directory_symlink(dir.path() + "/outside", dir.path() + "/mymod/backup/0");
    Original original = snapshot(dir);
    MirelResult r = run_with(dir, kInstall);
    EXPECT_NE(r.out.find("is a symbolic link"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR Installing [One]"), std::string::npos);
    EXPECT_EQ(dir.read("outside/a.itm"), "the player's own a.itm");
    EXPECT_FALSE(fs::exists(dir.path() + "/outside/UNINSTALL.0"));
    // Component Two has a folder of its own and installs; taking it off restores the game.
    run_with(dir, kUninstall);
    EXPECT_EQ(game_files(dir), original.files);
}

TEST(InstallSafety, SecondModNamingTheSameBackupFolderFails) {
    TempDir dir(false);
    write_game_and_mod(dir);
    dir.write("other.tp2",
              "BACKUP ~MyMod/Backup~ AUTHOR ~x~\nBEGIN ~Other~\n"
              "COPY ~mymod/y.itm~ ~override/new1.itm~\n");
    Original original = snapshot(dir);
    run_with(dir, kInstall);
    std::string backup = dir.read("mymod/backup/0/a.itm");
    MirelResult other = run_with(dir, {"other.tp2", "--yes"});
    EXPECT_NE(other.out.find("the backup folder [MyMod/Backup] belongs to [MYMOD.TP2]: "
                             "[OTHER.TP2] cannot keep its backups there"),
              std::string::npos)
        << other.out;
    EXPECT_EQ(dir.read("mymod/backup/0/a.itm"), backup);
    EXPECT_EQ(dir.read("override/new1.itm"), std::string(200, 'X'));
    run_with(dir, kUninstall);
    EXPECT_TRUE(restored(dir, original, "uninstall"));
}

struct StringsCase {
    const char* name;
    const char* components;          // after the header
    std::vector<std::string> added;  // the entries the talk table gains
    const char* changed_entry_1;     // entry 1 afterwards
};

// What a component queued for the talk table, or changed in it, goes with the component when
// it is rolled back, and stays when it succeeds.
TEST(InstallSafety, StringsOfARolledBackComponentAreTakenBack) {
    const StringsCase cases[] = {
        {"a string queued, then a failing copy",
         "BEGIN ~A~ COPY ~mymod/x.itm~ ~override~ SAY 0x8 ~new text~\n"
         "COPY ~mymod/missing.itm~ ~override~\n",
         {},
         "String 1"},
        {"an entry changed, then a failing copy",
         "BEGIN ~A~ STRING_SET 1 ~Changed~ COPY ~mymod/missing.itm~ ~override~\n",
         {},
         "String 1"},
        {"a good component and a failing one",
         "BEGIN ~A~ COPY ~mymod/x.itm~ ~override~ SAY 0x8 ~kept~ STRING_SET 1 ~Changed~\n"
         "BEGIN ~B~ COPY ~mymod/y.itm~ ~override~ SAY 0x8 ~dropped~ STRING_SET 1 ~Again~\n"
         "COPY ~mymod/missing.itm~ ~override~\n",
         {"kept"},
         "Changed"},
        {"a failing component before a good one",
         "BEGIN ~B~ COPY ~mymod/y.itm~ ~override~ SAY 0x8 ~dropped~\n"
         "COPY ~mymod/missing.itm~ ~override~\n"
         "BEGIN ~A~ COPY ~mymod/x.itm~ ~override~ SAY 0x8 ~kept~\n",
         {"kept"},
         "String 1"},
    };
    for (const StringsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir(false);
        write_game_and_mod(dir);
        dir.write("mymod.tp2", std::string("BACKUP ~mymod/backup~ AUTHOR ~me~\n") + c.components);
        MirelResult r = run_with(dir, kInstall);
        EXPECT_NE(r.out.find("rolling back"), std::string::npos) << r.out;
        auto texts = tlk_texts(dir);
        ASSERT_TRUE(texts);
        std::vector<std::string> added(texts->begin() + 5, texts->end());
        EXPECT_EQ(added, c.added);
        EXPECT_EQ((*texts)[1], c.changed_entry_1);
        if (!c.added.empty()) {
            // The strref the item holds names the string that was kept.
            std::string item = dir.read("override/x.itm");
            EXPECT_EQ(item.substr(8, 4), std::string("\x05\0\0\0", 4));
        }
    }
}

// A re-installation that fails takes back its own strings; those of the installation it
// replaced were written by the earlier run and stay.
TEST(InstallSafety, StringsOfAFailedReinstallationAreTakenBack) {
    TempDir dir(false);
    write_game_and_mod(dir);
    dir.write("mymod.tp2",
              "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
              "BEGIN ~A~ COPY ~mymod/x.itm~ ~override~ SAY 0x8 ~first~\n");
    run_with(dir, kInstall);
    std::string after_first = dir.read("dialog.tlk");
    dir.write("mymod.tp2",
              "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
              "BEGIN ~A~ COPY ~mymod/x.itm~ ~override~ SAY 0x8 ~second~\n"
              "COPY ~mymod/missing.itm~ ~override~\n");
    MirelResult r = run_with(dir, kInstall);
    EXPECT_NE(r.out.find("Removing old installation of [A] first"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR Installing [A], rolling back"), std::string::npos);
    EXPECT_EQ(dir.read("dialog.tlk"), after_first);
}

}  // namespace
}  // namespace mirel::testing
