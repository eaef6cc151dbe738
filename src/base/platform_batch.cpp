#include "base/platform_batch.h"

#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/platform.h"
#include "base/text.h"

namespace mirel::platform {

namespace {

// A batch this large is committed at once: its temporary files take room on the disk beside the
// files they replace. Each commit costs one sync, which on a busy disk can take a few hundred
// milliseconds.
constexpr size_t kMostPending = 2048;
constexpr int64_t kMostPendingBytes = int64_t(256) << 20;
// Up to this many files are synced one by one. A sync of the whole file system also waits for
// every temporary file of the batch and for every other program's data: on a busy disk 0.1 to
// 1 s, against a few tenths of a millisecond for each small file.
constexpr size_t kSyncedOneByOne = 256;

struct Batch {
    bool open = false;
    bool committing = false;
    std::vector<std::pair<std::string, std::string>> pending;  // (temporary, target)
    int64_t pending_bytes = 0;
    std::unordered_map<std::string, int> names;  // upper-cased last components
    std::unordered_set<std::string> held;        // the same, of the held files
    void (*held_writer)() = nullptr;
    std::set<std::string> unsynced;
};
Batch batch;

std::string upper_last(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    size_t cut = path.find_last_of("/\\");
    return latin1_upper(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

void write_held_files() {
    if (batch.held.empty()) return;
    batch.held.clear();
    batch.held_writer();
}

}  // namespace

void begin_replacement_batch() {
    batch.open = true;
}

void end_replacement_batch() {
    // The held files join the batch, so that one sync covers them too.
    try {
        write_held_files();
    } catch (...) {
        batch.open = false;
        commit_pending_replacements();
        throw;
    }
    batch.open = false;
    commit_pending_replacements();
}

void set_held_writer(void (*writer)()) {
    batch.held_writer = writer;
}

void note_held(std::string_view path) {
    batch.held.insert(upper_last(path));
}

void forget_held() {
    batch.held.clear();
}

bool replacement_batch_open() {
    return batch.open;
}

void add_pending_replacement(std::string temp, std::string target, int64_t size) {
    ++batch.names[upper_last(target)];
    batch.pending.emplace_back(std::move(temp), std::move(target));
    batch.pending_bytes += size;
    if (batch.pending.size() >= kMostPending || batch.pending_bytes >= kMostPendingBytes)
        commit_pending_replacements();
}

void note_unsynced(const std::string& host) {
    batch.unsynced.insert(host);
    size_t slash = host.find_last_of('/');
    batch.unsynced.insert(slash == std::string::npos ? std::string(".")
                          : slash == 0               ? std::string("/")
                                                     : host.substr(0, slash));
}

void sync_unsynced() {
    if (batch.unsynced.empty()) return;
    std::set<std::string> paths = std::move(batch.unsynced);
    batch.unsynced.clear();
    std::string error;
    if (paths.size() > kSyncedOneByOne) {
        if (!sync_file_system(&error))
            throw Failure("unable to make the backups durable: " + error);
        return;
    }
    for (const std::string& path : paths)
        // One that is gone (a finished component's marker) has nothing left to keep.
        if (!sync_file(path, &error) && status(path))
            throw Failure("unable to make the backup [" + path + "] durable: " + error);
}

void commit_pending_replacements() {
    if (batch.committing) return;
    write_held_files();
    if (batch.pending.empty()) return;
    batch.committing = true;
    std::vector<std::pair<std::string, std::string>> pending = std::move(batch.pending);
    batch.pending.clear();
    batch.names.clear();
    batch.pending_bytes = 0;
    size_t done = 0;
    try {
        sync_unsynced();
        for (; done < pending.size(); ++done) {
            std::string error;
            if (!put_in_place(pending[done].first, pending[done].second, &error))
                throw Failure("unable to replace [" + pending[done].second + "]: " + error);
        }
    } catch (...) {
        // The files not put in place stay as they were; the failure fails what wrote them.
        for (; done < pending.size(); ++done) remove_file(pending[done].first);
        batch.committing = false;
        throw;
    }
    batch.committing = false;
}

void before_lookup(std::string_view path) {
    if ((batch.names.empty() && batch.held.empty()) || batch.committing) return;
    std::string name = upper_last(path);
    if (batch.held.count(name)) write_held_files();
    if (batch.names.count(name)) commit_pending_replacements();
}

}  // namespace mirel::platform
