/*
 * Wraps GNU regex: a pattern is compiled once into a buffer that the Regex owns, then run over
 * byte texts of known length. search and match_at call the library and turn its registers into a
 * Match. replace_all loops over search and hands each match to expand, which builds the
 * replacement. Matching writes to the buffer even though the methods are const, so two threads
 * must not use one Regex at the same time.
 */
#include "base/regex.h"

#include <regex.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/channel.h"
#include "base/failure.h"

namespace mirel {

namespace {

// The library's offsets are `regoff_t` (int): longer texts cannot be searched.
regoff_t checked_length(std::string_view text) {
    if (text.size() > static_cast<size_t>(INT_MAX))
        throw Failure("text too long for a regular-expression search");
    return static_cast<regoff_t>(text.size());
}

// Registers are allocated by the library on every call and released here.
struct Registers {
    // Zeroed, so that freeing is harmless when the library allocated nothing.
    re_registers regs{};
    ~Registers() {
        std::free(regs.start);
        std::free(regs.end);
    }
    // The library may return more registers than the pattern has groups, so the caller gives the
    // count. Groups without a register keep -1.
    Match to_match(size_t groups) const {
        Match m;
        m.groups.resize(groups);
        for (size_t i = 0; i < groups && i < regs.num_regs; ++i) {
            m.groups[i].start = regs.start[i];
            m.groups[i].end = regs.end[i];
        }
        return m;
    }
};

// A default-constructed view has a null pointer; the library gets an empty string instead.
const char* data_of(std::string_view text) {
    return text.data() ? text.data() : "";
}

}  // namespace

std::string_view Match::group(std::string_view text, size_t group) const {
    // An unset group starts at -1, which as a size_t would make substr throw.
    if (!has(group)) return {};
    return text.substr(static_cast<size_t>(start(group)),
                       static_cast<size_t>(end(group) - start(group)));
}

// regfree releases what the buffer points to, not the buffer itself, which came from new.
void Regex::Deleter::operator()(re_pattern_buffer* buffer) const {
    regfree(buffer);  // also frees the fastmap and the translate table
    delete buffer;
}

// A moved-from Regex holds no buffer, so it must not be searched or asked for its group count.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

Regex Regex::compile(std::string_view pattern, bool ignore_case) {
    Regex regex;
    regex.pattern_ = std::string(pattern);
    // The library expects unused fields to be zero. Owning the buffer from here on means that each
    // throw below releases it.
    regex.buffer_.reset(new re_pattern_buffer{});
    re_pattern_buffer* buf = regex.buffer_.get();
    // One entry per byte value; the library uses it to skip positions where no match can start.
    buf->fastmap = static_cast<char*>(std::malloc(256));
    if (!buf->fastmap) throw std::bad_alloc();
    if (ignore_case) {
        // regfree releases the table, so it must come from malloc.
        auto* table = static_cast<unsigned char*>(std::malloc(256));
        if (!table) throw std::bad_alloc();
        for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(std::tolower(i));
        buf->translate = table;
    }
    // The syntax is process-wide and copied into each pattern when it is compiled.
    re_syntax_options = RE_SYNTAX_EMACS;
    // Returns null on success, else the message. The explicit length lets a pattern contain NUL.
    const char* error = re_compile_pattern(data_of(pattern), pattern.size(), buf);
    if (error)
        throw Failure(format("invalid regular expression [%s]: %s", regex.pattern_.c_str(), error));
    return regex;
}

size_t Regex::group_count() const {
    return buffer_->re_nsub;
}

std::optional<Match> Regex::search(std::string_view text, size_t start) const {
    regoff_t length = checked_length(text);
    // A start equal to the size is allowed, since an empty match can lie at the end.
    if (start > text.size()) return std::nullopt;
    auto from = static_cast<regoff_t>(start);
    Registers r;
    // Makes the library allocate new arrays on this call; those of the call before were freed by
    // Registers.
    buffer_->regs_allocated = REGS_UNALLOCATED;
    regoff_t at = re_search(buffer_.get(), data_of(text), length, from, length - from, &r.regs);
    if (at == -2) throw Failure("regular-expression search failed for [" + pattern_ + "]");
    if (at < 0) return std::nullopt;
    return r.to_match(group_count() + 1);
}

std::optional<Match> Regex::match_at(std::string_view text, size_t pos) const {
    regoff_t length = checked_length(text);
    if (pos > text.size()) return std::nullopt;
    Registers r;
    buffer_->regs_allocated = REGS_UNALLOCATED;
    regoff_t n =
        re_match(buffer_.get(), data_of(text), length, static_cast<regoff_t>(pos), &r.regs);
    if (n == -2) throw Failure("regular-expression match failed for [" + pattern_ + "]");
    // n is the length of the match, so 0 is a valid empty match.
    if (n < 0) return std::nullopt;
    return r.to_match(group_count() + 1);
}

// `text` must be the one the match was found in, as the match holds only offsets. Only one digit
// is read: \12 is group 1 followed by "2".
std::string Regex::expand(std::string_view text, const Match& match,
                          std::string_view replacement) const {
    std::string out;
    for (size_t i = 0; i < replacement.size(); ++i) {
        char c = replacement[i];
        if (c != '\\' || i + 1 == replacement.size()) {
            out.push_back(c);
            continue;
        }
        char next = replacement[i + 1];
        if (next >= '0' && next <= '9') {
            size_t group = static_cast<size_t>(next - '0');
            if (group > group_count())
                throw Failure(format("replacement [%.*s] names group %zu, which [%s] does not have",
                                     static_cast<int>(replacement.size()), replacement.data(),
                                     group, pattern_.c_str()));
            out += match.group(text, group);
            ++i;
        } else if (next == '\\') {
            out.push_back('\\');
            ++i;
        } else {
            // Before any other character, or at the end, a backslash stands for itself.
            out.push_back(c);
        }
    }
    return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
    std::string out;
    size_t copied = 0;  // text before this has been copied or replaced
    size_t from = 0;
    while (from <= text.size()) {
        // The whole text is passed, not the rest of it, so ^a replaces only the first letter of
        // "aaa".
        auto m = search(text, from);
        if (!m) break;
        auto start = static_cast<size_t>(m->start()), end = static_cast<size_t>(m->end());
        // Replacing x* by "-" in "ax" matches at 0..0, 1..2 and 2..2 and gives "-a--"; the "a" is
        // copied here in the second round.
        out.append(text.substr(copied, start - copied));
        out += expand(text, *m, replacement);
        copied = end;
        // After an empty match the next search starts one byte later, so it cannot stick.
        from = end == start ? end + 1 : end;
    }
    if (copied < text.size()) out.append(text.substr(copied));
    return out;
}

}  // namespace mirel
