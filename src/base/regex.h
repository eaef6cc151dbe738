// The program's one regular-expression engine: GNU regex in Emacs syntax (groups \( \),
// alternation \|, sets in brackets, * + ?, ^ $ at line starts and ends, \b), matching POSIX
// leftmost-longest. Texts are bytes and may hold NUL and codes 128..255.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct re_pattern_buffer;

namespace mirel {

// The spans of one match: group 0 is the whole match, groups 1..n the \( \) groups.
struct Match {
    struct Span {
        int64_t start = -1;  // -1 when the group took no part in the match
        int64_t end = -1;
    };
    std::vector<Span> groups;

    int64_t start(size_t group = 0) const {
        return group < groups.size() ? groups[group].start : -1;
    }
    int64_t end(size_t group = 0) const { return group < groups.size() ? groups[group].end : -1; }
    bool has(size_t group) const { return start(group) >= 0; }
    // The text of a group ("" when it is unset).
    std::string_view group(std::string_view text, size_t group) const;
};

class Regex {
  public:
    // Fails with the library's error text when the pattern is not valid.
    static Regex compile(std::string_view pattern, bool ignore_case);

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    ~Regex();

    const std::string& pattern() const { return pattern_; }
    // Number of \( \) groups.
    size_t group_count() const;

    // The first match that starts at or after `start`. The text before `start` still counts as
    // context, so ^ and \b see the character in front of it.
    std::optional<Match> search(std::string_view text, size_t start = 0) const;
    // A match that starts exactly at `pos` (it need not reach the end of the text).
    std::optional<Match> match_at(std::string_view text, size_t pos = 0) const;
    // Every non-overlapping match, left to right, replaced by `replacement`, where \0 stands for
    // the whole match, \1..\9 for the groups and \\ for one backslash.
    std::string replace_all(std::string_view text, std::string_view replacement) const;
    // The replacement text for one match.
    std::string expand(std::string_view text, const Match& match,
                       std::string_view replacement) const;

  private:
    struct Deleter {
        void operator()(re_pattern_buffer* buffer) const;
    };
    Regex() = default;
    std::unique_ptr<re_pattern_buffer, Deleter> buffer_;
    std::string pattern_;
};

}  // namespace mirel
