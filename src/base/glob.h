// Wildcard file expansion: "*" and "?" in any path component, "**" for a directory and all its
// subdirectories. Names are matched ignoring letter case, as the Windows file system does.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mirel {

inline constexpr size_t kMaxGlobPattern = 259;
inline constexpr size_t kMaxGlobPath = 200;

// Calls callback once for every file that matches pattern, in a fixed order: at each level the
// names in ascending byte order; with "dir\**\x" first the matches in dir itself, then those of
// each subdirectory in turn, to any depth. A pattern without wildcards is passed on unchanged,
// whether or not the file exists. A path longer than kMaxGlobPath characters ends the program
// ("Path too long" on standard error, ExitRequest(-1)); a pattern longer than kMaxGlobPattern
// characters fails.
void glob(const std::string& pattern, const std::function<void(const std::string&)>& callback);

// True when name matches the wildcard pattern ("*" any run, "?" one character), ignoring case
// with Latin-1 folding. A trailing ".*" also matches a name without extension ("*.*" is "*").
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace mirel
