#include "tools/self_update.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"

namespace mirel::tools {

namespace {

constexpr double same_build_seconds = 60.0;

// The file the program runs from. Argument zero is that file when it can be examined; a name
// found through the command search path is not relative to the current directory, so the
// system's own record of the executable is used then.
std::string own_file_name(const std::string& argument_zero, platform::FileStatus& status) {
    std::string error;
    if (auto st = platform::status(argument_zero, &error)) {
        status = *st;
        return argument_zero;
    }
    std::string path = platform::executable_path();
    if (!path.empty() && argument_zero.find_first_of("/\\") == std::string::npos) {
        if (auto st = platform::status(path)) {
            status = *st;
            return path;
        }
    }
    throw Failure("[" + argument_zero + "]: " + error);
}

// The system an executable file is for, from its first bytes; "" when they tell none.
std::string executable_system(const std::string& name) {
    std::FILE* f = platform::open_file(name, platform::OpenMode::Read);
    if (!f) return std::string();
    char head[4];
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    std::string_view h(head, n);
    if (h.starts_with("MZ")) return "Windows";
    if (h ==
        "\x7f"
        "ELF")
        return "ELF";
    return std::string();
}

void update_file(const std::string& name, const std::string& own_file, double own_time,
                 std::optional<std::string>& own_content) {
    if (!own_content) own_content = load_file(own_file);
    Channel out = open_for_writing(name, true);
    out.write(*own_content);
    out.close();
    std::string error;
    if (!platform::set_times(name, own_time, own_time, &error))
        throw Failure("unable to set the time of [" + name + "]: " + error);
}

}  // namespace

bool is_setup_candidate(std::string_view name) {
    constexpr std::string_view prefix = "setup-";
    if (!starts_with_ignoring_case(name, prefix)) return false;
    // ".*" does not cross a line break.
    std::string_view rest = name.substr(prefix.size());
    rest = rest.substr(0, rest.find('\n'));
    return contains_ignoring_case(rest, "exe");
}

int self_update(const std::string& argument_zero) {
    platform::FileStatus own_status;
    std::string own_file = own_file_name(argument_zero, own_status);
    const double own_time = own_status.mtime;
    log_or_print("[%s] this file time = %g\n", argument_zero.c_str(), own_time);

    int updated = 0;
    std::optional<std::string> own_content;
    const std::string own_system = executable_system(own_file);
    if (auto names = platform::read_directory(".")) {
        for (const std::string& name : *names) {
            if (!is_setup_candidate(name)) continue;
            auto st = platform::status(name);
            if (!st) break;
            log_or_print("[%s] file time = %g\n", name.c_str(), st->mtime);
            if (own_time - st->mtime <= same_build_seconds) continue;
            // A link leads to a program installed elsewhere, which its package manager owns.
            if (platform::is_symbolic_link(name)) {
                log_or_print("\tLeft [%s] alone: a symbolic link\n", name.c_str());
                continue;
            }
            // Mods unpacked on Linux bring their Windows copies, which a Linux build would break.
            const std::string system = executable_system(name);
            if (!own_system.empty() && !system.empty() && system != own_system) {
                log_or_print("\tLeft [%s] alone: a program for another system\n", name.c_str());
                continue;
            }
            try {
                update_file(name, own_file, own_time, own_content);
                log_or_print("\tUpdated [%s]\n", name.c_str());
                ++updated;
            } catch (const Failure& failure) {
                log_and_print("WARNING: could not update [%s]: %s\n", name.c_str(), failure.what());
            }
        }
    }
    if (updated > 0)
        log_and_print("(Updated %d other Setup files to this version of Mirel)\n", updated);
    return updated;
}

}  // namespace mirel::tools
