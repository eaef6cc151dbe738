#include "base/files.h"

#include <algorithm>

#include "base/failure.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/platform_batch.h"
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

namespace {

// Files written by write_held whose bytes are still only in memory.
struct HeldFile {
    std::string name;
    std::string content;
    bool mark = false;  // change_held's caller's
};
struct HeldFiles {
    std::vector<HeldFile> files;                     // in the order first held
    std::unordered_map<std::string, size_t> by_key;  // by platform::path_key
    int64_t bytes = 0;
};
HeldFiles held;

// Past this many bytes the held files go to the disk, so that memory stays bounded.
constexpr int64_t kMostHeldBytes = int64_t(64) << 20;

HeldFile* find_held(const std::string& name) {
    if (held.files.empty()) return nullptr;
    auto it = held.by_key.find(platform::path_key(name));
    return it == held.by_key.end() ? nullptr : &held.files[it->second];
}

void hold(const std::string& name, std::string content) {
    auto [it, fresh] = held.by_key.try_emplace(platform::path_key(name), held.files.size());
    held.bytes += static_cast<int64_t>(content.size());
    if (fresh) {
        held.files.push_back(HeldFile{name, std::move(content)});
    } else {
        HeldFile& file = held.files[it->second];
        held.bytes -= static_cast<int64_t>(file.content.size());
        file.content = std::move(content);
        file.mark = false;
    }
    platform::note_held(name);
}

// Called by the replacement batch when the held files are needed on disk.
void write_out_held() {
    std::vector<HeldFile> files = std::move(held.files);
    held = HeldFiles{};
    size_t done = 0;
    try {
        for (; done < files.size(); ++done) {
            Channel out = open_replacing(files[done].name, true);
            out.write(files[done].content);
            out.close();
        }
    } catch (...) {
        // What was not written stays held: the failure fails what needed it.
        for (; done < files.size(); ++done) hold(files[done].name, std::move(files[done].content));
        throw;
    }
}

void drop_held() {
    held = HeldFiles{};
    platform::forget_held();
}
}  // namespace

void BackupState::reset() {
    backup_dir.reset();
    uninstall_list.reset();
    marker.reset();
    uninstall_list_host.clear();
    marker_host.clear();
    try {
        // Only a failure already on its way gets here with files still pending: that failure
        // is the one to report.
        platform::end_replacement_batch();
    } catch (const Failure&) {
    }
    // Those that could not be written are the rollback's to restore.
    drop_held();
    handled.clear();
    handled.reserve(511);
    last_component_uses.clear();
}

BackupState& backup_state() { return backup; }

namespace {
FileOverlay file_overlay = nullptr;

// What loading the written file under `name` would say.
void log_held_load(const std::string& name, const HeldFile& file) {
    if (file.content.empty()) log_and_print("WARNING: [%s] is a 0 byte file\n", name.c_str());
    log_only("[%s] loaded, %lld bytes\n", name.c_str(), (long long)file.content.size());
}
}  // namespace

void set_file_overlay(FileOverlay overlay) {
    file_overlay = overlay;
}

std::string load_file(const std::string& name) {
    if (file_overlay)
        if (const std::string* content = file_overlay(name)) return *content;
    if (const HeldFile* file = find_held(name)) {
        log_held_load(name, *file);
        // With the room the last writer had: a text action that adds a row to the copy and
        // holds it again then changes it in place.
        std::string copy;
        copy.reserve(file->content.capacity());
        copy.assign(file->content);
        return copy;
    }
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
    if (file_overlay)
        if (const std::string* content = file_overlay(name))
            return static_cast<int64_t>(content->size());
    if (const HeldFile* file = find_held(name)) return static_cast<int64_t>(file->content.size());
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

void refuse_control_characters(std::string_view name) {
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20) continue;
        std::string shown;
        for (char d : name)
            shown += static_cast<unsigned char>(d) < 0x20
                         ? format("\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(d)))
                         : std::string(1, d);
        throw Failure(format("the file name [%s] holds a control character (byte %u): nothing is "
                             "written to it",
                             shown.c_str(), static_cast<unsigned>(byte)));
    }
}

namespace {

void note_unsynced(const std::string& host) { platform::note_unsynced(host); }

// The name under which a file is written before it is renamed over host path `host`: hidden
// beside it, in the same folder, so that the rename stays within one file system.
std::string temporary_name(const std::string& host) {
    size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".mirel-" + host;
    return host.substr(0, slash + 1) + ".mirel-" + host.substr(slash + 1);
}

void remove_if_present(const std::string& path) {
    if (platform::status(path) || platform::is_symbolic_link(path)) platform::remove_file(path);
}

// Opens a fresh temporary file `temp`, with permission bits `mode` when given. What a run that
// was stopped left under the name is removed first.
std::FILE* open_temporary(const std::string& temp, std::optional<unsigned> mode,
                          std::string* error) {
    bool exists = false;
    std::FILE* f = platform::create_file(temp, mode, &exists, error);
    if (f || !exists) return f;
    platform::remove_file(temp);
    return platform::create_file(temp, mode, &exists, error);
}

}  // namespace

void restore_from_copy(const std::string& copy, const std::string& name) {
    refuse_control_characters(name);
    const std::string host = platform::host_path(name);
    const std::string temp = temporary_name(host);
    remove_if_present(temp);
    std::string error;
    if (platform::link_file(copy, temp, &error)) {
        auto st = platform::status(host);
        if (st && st->is_regular)
            if (auto mode = platform::file_mode(host)) platform::change_mode(temp, *mode);
        if (!platform::rename_file(temp, host, &error)) {
            platform::remove_file(temp);
            throw Failure("unable to restore [" + name + "]: " + error);
        }
        return;
    }
    // On another file system, or one without links: the bytes are copied.
    std::string bytes = load_file(copy);
    Channel out = open_replacing(name, true);
    out.write(bytes);
    out.close();
}

void remove_stale_replacement(const std::string& name) {
    remove_if_present(temporary_name(platform::host_path(name)));
}

void sync_backups() { platform::sync_unsynced(); }

Channel open_replacing(const std::string& name, bool binary, bool durable) {
    refuse_control_characters(name);
    const std::string host = platform::host_path(name);
    auto st = platform::status(host);
    const bool existed = st && st->is_regular;
    std::string error;
    if (st && !st->is_regular && !st->is_directory) {
        // A device or a pipe is written where it is: it cannot be replaced.
        std::FILE* f = platform::open_file(host, platform::OpenMode::Write, &error);
        if (!f) throw Failure("unable to open [" + name + "] for writing: " + error);
        return Channel(f, !binary, name);
    }
    std::string temp = temporary_name(host);
    std::FILE* f = open_temporary(temp, existed ? std::optional(st->mode) : std::nullopt, &error);
    if (!f) throw Failure("unable to open [" + name + "] for writing: " + error);
    auto commit = [name, host, temp, existed, durable](int64_t written) {
        std::string why;
        if (durable) {
            platform::commit_pending_replacements();
            if (!platform::sync_file(temp, &why))
                throw Failure("unable to write [" + name + "] to the disk: " + why);
        } else if (platform::replacement_batch_open()) {
            platform::add_pending_replacement(temp, host, written);
            return;
        }
        // Only an original that a backup saves needs that backup on disk first. The rename
        // itself is made durable by a later sync; until then a power cut leaves the old file.
        if (existed) sync_backups();
        if (!platform::put_in_place(temp, host, &why))
            throw Failure("unable to replace [" + name + "]: " + why);
    };
    auto discard = [temp] { platform::remove_file(temp); };
    return Channel::replacing(f, !binary, name, commit, discard);
}

Channel open_for_writing(const std::string& name, bool binary) {
    refuse_control_characters(name);
    backup_if_needed(name);
    return open_replacing(name, binary);
}

void write_held(const std::string& name, std::string content) {
    if (!platform::replacement_batch_open()) {
        Channel out = open_for_writing(name, true);
        out.write(content);
        out.close();
        return;
    }
    refuse_control_characters(name);
    backup_if_needed(name);
    platform::set_held_writer(&write_out_held);
    hold(name, std::move(content));
    if (held.bytes > kMostHeldBytes) platform::commit_pending_replacements();
}

const std::string* held_bytes(const std::string& name) {
    if (file_overlay && file_overlay(name)) return nullptr;
    const HeldFile* file = find_held(name);
    return file ? &file->content : nullptr;
}

bool change_held(const std::string& read_as, const std::string& name,
                 const std::function<void(std::string& bytes, bool& mark)>& change) {
    if (file_overlay && (file_overlay(read_as) || file_overlay(name))) return false;
    HeldFile* file = find_held(name);
    // Making the backup now would look at files, which may write the held ones out.
    if (!file || file != find_held(read_as) || !backup.handled.count(file_key(name))) return false;
    refuse_control_characters(name);
    log_held_load(read_as, *file);
    int64_t before = static_cast<int64_t>(file->content.size());
    change(file->content, file->mark);
    held.bytes += static_cast<int64_t>(file->content.size()) - before;
    if (held.bytes > kMostHeldBytes) platform::commit_pending_replacements();
    return true;
}

std::string in_progress_marker(const std::string& component_dir, int n) {
    return component_dir + "/IN_PROGRESS." + std::to_string(n);
}

void remove_in_progress_marker(const std::string& component_dir, int n) {
    std::string marker = in_progress_marker(component_dir, n);
    std::string error;
    if (platform::status(marker) && !platform::remove_file(marker, &error))
        throw Failure("cannot delete [" + marker + "]: " + error);
}

std::unordered_map<std::string, int64_t> recorded_backup_copies(const std::string& component_dir,
                                                                int n) {
    std::unordered_map<std::string, int64_t> copies;
    std::string marker = in_progress_marker(component_dir, n);
    if (file_size(marker) <= 0) return copies;
    std::string text = load_file(marker);
    // The first line names the owner; then "size name" per copy. A line cut short by the end
    // of the run has no line feed and is not a record.
    size_t start = text.find('\n');
    while (start != std::string::npos && start + 1 < text.size()) {
        size_t end = text.find('\n', start + 1);
        if (end == std::string::npos) break;
        std::string line = text.substr(start + 1, end - start - 1);
        size_t blank = line.find(' ');
        if (blank != std::string::npos && blank > 0)
            copies[line.substr(blank + 1)] = std::atoll(line.substr(0, blank).c_str());
        start = end;
    }
    return copies;
}

namespace {

void refuse_symbolic_link(const std::string& folder) {
    if (platform::is_symbolic_link(folder))
        throw Failure("the backup folder [" + folder +
                      "] is a symbolic link: backups are not written through it");
}

}  // namespace

void make_directories(const std::string& dir, const std::string& failure) {
    std::string path;
    size_t pos = 0;
    while (pos <= dir.size()) {
        size_t end = dir.find_first_of("/\\", pos);
        if (end == std::string::npos) end = dir.size();
        path = dir.substr(0, end);
        pos = end + 1;
        if (path.empty() || path == "." || path == ".." || is_directory(path)) continue;
        std::string error;
        if (!platform::make_directory(path, 0777, &error) && !is_directory(path))
            throw Failure(failure + " [" + path + "]: " + error);
    }
}

namespace {

void claim_backup_folder(const std::string& dir, const std::string& owner) {
    const std::string file = dir + "/OWNER";
    if (file_size(file) > 0) {
        std::string recorded = load_file(file);
        while (!recorded.empty() && (recorded.back() == '\n' || recorded.back() == '\r'))
            recorded.pop_back();
        if (recorded != owner)
            throw Failure("the backup folder [" + dir + "] belongs to [" + recorded + "]: [" +
                          owner + "] cannot keep its backups there");
        return;
    }
    Channel out = open_replacing(file, true);
    out.write(owner + "\n");
    out.close();
}

// Writes a whole copy of name's bytes as copy: under a temporary name first, then renamed, so
// that a copy that exists is complete.
void write_backup_copy(const std::string& name, const std::string& copy, bool may_replace) {
    if (platform::is_symbolic_link(copy))
        throw Failure("the backup copy [" + copy + "] is a symbolic link: [" + name +
                      "] is not changed");
    if (!may_replace && platform::status(copy))
        throw Failure("[" + copy + "] is not this installation's own backup copy: it is kept, and [" +
                      name + "] is not changed");
    std::string bytes = load_file(name);
    const std::string host = platform::host_path(copy);
    const std::string temp = temporary_name(host);
    std::string error;
    std::FILE* f = open_temporary(temp, std::nullopt, &error);
    if (!f) throw Failure("cannot back up [" + name + "] to [" + copy + "]: " + error);
    try {
        Channel out(f, false, copy);
        out.write(bytes);
        out.close();
        if (file_size(temp) != int64_t(bytes.size()))
            throw Failure("the copy is short");
        if (!platform::rename_file(temp, host, &error)) throw Failure(error);
    } catch (const Failure& failure) {
        platform::remove_file(temp);
        throw Failure("cannot back up [" + name + "] to [" + copy + "]: " + failure.what());
    }
    note_unsynced(host);
}

}  // namespace

void set_backup_dir(const std::string& dir, int n, const std::string& owner) {
    refuse_control_characters(dir);
    std::string component = dir + "/" + std::to_string(n);
    backup.reset();
    refuse_symbolic_link(dir);
    refuse_symbolic_link(component);
    make_directories(component, "cannot create the backup folder");
    if (!owner.empty()) claim_backup_folder(dir, owner);
    std::string list = component + "/UNINSTALL." + std::to_string(n);
    if (file_size(list) > 0)
        throw Failure("[" + list +
                      "] still lists the files of an installation of this component that was "
                      "not removed: uninstall it first");
    std::string error;
    // The marker comes first: a run stopped after it finds the component to roll back.
    std::string marker = in_progress_marker(component, n);
    std::FILE* m = platform::open_file(marker, platform::OpenMode::Write, &error);
    if (!m) throw Failure("unable to open [" + marker + "]: " + error);
    backup.marker.emplace(m, false, marker);
    backup.marker->write((owner.empty() ? std::string("-") : owner) + "\n");
    backup.marker->flush_or_fail();
    std::FILE* f = platform::open_file(list, platform::OpenMode::Write, &error);
    if (!f) {
        backup.reset();
        platform::remove_file(marker);
        throw Failure("unable to open [" + list + "]: " + error);
    }
    backup.uninstall_list.emplace(f, false, list);
    backup.backup_dir = component;
    backup.marker_host = platform::host_path(marker);
    backup.uninstall_list_host = platform::host_path(list);
    note_unsynced(backup.marker_host);
    note_unsynced(backup.uninstall_list_host);
    // The component's replacements wait for one sync that covers all the copies they need.
    platform::begin_replacement_batch();
}

void set_plain_backup_dir(const std::string& dir) {
    backup.reset();
    backup.backup_dir = dir;
}

void clear_backup_dir() { backup.reset(); }

void finish_component_backups() {
    platform::end_replacement_batch();
    if (backup.uninstall_list) backup.uninstall_list->close();
    if (backup.marker) backup.marker->close();
    backup.uninstall_list.reset();
    backup.marker.reset();
}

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
    refuse_control_characters(name);
    std::string key = file_key(name);
    if (backup.handled.count(key)) return;
    std::string last = last_component(name);
    int k = backup.last_component_uses[ascii_upper(last)] + 1;
    if (backup.backup_dir) {
        std::string sub = *backup.backup_dir + "/." + std::to_string(k);
        std::string inside = (k > 1 ? "." + std::to_string(k) + "/" : std::string()) + last;
        std::string copy = *backup.backup_dir + "/" + inside;
        int64_t size = file_size(name);
        if (size > 0) {
            if (k > 1) {
                refuse_symbolic_link(sub);
                platform::make_directory(sub, 0777);
            }
            // The copy is whole on disk before the list names the file: a run stopped in
            // between leaves the file untouched and unlisted.
            write_backup_copy(name, copy, !backup.uninstall_list);
            if (backup.marker) {
                backup.marker->write(std::to_string(size) + " " + inside + "\n");
                backup.marker->flush_or_fail();
                note_unsynced(backup.marker_host);
            }
            log_or_print("[%s] backed up to [%s]\n", name.c_str(), copy.c_str());
        } else if (file_size(copy) > 0) {
            // A new file has no copy. One left in the folder by an earlier install of the
            // component would otherwise be "restored" over it on uninstall instead of the file
            // being deleted.
            platform::remove_file(copy);
        }
    }
    if (backup.uninstall_list) {
        backup.uninstall_list->write(name);
        backup.uninstall_list->write("\n");
        backup.uninstall_list->flush_or_fail();
        note_unsynced(backup.uninstall_list_host);
    }
    backup.handled.insert(key);
    backup.last_component_uses[ascii_upper(last)] = k;
}

}  // namespace mirel
