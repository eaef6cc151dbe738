#include "base/files.h"

#include <algorithm>

#include "base/failure.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/stats.h"

namespace mirel {

namespace {
BackupState backup;

std::string read_exactly(std::FILE* f, int64_t n, const std::string& name) {
    std::string out(static_cast<size_t>(n), '\0');
    size_t got = 0;
    while (got < out.size()) {
        size_t r = std::fread(out.data() + got, 1, out.size() - got, f);
        if (r == 0)
            throw Failure(format("read %zu of %zu bytes from [%s]", got, out.size(), name.c_str()));
        got += r;
    }
    return out;
}

// The checks and messages of loading a file, around read(name, size), which gives the bytes.
template <typename Read>
auto load_checked(const std::string& name, Read read) {
    try {
        std::string error;
        auto st = platform::status(name, &error);
        if (!st) throw Failure("[" + name + "]: " + error);
        int64_t s = st->size;
        if (st->is_directory) throw Failure("[" + name + "] is a directory");
        // A pipe or device has no size to read up to, and opening a pipe waits for a writer.
        if (!st->is_regular) throw Failure("[" + name + "] is not a regular file");
        if (s == 0) log_and_print("WARNING: [%s] is a 0 byte file\n", name.c_str());
        if (s < 0) {
            log_and_print("ERROR: [%s] has reported size %lld\n", name.c_str(), (long long)s);
            throw Failure("error loading " + name);
        }
        if (s > kMaxFileSize) {
            log_and_print("ERROR: [%s] has size %lld: TOO BIG FOR MIREL (max %lld)\n", name.c_str(),
                          (long long)s, (long long)kMaxFileSize);
            throw Failure("error loading " + name);
        }
        auto bytes = read(s);
        log_only("[%s] loaded, %lld bytes\n", name.c_str(), (long long)s);
        return bytes;
    } catch (const Failure&) {
        log_and_print("ERROR: error loading [%s]\n", name.c_str());
        throw;
    }
}

std::string load_file_untimed(const std::string& name) {
    return load_checked(name, [&](int64_t s) {
        std::string error;
        std::FILE* f = platform::open_file(name, platform::OpenMode::Read, &error);
        if (!f) throw Failure("[" + name + "]: " + error);
        std::string bytes;
        try {
            bytes = read_exactly(f, s, name);
        } catch (...) {
            std::fclose(f);
            throw;
        }
        std::fclose(f);
        return bytes;
    });
}
}  // namespace

void BackupState::reset() {
    backup_dir.reset();
    uninstall_list.reset();
    handled.clear();
    handled.reserve(511);
    last_component_uses.clear();
}

BackupState& backup_state() { return backup; }

std::string load_file(const std::string& name) {
    return stats::time("loading files", [&] { return load_file_untimed(name); });
}

std::shared_ptr<const platform::FileBytes> load_file_bytes(const std::string& name) {
    return stats::time("loading files", [&] {
        return load_checked(name, [&](int64_t) {
            std::string error;
            auto bytes = platform::map_file(name, &error);
            if (!bytes) throw Failure("[" + name + "]: " + error);
            // Changed between the two looks at it: the bytes that are there are what it holds.
            if (int64_t(bytes->view().size()) > kMaxFileSize)
                throw Failure(format("[%s] grew past %lld bytes while it was being read",
                                     name.c_str(), (long long)kMaxFileSize));
            return bytes;
        });
    });
}

std::string load_text_file(const std::string& name) {
    std::string bytes = load_file(name);
    // Done in place, so that a large file is held once. The text between carriage returns moves
    // down whole; a CR directly before an LF is dropped.
    size_t to = bytes.find('\r');
    if (to == std::string::npos) return bytes;
    size_t from = to;
    auto move_down = [&](size_t end) {
        std::copy(bytes.begin() + from, bytes.begin() + end, bytes.begin() + to);
        to += end - from;
    };
    for (size_t cr = to; cr != std::string::npos; cr = bytes.find('\r', cr + 1)) {
        if (cr + 1 < bytes.size() && bytes[cr + 1] == '\n') {
            move_down(cr);
            from = cr + 1;
        }
    }
    move_down(bytes.size());
    bytes.resize(to);
    return bytes;
}

int64_t file_size(const std::string& name) {
    // A folder has no size of its own, as on the file systems the games come from.
    auto st = platform::status(name);
    return st && !st->is_directory ? st->size : 0;
}

bool is_directory(const std::string& name) {
    auto st = platform::status(name);
    return st && st->is_directory;
}

std::vector<std::string> list_directory(const std::string& name) {
    auto names = platform::read_directory(name);
    if (!names) return {};
    std::reverse(names->begin(), names->end());
    return *names;
}

std::string last_component(std::string_view name) {
    size_t cut = name.find_last_of("/\\:");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::pair<std::string, std::string> split_ext(std::string_view name) {
    size_t sep = name.find_last_of("/\\:");
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
        return {std::string(name), ""};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string file_key(std::string_view name) { return ascii_upper(to_backslashes(name)); }

Channel open_without_backup(const std::string& name, bool binary) {
    std::string error;
    std::FILE* f = platform::open_file(name, platform::OpenMode::Write, &error);
    if (!f) throw Failure("unable to open [" + name + "] for writing: " + error);
    return Channel(f, !binary, name);
}

void write_file_without_backup(const std::string& name, std::string_view content) {
    Channel out = open_without_backup(name, true);
    out.write(content);
    out.close();
}

Channel open_for_writing(const std::string& name, bool binary) {
    backup_if_needed(name);
    if (file_size(name) > 0) {
        std::string error;
        if (!platform::change_mode(name, 0777, &error))
            log_or_print("WARNING: chmod %s : %s\n", name.c_str(), error.c_str());
    }
    return open_without_backup(name, binary);
}

void set_backup_dir(const std::string& dir, int n) {
    std::string component = dir + "/" + std::to_string(n);
    platform::make_directory(component, 0777);
    backup.reset();
    backup.backup_dir = component;
    std::string list = component + "/UNINSTALL." + std::to_string(n);
    std::string error;
    std::FILE* f = platform::open_file(list, platform::OpenMode::Write, &error);
    if (!f) {
        log_and_print("WARNING: unable to open [%s]: %s\nWill be unable to UNINSTALL later.\n",
                      list.c_str(), error.c_str());
        return;
    }
    backup.uninstall_list.emplace(f, false, list);
}

void set_plain_backup_dir(const std::string& dir) {
    backup.reset();
    backup.backup_dir = dir;
}

void clear_backup_dir() { backup.reset(); }

std::string backup_copy_name(const std::string& component_dir,
                             const std::vector<std::string>& entries, size_t index) {
    std::string last = ascii_upper(last_component(entries.at(index)));
    int k = 0;
    for (size_t i = 0; i <= index; ++i)
        if (ascii_upper(last_component(entries[i])) == last) ++k;
    std::string copy = last_component(entries[index]);
    if (k == 1) return component_dir + "/" + copy;
    return component_dir + "/." + std::to_string(k) + "/" + copy;
}

void backup_if_needed(const std::string& name) {
    std::string key = file_key(name);
    if (!backup.handled.insert(key).second) return;
    std::string last = last_component(name);
    int k = ++backup.last_component_uses[ascii_upper(last)];
    if (backup.uninstall_list) {
        backup.uninstall_list->write(name);
        backup.uninstall_list->write("\n");
        backup.uninstall_list->flush();
    }
    if (!backup.backup_dir) return;
    std::string sub = *backup.backup_dir + "/." + std::to_string(k);
    std::string copy = (k > 1 ? sub : *backup.backup_dir) + "/" + last;
    if (file_size(name) <= 0) {
        // A new file has no copy. One left in the folder by an earlier install of the component
        // would otherwise be "restored" over it on uninstall instead of the file being deleted.
        if (file_size(copy) > 0) platform::remove_file(copy);
        return;
    }
    if (k > 1) platform::make_directory(sub, 0777);
    std::string bytes = load_file(name);
    write_file_without_backup(copy, bytes);
    log_or_print("[%s] backed up to [%s]\n", name.c_str(), copy.c_str());
}

}  // namespace mirel
