// Letter-case helpers. Resource names are upper-cased in ASCII; the installer's upper-casing is
// Latin-1 (a..z and 224..254 except 247 move down by 32).
#pragma once

#include <string>
#include <string_view>

namespace mirel {

// The character classes of the source languages' lexers: ASCII only, whatever the locale.
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline char latin1_upper(char c) {
    auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 224 && u <= 254 && u != 247)) return static_cast<char>(u - 32);
    return c;
}
inline char latin1_lower(char c) {
    auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 192 && u <= 222 && u != 215)) return static_cast<char>(u + 32);
    return c;
}

std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
std::string latin1_upper(std::string_view s);
std::string latin1_lower(std::string_view s);

// Case-insensitive comparison as the Windows file system does it (Latin-1 folding).
bool names_equal_ignoring_case(std::string_view a, std::string_view b);
// True when `needle` occurs in `hay` ignoring ASCII case.
bool contains_ignoring_case(std::string_view hay, std::string_view needle);
bool starts_with_ignoring_case(std::string_view s, std::string_view prefix);

// Every "/" replaced by "\".
std::string to_backslashes(std::string_view path);
// Every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view s, char from, char to);

}  // namespace mirel
