/*
 * Applies the header's single-character case functions to whole strings, compares strings ignoring
 * case and swaps single characters. The work is done byte by byte, so converted strings keep their
 * length and NUL is an ordinary character. Name equality folds Latin-1 letters, while the prefix
 * and substring tests fold only ASCII.
 */
#include "base/text.h"

namespace mirel {

namespace {
template <char (*F)(char)>
std::string map_chars(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = F(c);
    return out;
}
}  // namespace

// The cast selects the overload for one char, since the name also stands for the string version.
std::string ascii_upper(std::string_view s) { return map_chars<static_cast<char (*)(char)>(ascii_upper)>(s); }
std::string ascii_lower(std::string_view s) { return map_chars<static_cast<char (*)(char)>(ascii_lower)>(s); }
std::string latin1_upper(std::string_view s) { return map_chars<static_cast<char (*)(char)>(latin1_upper)>(s); }
std::string latin1_lower(std::string_view s) { return map_chars<static_cast<char (*)(char)>(latin1_lower)>(s); }

// Bytes 233 and 201 are equal here, as 233 - 32 = 201.
bool names_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (latin1_upper(a[i]) != latin1_upper(b[i])) return false;
    return true;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (ascii_upper(s[i]) != ascii_upper(prefix[i])) return false;
    return true;
}

bool contains_ignoring_case(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size()) return false;
    // An empty needle is found at once, even in an empty hay.
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (starts_with_ignoring_case(hay.substr(i), needle)) return true;
    return false;
}

std::string replace_all(std::string_view s, char from, char to) {
    std::string out(s);
    for (char& c : out)
        if (c == from) c = to;
    return out;
}

std::string to_backslashes(std::string_view path) { return replace_all(path, '/', '\\'); }

}  // namespace mirel
