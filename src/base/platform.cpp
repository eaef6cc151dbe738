#include "base/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <sys/wait.h>

#include "base/failure.h"
#include "base/platform_batch.h"
#include "base/platform_faults.h"
#include "base/platform_map.h"
#include "base/text.h"

namespace mirel::platform {

namespace {

// The entries of one directory, by upper-cased name, for case-insensitive lookups. Where several
// entries differ only in case, the one first in byte order is the one found.
struct Listing {
    std::string host_dir;  // the directory as it was opened
    std::unordered_map<std::string, std::string> names;
    std::unordered_set<std::string> spelt_twice;  // upper-cased names of several entries
};

// The one key of a directory however a path spells it: "\" as "/", no "." components, no doubled
// or trailing separators, letter case folded. A mod reads "./override" and writes "override/" or
// ".\OVERRIDE": all must reach the same listing, or one of them goes stale.
std::string listing_key(std::string_view dir) {
    std::string key;
    key.reserve(dir.size());
    bool absolute = !dir.empty() && (dir[0] == '/' || dir[0] == '\\');
    if (absolute) key.push_back('/');
    size_t pos = 0;
    while (pos <= dir.size()) {
        size_t end = dir.find_first_of("/\\", pos);
        if (end == std::string_view::npos) end = dir.size();
        std::string_view comp = dir.substr(pos, end - pos);
        pos = end + 1;
        if (comp.empty() || comp == ".") continue;
        if (!key.empty() && key.back() != '/') key.push_back('/');
        for (char c : comp) key.push_back(latin1_upper(c));
    }
    if (key.empty()) key = ".";
    return key;
}
}  // namespace

std::string path_key(std::string_view path) { return listing_key(path); }

namespace {

// Directory listings by listing_key. An entry the program creates is added to its directory's
// listing (so that writing many new files into one folder does not read the folder again for
// each); every other change drops that directory's listing.
struct DirectoryCache {
    std::map<std::string, Listing, std::less<>> listings;
    Listing* find(std::string_view dir) {
        auto it = listings.find(listing_key(dir));
        return it == listings.end() ? nullptr : &it->second;
    }
    void reset() { listings.clear(); }
};
DirectoryCache dir_cache;

// The text of errno, for a caller that asked for it (making it looks up the locale's messages).
void set_error(std::string* error) {
    if (error) *error = error_text(errno);
}

std::string parent_of(const std::string& host) {
    auto slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host.substr(0, slash);
}

std::string without_trailing_slashes(std::string host) {
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    return host;
}

void forget_parent(const std::string& host) {
    dir_cache.listings.erase(listing_key(parent_of(without_trailing_slashes(host))));
}

void add_to_listing(Listing& listing, const std::string& name) {
    auto [it, inserted] = listing.names.try_emplace(latin1_upper(name), name);
    if (inserted || it->second == name) return;
    listing.spelt_twice.insert(it->first);
    if (name < it->second) it->second = name;
}

// Takes an entry that went away off its directory's listing. Where another entry differs from
// it only in case, the listing cannot tell which remain, and is dropped.
void note_removed(const std::string& host) {
    Listing* listing = dir_cache.find(parent_of(host));
    if (!listing) return;
    const std::string name = host.substr(host.find_last_of('/') + 1);
    auto entry = listing->names.find(latin1_upper(name));
    if (entry == listing->names.end()) return;
    if (listing->spelt_twice.count(entry->first)) return forget_parent(host);
    if (entry->second == name) listing->names.erase(entry);
}

// Records an entry the program created (or opened for writing) in its directory's listing.
void note_created(std::string host) {
    host = without_trailing_slashes(std::move(host));
    Listing* listing = dir_cache.find(parent_of(host));
    if (!listing) return;
    auto slash = host.find_last_of('/');
    add_to_listing(*listing, slash == std::string::npos ? host : host.substr(slash + 1));
}

// Drops the listings of a directory that moved or went away, and of everything below it.
void forget_tree(const std::string& host) {
    std::string key = listing_key(host);
    if (key == ".") return dir_cache.reset();
    dir_cache.listings.erase(key);
    std::string below = key.back() == '/' ? key : key + "/";
    auto it = dir_cache.listings.lower_bound(below);
    while (it != dir_cache.listings.end() && it->first.compare(0, below.size(), below) == 0)
        it = dir_cache.listings.erase(it);
}

// Upper-cased order, then byte order; compared in place, as sorting a large folder calls this
// often.
bool upper_less(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ua = static_cast<unsigned char>(latin1_upper(a[i]));
        auto ub = static_cast<unsigned char>(latin1_upper(b[i]));
        if (ua != ub) return ua < ub;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::optional<std::vector<std::string>> list_host(const std::string& dir, std::string* error) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        set_error(error);
        return std::nullopt;
    }
    std::vector<std::string> names{".", ".."};
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(d);
    std::sort(names.begin() + 2, names.end(), upper_less);
    return names;
}

const Listing* cached_listing(const std::string& dir) {
    std::string key = listing_key(dir);
    auto it = dir_cache.listings.find(key);
    if (it != dir_cache.listings.end()) return &it->second;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return nullptr;
    Listing listing{dir, {}, {}};
    while (dirent* e = ::readdir(d)) add_to_listing(listing, e->d_name);
    ::closedir(d);
    return &dir_cache.listings.emplace(std::move(key), std::move(listing)).first->second;
}

bool host_exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

// The host path of s from the cached listing of its folder alone, when that is at hand and
// decides it: nothing when s is not found there (*missing set), or when only a name differing
// in case is (which needs the full lookup, as a name that exists as written comes first).
std::optional<std::string> resolve_from_listing(const std::string& s, bool* missing) {
    size_t last_slash = s.find_last_of('/');
    std::string_view name = last_slash == std::string::npos
                                ? std::string_view(s)
                                : std::string_view(s).substr(last_slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::string dir = last_slash == std::string::npos ? "."
                      : last_slash == 0               ? "/"
                                                      : s.substr(0, last_slash);
    const Listing* listing = dir_cache.find(dir);
    if (!listing) return std::nullopt;
    auto found = listing->names.find(latin1_upper(name));
    if (found != listing->names.end() && found->second != name) return std::nullopt;
    *missing = found == listing->names.end();
    // The folder as it was listed: the path may spell it otherwise.
    return dir == listing->host_dir ? s : join(listing->host_dir, name);
}

// The host path of a program path; *missing is set when a cached listing shows it is not there.
// *seen, when given, gets what lstat found of a path that exists as written.
std::string resolve(std::string_view path, bool* missing,
                    std::optional<struct stat>* seen = nullptr) {
    // A file waiting to be put in place is looked at only once it is there.
    before_lookup(path);
    std::string s = replace_all(path, '\\', '/');
    if (s.empty()) return s;
    // Looking a name up in a folder the program has listed already takes no system call.
    if (auto known = resolve_from_listing(s, missing)) return *known;
    if (struct stat st; ::lstat(s.c_str(), &st) == 0) {
        if (seen) *seen = st;
        return s;
    }

    // Most paths that do not exist as written are new files in a folder that does: only the
    // last name needs looking up then.
    size_t last_slash = s.find_last_of('/');
    if (last_slash != std::string::npos && last_slash > 0 && last_slash + 1 < s.size()) {
        std::string dir = s.substr(0, last_slash);
        std::string_view name(s.data() + last_slash + 1);
        if (name != "." && name != ".." && host_exists(dir)) {
            const Listing* names = cached_listing(dir);
            if (names) {
                auto found = names->names.find(latin1_upper(name));
                if (found != names->names.end()) return join(dir, found->second);
            }
            return s;
        }
    }

    std::string cur = s[0] == '/' ? "/" : "";
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find('/', pos);
        if (end == std::string::npos) end = s.size();
        std::string_view comp(s.data() + pos, end - pos);
        pos = end + 1;
        if (comp.empty()) continue;
        std::string candidate = join(cur, comp);
        if (comp == "." || comp == ".." || host_exists(candidate)) {
            cur = std::move(candidate);
            continue;
        }
        const Listing* names = cached_listing(cur.empty() ? "." : cur);
        const std::string* match = nullptr;
        if (names) {
            auto found = names->names.find(latin1_upper(comp));
            if (found != names->names.end()) match = &found->second;
        }
        if (!match) {
            // Nothing matches: the rest of the path is kept as written.
            cur = std::move(candidate);
            if (end < s.size()) cur += s.substr(end);
            return cur;
        }
        cur = join(cur, *match);
    }
    if (s.back() == '/' && (cur.empty() || cur.back() != '/')) cur += '/';
    return cur;
}
}  // namespace

std::string host_path(std::string_view path) {
    bool missing = false;
    return resolve(path, &missing);
}

std::optional<FileStatus> status(std::string_view path, std::string* error) {
    struct stat st;
    bool missing = false;
    std::optional<struct stat> seen;
    std::string host = resolve(path, &missing, &seen);
    if (missing) {
        errno = ENOENT;
        set_error(error);
        return std::nullopt;
    }
    // What the lookup saw is what stat would say, unless it saw a symbolic link.
    if (seen && !S_ISLNK(seen->st_mode)) {
        st = *seen;
    } else if (::stat(host.c_str(), &st) != 0) {
        set_error(error);
        return std::nullopt;
    }
    FileStatus fs;
    fs.is_directory = S_ISDIR(st.st_mode);
    fs.is_regular = S_ISREG(st.st_mode);
    fs.size = st.st_size;
    fs.mtime = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    fs.mode = static_cast<unsigned>(st.st_mode & 07777);
    return fs;
}

std::optional<std::vector<std::string>> read_directory(std::string_view path, std::string* error) {
    // A listing shows the files waiting to be put in place under their own names.
    commit_pending_replacements();
    std::string host = host_path(path);
    return list_host(host.empty() ? std::string(".") : host, error);
}

bool make_directory(std::string_view path, unsigned mode, std::string* error) {
    before_change();
    std::string host = host_path(path);
    if (::mkdir(host.c_str(), mode) != 0) return set_error(error), false;
    note_created(host);
    return true;
}

bool remove_file(std::string_view path, std::string* error) {
    before_change();
    std::string host = host_path(path);
    if (::unlink(host.c_str()) != 0) return set_error(error), false;
    // Deleting many files from a large folder must not read it again after each.
    note_removed(without_trailing_slashes(host));
    return true;
}

bool remove_directory(std::string_view path, std::string* error) {
    before_change();
    std::string host = host_path(path);
    if (::rmdir(host.c_str()) != 0) return set_error(error), false;
    forget_parent(host);
    forget_tree(host);
    return true;
}

bool link_file(std::string_view from, std::string_view to, std::string* error) {
    before_change();
    std::string a = host_path(from), b = host_path(to);
    if (::link(a.c_str(), b.c_str()) != 0) return set_error(error), false;
    note_created(b);
    return true;
}

bool rename_file(std::string_view from, std::string_view to, std::string* error) {
    before_change();
    std::string a = host_path(from), b = host_path(to);
    if (::rename(a.c_str(), b.c_str()) != 0) return set_error(error), false;
    // A file put in place from a temporary name beside it: its folder's listing stays good.
    struct stat st;
    Listing* listing = dir_cache.find(parent_of(a));
    if (listing && parent_of(a) == parent_of(b) && ::lstat(b.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        note_removed(a);
        if ((listing = dir_cache.find(parent_of(b))))
            add_to_listing(*listing, b.substr(b.find_last_of('/') + 1));
        return true;
    }
    forget_parent(a);
    forget_parent(b);
    forget_tree(a);
    forget_tree(b);
    return true;
}

bool put_in_place(std::string_view temp, std::string_view to, std::string* error) {
    before_change();
    std::string a = host_path(temp), b = host_path(to);
    if (::rename(a.c_str(), b.c_str()) != 0) return set_error(error), false;
    if (parent_of(a) != parent_of(b)) {
        forget_parent(a);
        forget_parent(b);
        return true;
    }
    note_removed(a);
    if (Listing* listing = dir_cache.find(parent_of(b)))
        add_to_listing(*listing, b.substr(b.find_last_of('/') + 1));
    return true;
}

bool change_mode(std::string_view path, unsigned mode, std::string* error) {
    before_change();
    std::string host = host_path(path);
    if (::chmod(host.c_str(), mode) != 0) return set_error(error), false;
    return true;
}

bool set_times(std::string_view path, double atime, double mtime, std::string* error) {
    before_change();
    std::string host = host_path(path);
    auto to_timespec = [](double t) {
        timespec ts;
        ts.tv_sec = static_cast<time_t>(t);
        ts.tv_nsec = static_cast<long>((t - static_cast<double>(ts.tv_sec)) * 1e9);
        if (ts.tv_nsec < 0) ts.tv_nsec = 0;
        return ts;
    };
    timespec times[2] = {to_timespec(atime), to_timespec(mtime)};
    if (::utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) return set_error(error), false;
    return true;
}

bool is_writable(std::string_view path) {
    std::string host = host_path(path);
    if (::access(host.c_str(), W_OK) != 0) return false;
    // A file without any write permission is read-only, as a Windows read-only attribute would
    // make it, even for a user whom the system lets write anything.
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

namespace {
unsigned creation_mask() {
    static const unsigned mask = [] {
        mode_t m = ::umask(0);
        ::umask(m);
        return static_cast<unsigned>(m);
    }();
    return mask;
}
}  // namespace

std::FILE* create_file(std::string_view path, std::optional<unsigned> mode, bool* exists,
                       std::string* error) {
    before_change();
    *exists = false;
    // A name that does not exist yet has no mapped bytes to keep. With "x" (O_EXCL) the name is
    // never opened when it exists, not even as a symbolic link.
    std::string host = host_path(path);
    std::FILE* f = std::fopen(host.c_str(), "wbxe");
    if (!f) {
        *exists = errno == EEXIST;
        set_error(error);
        return nullptr;
    }
    note_created(host);
    if (mode && *mode != (0666 & ~creation_mask())) {
        before_change();
        ::fchmod(::fileno(f), *mode);
    }
    return f;
}

std::FILE* open_file(std::string_view path, OpenMode mode, std::string* error) {
    if (mode == OpenMode::CreateNew) {
        bool exists = false;
        return create_file(path, std::nullopt, &exists, error);
    }
    if (mode != OpenMode::Read) before_change();
    std::string host = host_path(path);
    if (mode != OpenMode::Read) keep_mapped_bytes_of(host);
    std::FILE* f = nullptr;
    switch (mode) {
        case OpenMode::Read:
            f = std::fopen(host.c_str(), "rb");
            break;
        case OpenMode::Write:
            f = std::fopen(host.c_str(), "wb");
            break;
        case OpenMode::Append: {
            int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0777);
            if (fd >= 0) {
                f = ::fdopen(fd, "ab");
                if (!f) ::close(fd);
            }
            break;
        }
        case OpenMode::CreateNew:  // made by create_file above
            break;
    }
    if (!f) {
        set_error(error);
        return nullptr;
    }
    if (mode != OpenMode::Read) note_created(host);
    return f;
}

size_t read_at(std::FILE* file, uint64_t offset, char* out, size_t n, std::string* error) {
    int fd = ::fileno(file);
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) set_error(error);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

std::optional<unsigned> file_mode(std::string_view path) {
    struct stat st;
    if (::stat(host_path(path).c_str(), &st) != 0) return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 07777);
}

bool sync_file(std::string_view path, std::string* error) {
    before_change();
    if (!syncs_wanted()) return true;
    int fd = ::open(host_path(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return set_error(error), false;
    // fsync, not fdatasync: a folder's new entries are what it is synced for.
    bool ok = ::fsync(fd) == 0;
    if (!ok) set_error(error);
    ::close(fd);
    return ok;
}

void start_writeback(std::FILE* file) {
    if (!syncs_wanted() || std::fflush(file) != 0) return;
    ::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool sync_file_system(std::string* error) {
    before_change();
    if (!syncs_wanted()) return true;
    int fd = ::open(".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return set_error(error), false;
    bool ok = ::syncfs(fd) == 0;
    if (!ok) set_error(error);
    ::close(fd);
    return ok;
}

void* library_function(const char* library, const char* name, std::string* error) {
    static std::unordered_map<std::string, void*> loaded;
    void*& handle = loaded[library];
    if (!handle) handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    void* function = handle ? ::dlsym(handle, name) : nullptr;
    if (!function && error) {
        const char* text = ::dlerror();
        *error = text ? text : std::string(library) + ": no function " + name;
    }
    return function;
}

void* required_library_function(const char* library, const char* name, const char* what) {
    std::string error;
    void* function = library_function(library, name, &error);
    if (!function) throw Failure(std::string(what) + ": " + error);
    return function;
}

int run_command(const std::string& command) {
    commit_pending_replacements();
    keep_all_mapped_bytes();
    // The command may change any folder.
    dir_cache.reset();
    std::fflush(nullptr);
    int status = std::system(command.c_str());
    if (status == -1) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool is_symbolic_link(std::string_view path) {
    struct stat st;
    bool missing = false;
    std::string host = resolve(path, &missing);
    return !missing && ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string executable_path() {
    std::string path(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return std::string();
    path.resize(static_cast<size_t>(n));
    return path;
}

double user_cpu_time() {
    rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
}

std::string error_text(int err) { return std::strerror(err); }

void reset_directory_cache() { dir_cache.reset(); }

}  // namespace mirel::platform
