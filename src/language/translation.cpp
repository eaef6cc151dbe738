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

namespace {
// How far past the last dense number a new one may lie and still be kept by index.
constexpr size_t kDenseGap = 1024;
}  // namespace

const StringSource* TranslationLayer::find(int number) const {
    if (number >= 0 && static_cast<size_t>(number) < present_.size() && present_[size_t(number)])
        return &dense_[size_t(number)];
    if (sparse_.empty()) return nullptr;
    auto found = sparse_.find(number);
    return found == sparse_.end() ? nullptr : &found->second;
}

void TranslationLayer::set(int number, StringSource&& value) {
    if (number >= 0 && static_cast<size_t>(number) < present_.size() + kDenseGap) {
        const size_t i = static_cast<size_t>(number);
        // A number set while it lay beyond the dense range is kept there no longer.
        if (!sparse_.empty() && sparse_.erase(number) != 0) --count_;
        if (i == present_.size()) {  // the next number, as a file numbers them
            dense_.push_back(std::move(value));
            present_.push_back(1);
            ++count_;
            return;
        }
        if (i > present_.size()) {
            dense_.resize(i + 1);
            present_.resize(i + 1, 0);
        }
        if (!present_[i]) ++count_;
        present_[i] = 1;
        dense_[i] = std::move(value);
        return;
    }
    if (sparse_.insert_or_assign(number, std::move(value)).second) ++count_;
}

void TranslationLayer::move_into(TranslationLayer& target) && {
    for (size_t i = 0; i < present_.size(); ++i)
        if (present_[i]) target.set(static_cast<int>(i), std::move(dense_[i]));
    for (auto& [number, value] : sparse_) target.set(number, std::move(value));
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
    state.stack.back().set(number, std::move(source));
}

std::vector<int> translation_numbers() {
    std::unordered_set<int> seen;
    std::vector<int> numbers;
    for (size_t i = state.stack.size(); i-- > 0;) {
        state.stack[i].for_each_number([&](int n) {
            if (seen.insert(n).second) numbers.push_back(n);
        });
        if (!state.stack[i].inherits) break;
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

const StringSource& find_translation(int number) {
    for (size_t i = state.stack.size(); i-- > 0;) {
        if (const StringSource* found = state.stack[i].find(number)) return *found;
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
    const int64_t size = file_size(file);
    if (size <= 0) return;
    // Read into a table of its own, so that a file that fails part-way adds nothing; a later
    // entry of a number replaces an earlier one, as adding them in file order would.
    TranslationLayer read;
    // An entry takes a few dozen bytes of its file: room for about as many as it holds, which
    // costs only address space where it is more.
    read.reserve(static_cast<size_t>(std::min<int64_t>(size / 32, 1 << 20)));
    int count = 0;
    parse_file(file, "parsing .tra files", [&](const std::shared_ptr<LexerBuffer>& buffer) {
        parse_tra_entries(buffer, [&](int number, StringSource&& value) {
            read.set(number, std::move(value));
            ++count;
        });
        return 0;
    });
    log_or_print("[%s] has %d translation strings\n", file.c_str(), count);
    if (state.stack.empty()) state.stack.emplace_back();
    TranslationLayer& top = state.stack.back();
    if (top.empty()) {
        read.inherits = top.inherits;
        top = std::move(read);
        return;
    }
    std::move(read).move_into(top);
}

}  // namespace mirel::dialogue
