#include "installer/run/kept_tp2.h"

#include <cstdint>

#include "base/output.h"
#include "base/parse_context.h"
#include "base/stats.h"
#include "installer/language/tp2_inline_files.h"
#include "installer/language/tp2_parser.h"
#include "language/translation.h"

namespace mirel::installer {

namespace {
KeptTp2State state;
// A run installs a few mods at a time; their trees are what is worth keeping.
constexpr size_t kKeptFiles = 4;

// What a parse may do besides making its tree.
struct Effects {
    uint64_t messages = output_state().messages;
    uint64_t inline_files = inline_file_stores();
    uint64_t forced_strings = dialogue::translation_state().forced_strings;
    bool operator==(const Effects&) const = default;
};
}  // namespace

KeptTp2State& kept_tp2_state() {
    return state;
}

std::shared_ptr<const Tp2File> parse_tp2_kept(const std::string& file) {
    std::string text = mirel::detail::load_source_text(file);
    for (const KeptTp2State::Kept& kept : state.files) {
        if (kept.text != text) continue;
        // The parse of the same text is reported as before.
        start_from_text(file, std::move(text));
        mirel::detail::parse_file_succeeded(file);
        return kept.tree;
    }
    auto buffer = start_from_text(file, text);
    std::shared_ptr<const Tp2File> tree;
    Effects before;
    try {
        tree = stats::time("parsing .tp2 files", [&] {
            return std::make_shared<const Tp2File>(parse_tp2(buffer));
        });
    } catch (const Failure& failure) {
        mirel::detail::parse_file_failed(file, failure.what());
        throw;
    }
    const bool only_the_tree = Effects{} == before;
    mirel::detail::parse_file_succeeded(file);
    if (only_the_tree) {
        if (state.files.size() == kKeptFiles) state.files.erase(state.files.begin());
        state.files.push_back({std::move(text), tree});
    }
    return tree;
}

}  // namespace mirel::installer
