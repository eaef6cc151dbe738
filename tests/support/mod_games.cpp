/*
 * Runs the program against a mod in a temporary game folder and checks that uninstalling undoes
 * what installing did. A mod is found with corpus_mod and copied in with copy_mod; game_files then
 * takes snapshots as maps from relative path to bytes, and differing_files compares two of them.
 * install_each_and_uninstall ties these together, calling run_setup twice for each set of answers.
 * The talk table is left out of the snapshots and checked string by string instead.
 */
#include "support/mod_games.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/temp_dir.h"

namespace mirel::testing {

namespace fs = std::filesystem;

// An absent mod gives nullopt rather than an error, so the caller decides what to do without it.
// canonical removes the ".." and resolves links.
std::optional<std::string> corpus_mod(const std::string& mod) {
    const fs::path folder = fs::path(MIREL_SOURCE_DIR) / ".." / "shared" / "corpus" / "mods" / mod;
    if (!fs::is_directory(folder)) return std::nullopt;
    return fs::canonical(folder).string();
}

void copy_mod(const std::string& from, const TempDir& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path to = fs::path(dir.path()) / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(to);
        } else if (entry.is_regular_file()) {
            fs::create_directories(to.parent_path());
            fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
            // copy_file carries the source's permissions over, so a read-only original would leave
            // a copy that cannot be changed during the test.
            fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::add);
        }
    }
    // Covers the whole game folder, not just the copied entries. The iterator yields a folder
    // before it descends, so the rights are in place when its contents are opened.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_directory())
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
}

std::map<std::string, std::string> game_files(const TempDir& dir,
                                              const std::vector<std::string>& skip) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file()) continue;
        // By the name it was found under: a link stays a link to something outside.
        const std::string relative = entry.path().lexically_relative(dir.path()).generic_string();
        bool skipped = false;
        // The added slash keeps a match to whole path parts: "mod" skips "mod" and "mod/a.tp2" but
        // not "modern/a.tp2". The comparison is case-sensitive.
        for (const std::string& folder : skip)
            skipped = skipped || relative.rfind(folder + "/", 0) == 0 || relative == folder;
        if (skipped) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[relative] = bytes.str();
    }
    return files;
}

MirelResult run_setup(const TempDir& dir, const std::string& name, std::vector<std::string> args,
                      std::string input) {
    const fs::path link = fs::path(dir.path()) / ("setup-" + name);
    // symlink_status looks at the link itself, so even a link with a missing target counts as
    // present and is not created twice. Later runs in the same folder reuse it.
    if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(MIREL_BINARY, link);
    MirelRun run;
    run.program = link.string();
    run.argv0 = "./setup-" + name;
    run.args = std::move(args);
    run.directory = dir.path();
    run.input = std::move(input);
    run.environment["TERM"] = "xterm";
    run.timeout_seconds = 300;
    return run_mirel(run);
}

// Lists changed or missing files first, then new ones, each part in name order. If before has a
// and b, and after has an altered b and a new c, the result is a, b, c.
std::vector<std::string> differing_files(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after) {
    std::vector<std::string> differ;
    for (const auto& [name, bytes] : before) {
        auto it = after.find(name);
        if (it == after.end() || it->second != bytes) differ.push_back(name);
    }
    for (const auto& [name, bytes] : after)
        if (!before.count(name)) differ.push_back(name);
    return differ;
}

static std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string one_state_dialogue() {
    DlgBytes d;
    d.states = {{0, -1, {{kDlgExit, 0, 0, 0, 0, "", 0}}}};
    return build_dlg(d);
}

// The strings of a talk table, in strref order.
static std::vector<std::string> tlk_strings(const std::string& bytes) {
    // Reads four bytes, lowest first, by starting at the top one and shifting. at() throws on a
    // truncated table instead of reading past its end.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes.at(at + k));
        return v;
    };
    std::vector<std::string> strings;
    const uint32_t count = u32(10), base = u32(14);
    for (uint32_t i = 0; i < count; ++i) {
        // Entries of 26 bytes follow an 18-byte header, so entry 2 starts at 70. The text offset
        // at +18 is relative to the base read above, not to the start of the file.
        const size_t entry = 18 + 26 * size_t{i};
        strings.push_back(bytes.substr(base + u32(entry + 18), u32(entry + 22)));
    }
    return strings;
}

void install_each_and_uninstall(const TempDir& dir, const std::string& setup,
                                const std::vector<std::string>& answers,
                                const std::vector<std::string>& mod_folders,
                                const std::string& uninstall_input,
                                const std::function<void()>& check_installed) {
    std::vector<std::string> skip = mod_folders;
    skip.push_back("dialog.tlk");
    // The installer's own record of what is installed, its log and the program's link.
    skip.push_back("Mirel.log");
    skip.push_back("setup-" + setup);
    skip.push_back("SETUP-" + upper(setup) + ".DEBUG");
    // Taken once, before the first round, so every uninstall must lead back to the original state
    // and not merely to that of the round before.
    const auto before = game_files(dir, skip);
    const size_t original_strings = tlk_strings(dir.read("dialog.tlk")).size();
    for (const std::string& input : answers) {
        SCOPED_TRACE("answers " + input);
        // Taken afresh each round, because strings from an earlier install may still be in the
        // table. The count check below uses the original size instead, since a later round may add
        // nothing.
        const std::vector<std::string> strings_before = tlk_strings(dir.read("dialog.tlk"));
        MirelResult r = run_setup(dir, setup, {}, input);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out << r.err;
        const std::vector<std::string> strings = tlk_strings(dir.read("dialog.tlk"));
        // Strings a reinstall adds again are found, not added twice.
        EXPECT_GT(strings.size(), original_strings);
        // Strings that were there before must keep both their strref and their text, so the old
        // table has to be a prefix of the new one.
        EXPECT_TRUE(std::equal(strings_before.begin(), strings_before.end(), strings.begin()));
        // Runs between install and uninstall, while the mod's changes should be in place.
        check_installed();
        r = run_setup(dir, setup, {"--uninstall"}, uninstall_input);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        // An empty list means that no file was lost, altered or left behind outside the skipped
        // paths. The checks do not stop the loop, so after a failure the next round starts from
        // whatever this one left.
        EXPECT_EQ(differing_files(before, game_files(dir, skip)), std::vector<std::string>{})
            << r.out << r.err;
    }
}

}  // namespace mirel::testing
