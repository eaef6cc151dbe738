#include "base/glob.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "base/channel.h"
#include "base/failure.h"
#include "base/platform.h"
#include "base/text.h"

namespace mirel {

namespace {

constexpr size_t npos = std::string::npos;

// "\" and ":" separate components. "/" does too: the directory search would resolve it, and
// splitting here keeps the sub-path in the names handed back instead of losing it.
bool is_separator(char c) {
    return c == '\\' || c == ':' || c == '/';
}
bool has_wildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

bool match_from(std::string_view p, std::string_view n) {
    // Iterative matching with one backtracking point for the latest "*".
    size_t pi = 0, ni = 0, star = npos, star_n = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            star_n = ni;
        } else if (pi < p.size() && (p[pi] == '?' || latin1_upper(p[pi]) == latin1_upper(n[ni]))) {
            ++pi;
            ++ni;
        } else if (star != npos) {
            pi = star + 1;
            ni = ++star_n;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

struct Entry {
    std::string name;
    bool is_directory;
};

// The entries of dir (shown as the program writes it; "" is the working directory) matching the
// component pattern, "." and ".." left out, in ascending byte order. A directory that cannot be
// read has none.
std::vector<Entry> search_directory(const std::string& dir, std::string_view component,
                                    bool want_directories) {
    std::vector<Entry> found;
    auto names = platform::read_directory(dir.empty() ? "." : dir);
    if (!names) return found;
    for (const std::string& name : *names) {
        if (name == "." || name == ".." || !wildcard_match(component, name)) continue;
        auto st = platform::status(dir + name);
        if (!st || st->is_directory != want_directories) continue;
        found.push_back({name, st->is_directory});
    }
    std::sort(found.begin(), found.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return found;
}

class Expansion {
  public:
    Expansion(const std::function<void(const std::string&)>& callback, char separator)
        : callback_(callback), separator_(separator) {}

    // Expands `rest` below `prefix` (empty or ending in a separator). `recursive_at` is where
    // in `rest` a "**" stood (npos when none): there every subdirectory is searched in turn.
    void expand(const std::string& prefix, std::string_view rest, size_t recursive_at) {
        size_t wild = rest.find_first_of("*?");
        if (recursive_at != npos && (wild == npos || wild >= recursive_at)) {
            std::string dir = prefix + std::string(rest.substr(0, recursive_at));
            std::string_view tail = rest.substr(recursive_at);
            expand(dir, tail, npos);
            for (const Entry& sub : search_directory(dir, "*", true)) {
                std::string full = full_name(dir, sub.name);
                expand(full + separator_, tail, 0);
            }
            return;
        }
        if (wild == npos) {
            // Everything else was found in the file system, so this file must be too.
            std::string path = prefix + std::string(rest);
            auto st = platform::status(path);
            if (st && !st->is_directory) callback_(path);
            return;
        }
        size_t start = wild;
        while (start > 0 && !is_separator(rest[start - 1])) --start;
        size_t end = wild;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::string dir = prefix + std::string(rest.substr(0, start));
        std::string_view component = rest.substr(start, end - start);
        bool last = end == rest.size();
        for (const Entry& e : search_directory(dir, component, !last)) {
            std::string full = full_name(dir, e.name);
            if (last) {
                callback_(full);
                continue;
            }
            size_t consumed = end + 1;
            expand(full + rest[end], rest.substr(consumed),
                   recursive_at == npos ? npos : recursive_at - consumed);
        }
    }

  private:
    static std::string full_name(const std::string& dir, const std::string& name) {
        if (dir.size() + name.size() > kMaxGlobPath) {
            std::fputs("Path too long\n", stderr);
            std::fflush(stderr);
            throw ExitRequest(-1);
        }
        if (dir.empty() || is_separator(dir.back())) return dir + name;
        return dir + "\\" + name;
    }

    const std::function<void(const std::string&)>& callback_;
    char separator_;  // written after each subdirectory searched for "**"
};

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (match_from(pattern, name)) return true;
    // As on Windows, "x.*" also takes a name "x" that has no extension.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return match_from(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

void glob(const std::string& pattern, const std::function<void(const std::string&)>& callback) {
    if (pattern.size() > kMaxGlobPattern)
        throw Failure(format("wildcard pattern [%s] is longer than %zu characters", pattern.c_str(),
                             kMaxGlobPattern));
    try {
        // The first "**" standing as a whole component is the recursive point; it is taken out
        // of the pattern ("**" at the end stands for "**\*").
        std::string p = pattern;
        size_t recursive_at = npos;
        char separator = '\\';
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            if (p.compare(i, 2, "**") != 0 || (i > 0 && !is_separator(p[i - 1]))) continue;
            if (i + 2 < p.size() && !is_separator(p[i + 2])) continue;
            recursive_at = i;
            if (i + 2 < p.size()) {
                separator = p[i + 2];
                p.erase(i, 3);
            } else {
                if (i > 0 && p[i - 1] != ':') separator = p[i - 1];
                p.erase(i, 1);
            }
            break;
        }
        if (!has_wildcard(p)) {
            callback(p);
            return;
        }
        Expansion(callback, separator).expand("", p, recursive_at);
    } catch (const std::bad_alloc&) {
        std::fputs("malloc failure\n", stdout);
        std::fflush(stdout);
        throw ExitRequest(-1);
    }
}

}  // namespace mirel
