#include "language/translation.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "language/parser.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/parse_context.h"

namespace mirel::dialogue {

namespace {
TranslationState state;
}

TranslationState& translation_state() {
    return state;
}

void TranslationState::reset() {
    stack.assign(1, TranslationLayer{});
    forced_strings = 0;
}

void push_translations() {
    state.stack.emplace_back();
}

void push_translation_copy() {
    bool below = !state.stack.empty();
    state.stack.emplace_back().inherits = below;
}

void pop_translations() {
    if (!state.stack.empty()) state.stack.pop_back();
}

void add_translation(int number, StringSource source) {
    if (state.stack.empty()) state.stack.emplace_back();
    state.stack.back().entries.insert_or_assign(number, std::move(source));
}

std::vector<int> translation_numbers() {
    std::unordered_set<int> seen;
    std::vector<int> numbers;
    for (size_t i = state.stack.size(); i-- > 0;) {
        for (const auto& entry : state.stack[i].entries)
            if (seen.insert(entry.first).second) numbers.push_back(entry.first);
        if (!state.stack[i].inherits) break;
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

const StringSource& find_translation(int number) {
    for (size_t i = state.stack.size(); i-- > 0;) {
        auto found = state.stack[i].entries.find(number);
        if (found != state.stack[i].entries.end()) return found->second;
        if (!state.stack[i].inherits) break;
    }
    log_and_print("ERROR: No translation provided for @%d\n", number);
    throw NotFound(format("No translation provided for @%d", number));
}

const StringSource& follow_translation(int number) {
    // Followed in a loop rather than by recursion, so that a long chain cannot exhaust the stack.
    const StringSource* value = &find_translation(number);
    if (!std::holds_alternative<TraRef>(*value)) return *value;
    std::unordered_set<int> seen{number};
    while (const auto* ref = std::get_if<TraRef>(value)) {
        if (!seen.insert(ref->number).second)
            throw Failure(
                format("translation @%d refers back to itself through @%d", number, ref->number));
        value = &find_translation(ref->number);
    }
    return *value;
}

void load_tra_file(const std::string& file) {
    if (file_size(file) <= 0) return;
    // Read into a table of its own, so that a file that fails part-way adds nothing; a later
    // entry of a number replaces an earlier one, as adding them in file order would.
    std::unordered_map<int, StringSource> read;
    int count = 0;
    parse_file(file, "parsing .tra files", [&](const std::shared_ptr<LexerBuffer>& buffer) {
        parse_tra_entries(buffer, [&](int number, StringSource&& value) {
            read.insert_or_assign(number, std::move(value));
            ++count;
        });
        return 0;
    });
    log_or_print("[%s] has %d translation strings\n", file.c_str(), count);
    if (state.stack.empty()) state.stack.emplace_back();
    auto& top = state.stack.back().entries;
    if (top.empty()) {
        top.swap(read);
        return;
    }
    for (auto& [number, value] : read) top.insert_or_assign(number, std::move(value));
}

}  // namespace mirel::dialogue
