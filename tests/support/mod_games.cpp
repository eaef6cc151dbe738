#include "support/mod_games.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace mirel::testing {

namespace fs = std::filesystem;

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
            fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::add);
        }
    }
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

}  // namespace mirel::testing
