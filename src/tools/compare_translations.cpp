/*
 * Reports the translation numbers that one TRA file has and another lacks, for a single pair or
 * for the regular files of a folder. compare_translations picks the pairs, compare_guarded turns a
 * Failure in one into a message so that the rest still run, and compare_pair parses and compares.
 * Only numbers count: differing texts, and numbers found only in the second file, go unreported.
 */
#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "language/parser.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/parse_context.h"
#include "base/platform.h"
#include "base/stats.h"
#include "tools/compare.h"

namespace mirel::tools {

namespace {

std::vector<dialogue::TraEntry> parse_translations(const std::string& file) {
    auto buffer = start_from_text(file, load_text_file(file));
    std::vector<dialogue::TraEntry> entries;
    try {
        entries = stats::time("parsing .TRA files", [&] { return dialogue::parse_tra(buffer); });
    } catch (...) {
        // The context opened by start_from_text must be closed on this path as well as on the
        // normal one, or later parsing would run inside the context of this file.
        pop_context();
        throw;
    }
    pop_context();
    log_or_print("[%s] parsed (%d translation strings)\n", file.c_str(),
                 static_cast<int>(entries.size()));
    return entries;
}

void compare_pair(const std::string& from, const std::string& to, Channel& out) {
    std::vector<dialogue::TraEntry> f = parse_translations(from);
    // Both files are parsed before any output, so a pair that fails to parse leaves no partial
    // listing.
    std::vector<dialogue::TraEntry> t = parse_translations(to);
    std::unordered_set<int> present;
    for (const dialogue::TraEntry& e : t) present.insert(e.number);
    std::vector<int> missing;
    for (const dialogue::TraEntry& e : f)
        if (!present.contains(e.number)) missing.push_back(e.number);
    std::sort(missing.begin(), missing.end());
    // A number defined twice in F is still one missing string.
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());

    std::string text;
    if (missing.empty()) {
        text = format("\nAll Strings in [%s] are also in [%s]\n", from.c_str(), to.c_str());
    } else {
        text = format("\nStrings in [%s] that are not in [%s]:\n", from.c_str(), to.c_str());
        for (int n : missing) text += format(" %7d", n);
        text += "\n\n";
    }
    out.write(text);
    out.flush();
}

void compare_guarded(const std::string& from, const std::string& to, Channel& out) {
    try {
        compare_pair(from, to, out);
    } catch (const Failure& failure) {
        std::string text =
            format("Skipping [%s] and [%s] : %s\n", from.c_str(), to.c_str(), failure.what());
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace

void compare_translations(const std::string& from, const std::string& to, Channel& out) {
    std::optional<platform::FileStatus> st = platform::status(from);
    if (st && st->is_regular) {
        compare_guarded(from, to, out);
        return;
    }
    std::string error;
    std::optional<std::vector<std::string>> entries = platform::read_directory(from, &error);
    if (!entries) throw Failure("unable to open folder [" + from + "]: " + error);
    for (const std::string& entry : *entries) {
        std::string file = from + "/" + entry;
        std::optional<platform::FileStatus> entry_status = platform::status(file);
        // Subfolders are passed over without a message and are not searched.
        if (!entry_status || !entry_status->is_regular) continue;
        compare_guarded(file, to + "/" + entry, out);
    }
}

}  // namespace mirel::tools
