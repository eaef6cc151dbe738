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
    long stated = 0;  // index of the first line the hunk expects, in the text it applies to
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
    long start = forward ? hunk.old_start : hunk.new_start;
    long count = forward ? hunk.old_count : hunk.new_count;
    // A side without lines names the line after which the change sits.
    images.stated = count == 0 ? start : start - 1;
    return images;
}

// Places hunks one after the other on a base text, building the patched text as it goes.
class HunkPlacer {
  public:
    explicit HunkPlacer(const TextLines& base) : base_(base) {}

    // Applies the hunk when a place for it is found; false leaves everything as it was.
    bool place(const Images& images) {
        std::optional<long> pos = find(images);
        if (pos) apply_at(images, *pos);
        return pos.has_value();
    }

    // Where the hunk would go next, if anywhere.
    std::optional<long> find(const Images& images) const {
        long width = static_cast<long>(images.before.size());
        long last = base_.size() - width;
        if (last < floor_) return std::nullopt;
        long expected = std::clamp(images.stated + drift_, floor_, last);
        // Without lines to look for, nothing says the change belongs anywhere else.
        if (width == 0) {
            if (fits(images, expected)) return expected;
            return std::nullopt;
        }

        // Candidates come from the hunk line that occurs least often in the text, nearest to
        // the expected place first; at equal distance the earlier place wins.
        long anchor = 0;
        for (long i = 1; i < width; ++i)
            if (base_.where(images.before[i]).size() < base_.where(images.before[anchor]).size())
                anchor = i;
        const std::vector<long>& at = base_.where(images.before[anchor]);
        auto later = std::lower_bound(at.begin(), at.end(), expected + anchor);
        auto earlier = later;
        for (;;) {
            bool has_earlier = earlier != at.begin() && *(earlier - 1) - anchor >= floor_;
            bool has_later = later != at.end() && *later - anchor <= last;
            if (!has_earlier && !has_later) return std::nullopt;
            long pos = 0;
            if (has_earlier && (!has_later || expected - (*(earlier - 1) - anchor) <=
                                                  (*later - anchor) - expected))
                pos = *--earlier - anchor;
            else
                pos = *later++ - anchor;
            if (fits(images, pos)) return pos;
        }
    }

    std::string finish() {
        copy_base_until(base_.size());
        return std::move(out_);
    }

  private:
    bool fits(const Images& images, long pos) const {
        long width = static_cast<long>(images.before.size());
        for (long i = 0; i < width; ++i)
            if (base_[pos + i] != images.before[i]) return false;
        if (images.after.empty()) return true;
        // The result must not end a line early: text after a line without a line feed would be
        // joined to it.
        if (!ends_line(images.after.back()) && pos + width != base_.size()) return false;
        bool joined =
            pos > copied_ ? !ends_line(base_[pos - 1]) : !out_.empty() && out_.back() != '\n';
        return !joined;
    }

    void apply_at(const Images& images, long pos) {
        copy_base_until(pos);
        for (std::string_view line : images.after) out_ += line;
        copied_ = pos + static_cast<long>(images.before.size());
        floor_ = copied_;
        drift_ = pos - images.stated;
    }

    void copy_base_until(long pos) {
        for (; copied_ < pos; ++copied_) out_ += base_[copied_];
    }

    const TextLines& base_;
    std::string out_;
    long copied_ = 0;  // base lines before this index are in out_ (or were replaced)
    long floor_ = 0;   // the next hunk may not start before this base line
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
