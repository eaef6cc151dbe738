// Reading patch text into hunks.
#include <cstddef>

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "installer/patches/patch_engine.h"

namespace mirel::installer {
namespace {

// No text that can be loaded has more lines than bytes, and a long holds that many.
constexpr long kMaxLineNumber = kMaxFileSize;

// A cursor over the patch text that moves forward a line at a time. It keeps views and no copy, so
// the text given to the constructor must outlive the reader and the lines it hands out.
class PatchReader {
  public:
    explicit PatchReader(std::string_view patch) : patch_(patch) {}

    bool at_end() const { return pos_ >= patch_.size(); }
    size_t offset() const { return pos_; }
    std::string_view text_since(size_t start) const { return patch_.substr(start, pos_ - start); }
    int line_number() const { return line_number_; }

    // The next line without its line feed; moves past it.
    std::string_view next_line() {
        // A last line without a line feed is returned like the others. For "ab\ncd" the first call
        // gives "ab" and sets pos_ to 3, the second gives "cd" and sets it to 5, where at_end()
        // holds.
        size_t end = patch_.find('\n', pos_);
        size_t stop = end == std::string_view::npos ? patch_.size() : end;
        std::string_view line = patch_.substr(pos_, stop - pos_);
        pos_ = end == std::string_view::npos ? patch_.size() : end + 1;
        ++line_number_;
        return line;
    }
    std::string_view peek_line() const {
        size_t end = patch_.find('\n', pos_);
        return patch_.substr(pos_, end == std::string_view::npos ? end : end - pos_);
    }

    // line_number_ counts the lines taken by next_line(), so the message names the line read last,
    // counting from 1, and not one that was only peeked at.
    [[noreturn]] void fail(const std::string& what) const {
        throw Failure(format("line %d of the patch: %s", line_number_, what.c_str()));
    }

  private:
    std::string_view patch_;
    size_t pos_ = 0;
    int line_number_ = 0;
};

// Reads a decimal number at text[pos], moving pos past it; false when there is none or it is
// too large.
bool read_number(std::string_view text, size_t& pos, long& value) {
    size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        // Tested after each digit, so a long run of digits is refused as soon as it passes the
        // limit.
        if (value > kMaxLineNumber) return false;
        ++pos;
    }
    return pos > start;
}

bool read_literal(std::string_view text, size_t& pos, std::string_view literal) {
    if (text.substr(pos, literal.size()) != literal) return false;
    pos += literal.size();
    return true;
}

// "@@ -a,b +c,d @@", anything after it ignored.
bool read_header(std::string_view line, xdiff::Hunk& hunk) {
    size_t pos = 0;
    // The chain stops at the first part that does not match and leaves hunk partly filled, which
    // is why read_hunk throws on false. Both counts must be written: "@@ -3,2 +3,4 @@ name" is
    // accepted, "@@ -3 +3 @@" is not.
    return read_literal(line, pos, "@@ -") && read_number(line, pos, hunk.old_start) &&
           read_literal(line, pos, ",") && read_number(line, pos, hunk.old_count) &&
           read_literal(line, pos, " +") && read_number(line, pos, hunk.new_start) &&
           read_literal(line, pos, ",") && read_number(line, pos, hunk.new_count) &&
           read_literal(line, pos, " @@");
}

bool is_blank(std::string_view line) {
    return line.empty() || line == "\r";
}

PatchHunk read_hunk(PatchReader& reader) {
    size_t start = reader.offset();
    PatchHunk result;
    xdiff::Hunk& hunk = result.hunk;
    if (!read_header(reader.next_line(), hunk))
        reader.fail("expected a hunk header \"@@ -a,b +c,d @@\"");
    // Lines count from 1, so a start of 0 is left to a side without lines, as in "@@ -0,0 +1,3
    // @@".
    if ((hunk.old_count > 0 && hunk.old_start == 0) || (hunk.new_count > 0 && hunk.new_start == 0))
        reader.fail("a hunk with lines cannot start at line 0");

    long old_left = hunk.old_count;
    long new_left = hunk.new_count;
    // Once a side has had its line without a line feed, that line must be the side's last.
    bool old_closed = false;
    bool new_closed = false;
    // A "\" line counts for neither side, so it may still follow when both counts are zero.
    // Peeking finds it without consuming the header of the next hunk.
    while (old_left > 0 || new_left > 0 ||
           (!reader.at_end() && reader.peek_line().starts_with('\\'))) {
        if (reader.at_end()) reader.fail("the patch ends inside a hunk");
        std::string_view line = reader.next_line();
        char kind = line.empty() ? ' ' : line[0];
        if (kind == '\\') {
            if (hunk.lines.empty() || hunk.lines.back().text.back() != '\n')
                reader.fail("\"\\\" line that follows no hunk line");
            xdiff::HunkLine& last = hunk.lines.back();
            last.text.pop_back();
            // A context line belongs to both sides and closes both. After a "-" line only the old
            // side is closed, so "+" lines may still come.
            if (last.kind != '+') old_closed = true;
            if (last.kind != '-') new_closed = true;
            continue;
        }
        if (kind != ' ' && kind != '-' && kind != '+')
            reader.fail(
                format("a hunk line must start with \" \", \"-\" or \"+\", not \"%c\"", kind));
        bool on_old = kind != '+';
        bool on_new = kind != '-';
        // Tested before the counts go down, so neither can become negative.
        if ((on_old && old_left == 0) || (on_new && new_left == 0))
            reader.fail("more lines than the hunk header counts");
        if ((on_old && old_closed) || (on_new && new_closed))
            reader.fail("a line follows the line without a line feed");
        if (on_old) --old_left;
        if (on_new) --new_left;
        // An empty line is an empty context line whose blank was lost.
        std::string text(line.empty() ? line : line.substr(1));
        text += '\n';
        hunk.lines.push_back({kind, std::move(text)});
    }
    result.text = std::string(reader.text_since(start));
    return result;
}

}  // namespace

std::vector<PatchHunk> parse_patch(std::string_view patch) {
    std::vector<PatchHunk> hunks;
    PatchReader reader(patch);
    while (!reader.at_end()) {
        // Blank lines are skipped between hunks only; inside one, read_hunk takes an empty line as
        // context. Other text outside a hunk, such as a "--- name" line, fails there as a bad
        // header.
        if (is_blank(reader.peek_line())) {
            reader.next_line();
            continue;
        }
        hunks.push_back(read_hunk(reader));
    }
    return hunks;
}

}  // namespace mirel::installer
