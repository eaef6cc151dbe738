// How a source names a player-visible text, and the stack of translation tables that @n
// references are looked up in.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace mirel::resources {
struct GameContext;
}

namespace mirel::dialogue {

// A literal text as written in a source. A literal written once has its female fields equal to
// the male ones.
struct LocalString {
    std::string text;
    std::string sound;  // "" when none
    std::string female_text;
    std::string female_sound;
    bool operator==(const LocalString&) const = default;
};

// The literal written once: the female fields copy the male ones.
LocalString single_local_string(std::string text, std::string sound = {});

struct LocalStringHash {
    size_t operator()(const LocalString& s) const;
};

struct TlkIndex {
    int number = 0;
    bool operator==(const TlkIndex&) const = default;
};
struct Literal {
    LocalString value;
    bool operator==(const Literal&) const = default;
};
// Translation number n (written @n), not yet looked up.
struct TraRef {
    int number = 0;
    bool operator==(const TraRef&) const = default;
};
using StringSource = std::variant<TlkIndex, Literal, TraRef>;

// Adding a number that is present hides the earlier value.
using TranslationTable = std::unordered_map<int, StringSource>;

struct TranslationState {
    std::vector<TranslationTable> stack{TranslationTable{}};  // lookups use the back
    // The loaded game, set by the driver once it is loaded; strings can be set only while it is.
    resources::GameContext* current_game = nullptr;
    void reset();
};
TranslationState& translation_state();

void push_translations();
// Pushes a copy of the top table (an empty one when the stack is empty).
void push_translation_copy();
void pop_translations();
void add_translation(int number, StringSource source);

// The value of @number in the top table. When there is none: "ERROR: No translation provided
// for @%d" and a NotFound failure.
const StringSource& find_translation(int number);

// Reads a TRA file and adds its entries, in file order, to the top table. A file that is empty
// or cannot be examined is skipped silently; a syntax error is reported and fails the load.
void load_tra_file(const std::string& file);

// Carries out "!n source": entry n of the talk tables takes the source's text. Needs a loaded
// game.
void set_forced_string(int number, const StringSource& source);

}  // namespace mirel::dialogue
