// How a source names a player-visible text, and the stack of translation tables that @n
// references are looked up in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "language/string_source.h"
#include "base/channel.h"

namespace mirel::resources {
struct GameContext;
}

namespace mirel::dialogue {

// One table of the stack. A table pushed as a copy of the one below holds only what was added to
// it since and finds the rest below, so that pushing a large table costs nothing until it is
// written. Adding a number that is present hides the earlier value.
class TranslationLayer {
  public:
    // The value of number in this table itself; null when it has none.
    const StringSource* find(int number) const;
    void set(int number, StringSource&& value);
    // Room for numbers 0 .. n-1 without moving the values already set.
    void reserve(size_t n) {
        dense_.reserve(n);
        present_.reserve(n);
    }
    // Sets every number of this table in target, moving the values there.
    void move_into(TranslationLayer& target) &&;
    bool empty() const { return count_ == 0; }
    // Calls f(number) for each number of this table, in no particular order.
    template <typename F>
    void for_each_number(F&& f) const {
        for (size_t i = 0; i < present_.size(); ++i)
            if (present_[i]) f(static_cast<int>(i));
        for (const auto& entry : sparse_) f(entry.first);
    }

    bool inherits = false;  // numbers missing here are looked up in the layer below

  private:
    // Translation files number their entries from 0 up, nearly without gaps: those numbers are
    // kept by index, without a node or a hash each. Any other number, or one first set beyond
    // a wide gap, is kept in sparse_.
    std::vector<StringSource> dense_;
    std::vector<uint8_t> present_;  // [i]: dense_[i] holds a value
    std::unordered_map<int, StringSource> sparse_;
    size_t count_ = 0;
};

struct TranslationState {
    std::vector<TranslationLayer> stack{TranslationLayer{}};  // lookups use the back
    uint64_t forced_strings = 0;  // "!n" strings carried out so far
    void reset();
};
TranslationState& translation_state();

void push_translations();
// Pushes a copy of the top table (an empty one when the stack is empty).
void push_translation_copy();
void pop_translations();
void add_translation(int number, StringSource source);

// The numbers of the top table, in increasing order.
std::vector<int> translation_numbers();

// The value of @number in the top table. When there is none: "ERROR: No translation provided
// for @%d" and a NotFound failure.
const StringSource& find_translation(int number);
// The value @number finally stands for, following values that are themselves @m references.
// Fails as find_translation for a missing one, and on references that lead back to themselves.
const StringSource& follow_translation(int number);

// Reads a TRA file and adds its entries, in file order, to the top table. A file that is empty
// or cannot be examined is skipped silently; a syntax error is reported and fails the load.
void load_tra_file(const std::string& file);

// Carries out "!n source": entry n of the talk tables takes the source's text. Needs a loaded
// game (the current game of resources::game_settings()).
void set_forced_string(int number, const StringSource& source);

// The strref of a source: a literal reuses an equal talk-table entry (the highest) or is queued
// as a string to add; @n is looked up in the top translation table and resolved in turn.
StringSource resolve_string(resources::GameContext& game, const StringSource& source);
int32_t resolve_strref(resources::GameContext& game, const StringSource& source);
// The text of a source, for messages.
std::string string_text(resources::GameContext& game, const StringSource& source);
// "@n is #m" for every translation of the top table that is already in the talk table.
void report_existing_translations(Channel& output, resources::GameContext& game);

}  // namespace mirel::dialogue
