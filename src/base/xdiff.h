// Line differences between two texts, computed by libgit2's diff of two buffers, and their
// unified-diff hunk form. Texts are bytes; a line ends with a line feed, except perhaps the last.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirel::xdiff {

// One line of a hunk: kind is ' ' (context), '-' (removed) or '+' (added); text holds the line
// with its line feed, or without one for a last line that has none.
struct HunkLine {
    char kind = ' ';
    std::string text;
};

// Lines are numbered from 1. A side with count 0 names the line after which the change sits
// (0 for the start of the text), as unified diffs do.
struct Hunk {
    long old_start = 0;
    long old_count = 0;
    long new_start = 0;
    long new_count = 0;
    std::vector<HunkLine> lines;
};

// The hunks that turn old_text into new_text, with context_lines lines of context around each
// change (hunks whose contexts would touch are merged). Equal texts give no hunks. Fails with
// the library's message when the difference cannot be computed.
std::vector<Hunk> diff_texts(std::string_view old_text, std::string_view new_text,
                             int context_lines);

// "@@ -a,b +c,d @@\n": both counts are always written.
std::string hunk_header(const Hunk& hunk);

// The hunk as patch text: its header, then each line behind its kind character; a line without
// a line feed is followed by "\ No newline at end of file".
std::string format_hunk(const Hunk& hunk);

// The hunks of diff_texts in patch form, without file-name header lines.
std::string unified_diff(std::string_view old_text, std::string_view new_text, int context_lines);

inline constexpr std::string_view kNoNewlineMarker = "\\ No newline at end of file";

}  // namespace mirel::xdiff
