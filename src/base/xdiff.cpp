#include "base/xdiff.h"

#include <git2.h>

#include "base/channel.h"
#include "base/failure.h"
#include "base/platform.h"

namespace mirel::xdiff {
namespace {

// The functions of libgit2 this uses. The library and the many it needs are loaded when the first
// comparison is made, not by every run of the program. libgit2 keeps global state that is set up
// once per process and never torn down: the texts it compares are in memory, so nothing of it
// outlives a comparison.
struct Library {
    decltype(&git_libgit2_init) init = nullptr;
    decltype(&git_error_last) error_last = nullptr;
    decltype(&git_diff_options_init) options_init = nullptr;
    decltype(&git_diff_buffers) diff_buffers = nullptr;
};

template <typename Function>
void find(Function& f, const char* name) {
    platform::find_library_function(f, MIREL_LIBGIT2, name, "cannot load the comparison library");
}

const Library& library() {
    static Library git;
    static bool started = false;
    if (started) return git;
    find(git.init, "git_libgit2_init");
    find(git.error_last, "git_error_last");
    find(git.options_init, "git_diff_options_init");
    find(git.diff_buffers, "git_diff_buffers");
    if (git.init() < 0) throw Failure("git_libgit2_init: unknown error");
    started = true;
    return git;
}

std::string last_error() {
    const git_error* error = library().error_last();
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

int on_hunk(const git_diff_delta*, const git_diff_hunk* hunk, void* payload) {
    auto& hunks = *static_cast<std::vector<Hunk>*>(payload);
    Hunk h;
    h.old_start = hunk->old_start;
    h.old_count = hunk->old_lines;
    h.new_start = hunk->new_start;
    h.new_count = hunk->new_lines;
    hunks.push_back(std::move(h));
    return 0;
}

int on_line(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line, void* payload) {
    auto& hunks = *static_cast<std::vector<Hunk>*>(payload);
    switch (line->origin) {
        case GIT_DIFF_LINE_CONTEXT:
        case GIT_DIFF_LINE_ADDITION:
        case GIT_DIFF_LINE_DELETION:
            if (hunks.empty()) return -1;
            hunks.back().lines.push_back(
                {line->origin, std::string(line->content, line->content_len)});
            return 0;
        default:
            // The end-of-file notices: a line without its line feed already shows that.
            return 0;
    }
}

// The hunks are rebuilt from the library's numbers and lines; make sure the two agree before
// anything is written from them.
void check_counts(const Hunk& hunk) {
    long old_lines = 0;
    long new_lines = 0;
    for (const HunkLine& line : hunk.lines) {
        if (line.kind != '+') ++old_lines;
        if (line.kind != '-') ++new_lines;
    }
    if (old_lines != hunk.old_count || new_lines != hunk.new_count)
        throw Failure(
            format("git_diff_buffers: a hunk at line %ld has %ld old and %ld new lines, "
                   "its numbers say %ld and %ld",
                   hunk.old_start, old_lines, new_lines, hunk.old_count, hunk.new_count));
}

}  // namespace

std::vector<Hunk> diff_texts(std::string_view old_text, std::string_view new_text,
                             int context_lines) {
    if (context_lines < 0)
        throw Failure(format("negative number of context lines %d", context_lines));
    const Library& git = library();
    git_diff_options options;
    if (git.options_init(&options, GIT_DIFF_OPTIONS_VERSION) < 0)
        throw Failure("git_diff_options_init: " + last_error());
    options.flags = GIT_DIFF_FORCE_TEXT;
    options.context_lines = static_cast<uint32_t>(context_lines);
    options.interhunk_lines = 0;

    std::vector<Hunk> hunks;
    int rc = git.diff_buffers(old_text.data(), old_text.size(), nullptr, new_text.data(),
                              new_text.size(), nullptr, &options, nullptr, nullptr, on_hunk,
                              on_line, &hunks);
    if (rc < 0) throw Failure("git_diff_buffers: " + last_error());
    for (const Hunk& hunk : hunks) check_counts(hunk);
    return hunks;
}

std::string hunk_header(const Hunk& hunk) {
    return format("@@ -%ld,%ld +%ld,%ld @@\n", hunk.old_start, hunk.old_count, hunk.new_start,
                  hunk.new_count);
}

std::string format_hunk(const Hunk& hunk) {
    std::string out = hunk_header(hunk);
    for (const HunkLine& line : hunk.lines) {
        out += line.kind;
        out += line.text;
        if (line.text.empty() || line.text.back() != '\n') {
            out += '\n';
            out += kNoNewlineMarker;
            out += '\n';
        }
    }
    return out;
}

std::string unified_diff(std::string_view old_text, std::string_view new_text, int context_lines) {
    std::string out;
    for (const Hunk& hunk : diff_texts(old_text, new_text, context_lines)) out += format_hunk(hunk);
    return out;
}

}  // namespace mirel::xdiff
