#include "installer/patches/patch_engine.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"

namespace mirel::installer {
namespace {

bool ends_line(std::string_view line) {
    return !line.empty() && line.back() == '\n';
}

// A text cut into lines, each with its line feed (only the last may lack one), and where each
// distinct line occurs, so that a hunk is looked for only where its lines are.
class TextLines {
  public:
    explicit TextLines(std::string_view text) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            size_t stop = end == std::string_view::npos ? text.size() : end + 1;
            positions_[text.substr(pos, stop - pos)].push_back(static_cast<long>(lines_.size()));
            lines_.push_back(text.substr(pos, stop - pos));
            pos = stop;
        }
    }
    long size() const { return static_cast<long>(lines_.size()); }
    std::string_view operator[](long i) const { return lines_[i]; }
    // The indexes of the lines equal to line, in increasing order.
    const std::vector<long>& where(std::string_view line) const {
        auto found = positions_.find(line);
        return found == positions_.end() ? none_ : found->second;
    }

  private:
    std::vector<std::string_view> lines_;
    std::unordered_map<std::string_view, std::vector<long>> positions_;
    std::vector<long> none_;
};

// What a hunk expects to find and what it puts in its place, for one direction.
struct Images {
    std::vector<std::string_view> before;
    std::vector<std::string_view> after;
    long stated = 0;    // index of the first line the hunk expects, in the text it applies to
    long leading = 0;   // context lines at the start of the hunk, before its first change
    long trailing = 0;  // context lines at its end, after its last change
};

Images images_of(const xdiff::Hunk& hunk, PatchDirection direction) {
    bool forward = direction == PatchDirection::Forward;
    char added = forward ? '+' : '-';
    char removed = forward ? '-' : '+';
    Images images;
    for (const xdiff::HunkLine& line : hunk.lines) {
        if (line.kind != added) images.before.push_back(line.text);
        if (line.kind != removed) images.after.push_back(line.text);
    }
    long lines = static_cast<long>(hunk.lines.size());
    while (images.leading < lines && hunk.lines[images.leading].kind == ' ') ++images.leading;
    if (images.leading == lines) {
        images.leading = 0;  // a hunk of context alone has no edges to drop from
    } else {
        while (hunk.lines[lines - 1 - images.trailing].kind == ' ') ++images.trailing;
    }
    long start = forward ? hunk.old_start : hunk.new_start;
    long count = forward ? hunk.old_count : hunk.new_count;
    // A side without lines names the line after which the change sits.
    images.stated = count == 0 ? start : start - 1;
    return images;
}

// The most context lines a hunk may leave unmatched at each edge: a short hunk must match whole,
// or its change could land almost anywhere.
constexpr long kMaxFuzz = 3;
long max_fuzz(const Images& images) {
    return std::max(0L, std::min(kMaxFuzz, static_cast<long>(images.before.size()) - 4));
}

// A place for a hunk: pos is where its first expected line would be (before the text's first
// line when dropped leading context hangs off the top); the first `drop_front` and last
// `drop_back` context lines are not matched and stay as the text has them.
struct Placement {
    long pos = 0;
    long drop_front = 0;
    long drop_back = 0;
};

// Places hunks one after the other on a base text, building the patched text as it goes.
class HunkPlacer {
  public:
    explicit HunkPlacer(const TextLines& base) : base_(base) {}

    // Applies the hunk when a place for it is found; false leaves everything as it was.
    bool place(const Images& images) {
        std::optional<Placement> at = find(images);
        if (at) apply_at(images, *at);
        return at.has_value();
    }

    // Where the hunk would go next, if anywhere: with all its context first, then with one, two
    // and three context lines dropped from each edge.
    std::optional<Placement> find(const Images& images) const {
        long most = max_fuzz(images);
        Placement last_tried{0, -1, -1};
        for (long fuzz = 0; fuzz <= most; ++fuzz) {
            Placement drop{0, std::min(fuzz, images.leading), std::min(fuzz, images.trailing)};
            if (drop.drop_front == last_tried.drop_front && drop.drop_back == last_tried.drop_back)
                continue;
            last_tried = drop;
            if (auto at = find_with(images, drop)) return at;
        }
        return std::nullopt;
    }

    std::string finish() {
        copy_base_until(base_.size());
        return std::move(out_);
    }

  private:
    // The search with a given number of context lines dropped: outward from the expected place,
    // the place after it first at equal distance (+1, -1, +2, -2, ...), over the whole text
    // after the previous hunk.
    std::optional<Placement> find_with(const Images& images, Placement drop) const {
        long width = static_cast<long>(images.before.size());
        long kept = width - drop.drop_front - drop.drop_back;
        // The matched lines start after the previous hunk; the whole hunk ends within the text.
        long lowest = floor_ - drop.drop_front;
        long highest = base_.size() - width;
        if (highest < lowest) return std::nullopt;
        long expected = std::clamp(images.stated + drift_, lowest, highest);
        // Without lines to look for, nothing says the change belongs anywhere else.
        if (kept == 0) {
            drop.pos = expected;
            if (fits(images, drop)) return drop;
            return std::nullopt;
        }

        // Candidates come from the matched line that occurs least often in the text, nearest to
        // the expected place first.
        long anchor = drop.drop_front;
        for (long i = anchor + 1; i < width - drop.drop_back; ++i)
            if (base_.where(images.before[i]).size() < base_.where(images.before[anchor]).size())
                anchor = i;
        const std::vector<long>& at = base_.where(images.before[anchor]);
        auto later = std::lower_bound(at.begin(), at.end(), expected + anchor);
        auto earlier = later;
        for (;;) {
            bool has_earlier = earlier != at.begin() && *(earlier - 1) - anchor >= lowest;
            bool has_later = later != at.end() && *later - anchor <= highest;
            if (!has_earlier && !has_later) return std::nullopt;
            if (has_earlier &&
                (!has_later || expected - (*(earlier - 1) - anchor) < (*later - anchor) - expected))
                drop.pos = *--earlier - anchor;
            else
                drop.pos = *later++ - anchor;
            if (fits(images, drop)) return drop;
        }
    }

    bool fits(const Images& images, const Placement& at) const {
        long width = static_cast<long>(images.before.size());
        long first = at.pos + at.drop_front;
        long end = at.pos + width - at.drop_back;
        for (long i = first; i < end; ++i)
            if (base_[i] != images.before[i - at.pos]) return false;
        long after_end = static_cast<long>(images.after.size()) - at.drop_back;
        if (after_end <= at.drop_front) return true;
        // The result must not end a line early: text after a line without a line feed would be
        // joined to it.
        if (!ends_line(images.after[after_end - 1]) && end != base_.size()) return false;
        bool joined =
            first > copied_ ? !ends_line(base_[first - 1]) : !out_.empty() && out_.back() != '\n';
        return !joined;
    }

    void apply_at(const Images& images, const Placement& at) {
        long first = at.pos + at.drop_front;
        copy_base_until(first);
        long after_end = static_cast<long>(images.after.size()) - at.drop_back;
        for (long i = at.drop_front; i < after_end; ++i) out_ += images.after[i];
        copied_ = at.pos + static_cast<long>(images.before.size()) - at.drop_back;
        floor_ = copied_;
        drift_ = at.pos - images.stated;
    }

    void copy_base_until(long pos) {
        for (; copied_ < pos; ++copied_) out_ += base_[copied_];
    }

    const TextLines& base_;
    std::string out_;
    long copied_ = 0;  // base lines before this index are in out_ (or were replaced)
    long floor_ = 0;   // the next hunk's matched lines may not start before this base line
    long drift_ = 0;   // how far the last placed hunk sat from its stated line
};

// The hunk text for a listing: four blanks before each line, carriage returns dropped.
std::string indented(std::string_view text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (c == '\r') continue;
        if (line_start) out += "    ";
        out += c;
        line_start = c == '\n';
    }
    return out;
}

ApplyResult place_all(const TextLines& base, const std::vector<PatchHunk>& hunks,
                      PatchDirection direction) {
    HunkPlacer placer(base);
    ApplyResult result;
    for (size_t i = 0; i < hunks.size(); ++i)
        if (!placer.place(images_of(hunks[i].hunk, direction))) result.rejected.push_back(i);
    result.text = placer.finish();
    return result;
}

}  // namespace

ApplyResult apply_hunks(std::string_view base, const std::vector<PatchHunk>& hunks,
                        PatchDirection direction) {
    return place_all(TextLines(base), hunks, direction);
}

ApplyResult apply_patch(std::string_view base, std::string_view patch, PatchDirection direction) {
    return apply_hunks(base, parse_patch(patch), direction);
}

std::string make_patch(std::string_view old_text, std::string_view new_text, int context_lines) {
    return xdiff::unified_diff(old_text, new_text, context_lines);
}

void create_patch(std::string_view old_text, std::string_view new_text, const std::string& out_file,
                  int context_lines) {
    try {
        std::string patch = make_patch(old_text, new_text, context_lines);
        Channel out = open_for_writing(out_file, true);
        out.write(patch);
        out.close();
    } catch (const ExitRequest&) {
        throw;
    } catch (const std::exception& e) {
        log_and_print("create_patch: couldn't create patch: %s\n", e.what());
        throw NotFound(e.what());
    }
}

PatchResult do_patch(std::string_view base_text, std::string_view patch, bool verbose) {
    std::vector<PatchHunk> hunks;
    try {
        hunks = parse_patch(patch);
    } catch (const Failure& e) {
        log_and_print("do_patch: chunk from Xdiff.diff has wrong format.");
        throw NotFound(e.what());
    }
    TextLines base(base_text);
    ApplyResult forward = place_all(base, hunks, PatchDirection::Forward);
    PatchResult result;
    result.text = std::move(forward.text);
    for (size_t index : forward.rejected) {
        const PatchHunk& hunk = hunks[index];
        if (HunkPlacer(base).find(images_of(hunk.hunk, PatchDirection::Reverse))) {
            ++result.already;
            log_and_print("*** CHUNK ALREADY APPLIED:\n");
        } else {
            ++result.bad;
            log_and_print("!!! FAILED PATCH CHUNK:\n");
        }
        if (verbose) log_and_print("%s\n", indented(hunk.text).c_str());
    }
    return result;
}

}  // namespace mirel::installer
