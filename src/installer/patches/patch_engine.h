// Text patches: the unified-diff hunks that turn one text into another, and their application
// to a text that may have been changed meanwhile. Mods ship such patches for compiled scripts so
// that a script other mods have edited can still take their change.
//
// A patch is a sequence of hunks, each a header "@@ -a,b +c,d @@" (the rest of that line is
// ignored) followed by exactly b old and d new lines: " " context, "-" removed, "+" added. A line
// "\ No newline at end of file" says that the line before it has no line feed. Inside a hunk an
// empty line is an empty context line that lost its blank; between hunks empty lines are
// skipped, and any other text outside a hunk makes the patch malformed.
//
// Placing a hunk: the lines it expects (context and removed lines, forward; context and added
// lines, in reverse) are looked for in the text byte for byte, line feeds included. The search
// starts at the hunk's stated line, moved by as much as the previous hunk that applied was moved,
// and goes outward one line at a time, the later place first at equal distance (+1, -1, +2, -2,
// ...), over the whole text after the end of the previous hunk that applied, so hunks apply in
// patch order and never overlap. It is made first with every line of the hunk, then with fuzz
// 1, 2 and 3: that many context lines left unmatched at each edge of the hunk (no more than the
// edge has), which stay as the text has them. A hunk may use at most fuzz 3, or its number of
// expected lines minus 4 when that is smaller, so a hunk expecting 4 lines or fewer must match
// whole. Unmatched leading context may lie before the first line of the text; the hunk's last
// expected line must still lie within it. A hunk that expects no lines goes only at its stated
// place so moved (kept within the text and after the previous hunk). A hunk whose result ends
// without a line feed only applies where it reaches the end of the text, and no lines may be
// added after a last line that has no line feed. A hunk that cannot be placed is rejected and the
// text there stays as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/xdiff.h"

namespace mirel::installer {

enum class PatchDirection { Forward, Reverse };

struct PatchHunk {
    xdiff::Hunk hunk;
    std::string text;  // the hunk as written in the patch, header line included
};

// Reads patch text into its hunks. A malformed patch fails with a message naming the line.
std::vector<PatchHunk> parse_patch(std::string_view patch);

struct ApplyResult {
    std::string text;              // the patched text
    std::vector<size_t> rejected;  // indexes of the hunks that could not be placed, in patch order
};

// Applies the hunks to base in order (in reverse: turning new texts back into old ones).
ApplyResult apply_hunks(std::string_view base, const std::vector<PatchHunk>& hunks,
                        PatchDirection direction);
// parse_patch, then apply_hunks.
ApplyResult apply_patch(std::string_view base, std::string_view patch, PatchDirection direction);

// The patch from old_text to new_text with context_lines lines of context; empty for equal texts.
std::string make_patch(std::string_view old_text, std::string_view new_text, int context_lines);

// Writes make_patch's result to out_file (opened for writing with backup, binary). Every failure
// prints "create_patch: couldn't create patch: %s\n" and fails with NotFound, which callers take
// as "no patch".
void create_patch(std::string_view old_text, std::string_view new_text, const std::string& out_file,
                  int context_lines);

struct PatchResult {
    std::string text;  // the patched text, also when some hunks were bad
    int bad = 0;       // hunks that apply neither forward nor in reverse
    int already = 0;   // hunks that do not apply but whose change base_text already has
};

// Applies patch to base_text forward. Each rejected hunk is then tried alone on base_text in
// reverse: when it applies, its change is already there ("*** CHUNK ALREADY APPLIED:\n"),
// otherwise it is bad ("!!! FAILED PATCH CHUNK:\n"); with verbose the hunk is listed after its
// line, indented by four blanks. A malformed patch prints "do_patch: chunk from Xdiff.diff has
// wrong format." and fails with NotFound.
PatchResult do_patch(std::string_view base_text, std::string_view patch, bool verbose);

}  // namespace mirel::installer
