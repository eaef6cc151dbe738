// The installer's name tables and the substitution of variables into texts.
//
// Variables are set by patches and actions and live for the whole run: a value set by one
// component or mod is seen by every later one. Their key in a text is "%" + name + "%". A few are
// set from the start (TAB, LNL, MIREL_OS, ...). Constants are a fixed set of upper-case names
// (offsets of string references inside creature, item, spell and store files, BIT0 to BIT31, and
// resource-name fields), read only where a value stands, never inside texts. An array is a set of
// variables name_key1_key2... with the ordered list of its key tuples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace mirel::installer {

// Lets the table be searched with a string_view, as substitution does for every "%name%".
// Names are short and hashed on almost every value evaluated, so eight bytes are mixed at a time
// (every byte counts) rather than by the library's byte-wise hash.
struct VariableNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const {
        constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
        const char* p = name.data();
        size_t n = name.size();
        uint64_t h = n * kMix;
        for (; n >= 8; p += 8, n -= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            h = (h ^ word) * kMix;
            h ^= h >> 32;
        }
        uint64_t tail = 0;
        for (size_t i = n; i > 0; --i) tail = (tail << 8) | static_cast<unsigned char>(p[i - 1]);
        h = (h ^ tail) * kMix;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Variable name (case-sensitive) to value text. Hashed: a mod may hold many thousands of
// variables and reads one for almost every word it evaluates. Nothing walks it in order.
using VariableTable =
    std::unordered_map<std::string, std::string, VariableNameHash, std::equal_to<>>;

// The key tuples of one array in the order they were first written. `known` holds the same
// tuples for a quick search once the array is no longer short; a short one is searched in order.
struct ArrayKeys {
    std::vector<std::vector<std::string>> order;
    std::set<std::vector<std::string>> known;
};

// Array name (case-sensitive) to its keys; hashed like the variables, since every element
// written looks its array up.
using ArrayTable = std::unordered_map<std::string, ArrayKeys, VariableNameHash, std::equal_to<>>;

class VariableScope;

struct VariableState {
    VariableTable variables;
    ArrayTable arrays;
    bool debug_assign = false;  // --debug-assign: every assignment is printed
    VariableScope* scope = nullptr;  // the innermost open scope, which records every change
    // Resets the tables to the predefined variables (an open scope stays open).
    void reset();
};
VariableState& variable_state();

// Every change to the variables and arrays made while it lives is undone when it goes, so that
// a scope costs what is changed in it rather than what the tables hold. Scopes nest; each
// records the first change of each name in it, with the value it had before.
class VariableScope {
  public:
    VariableScope();
    ~VariableScope();
    VariableScope(const VariableScope&) = delete;
    VariableScope& operator=(const VariableScope&) = delete;

    // Called before the variable or the array (its key list) changes.
    void note_variable(const std::string& name);
    void note_array(const std::string& name);
    // Called before the tables are reset.
    void note_reset();

  private:
    VariableScope* outer_;
    std::vector<std::pair<std::string, std::optional<std::string>>> variables_;
    std::unordered_set<std::string, VariableNameHash, std::equal_to<>> seen_variables_;
    std::vector<std::pair<std::string, std::optional<ArrayKeys>>> arrays_;
    std::set<std::string, std::less<>> seen_arrays_;
    // After a reset: the tables just before the first one, and how many changes had been
    // recorded then (the later ones are undone by putting those tables back).
    std::optional<VariableTable> variables_before_reset_;
    ArrayTable arrays_before_reset_;
    size_t variable_changes_before_reset_ = 0, array_changes_before_reset_ = 0;
};

struct Constant {
    std::string_view name;
    int32_t value;
};
// The predefined constants, sorted by name.
std::span<const Constant> constant_table();
std::optional<int32_t> constant_value(std::string_view name);

// Stores value under name, replacing an earlier value; printed first under --debug-assign.
void tp2_set_var(const std::string& name, const std::string& value);
void tp2_set_var(const std::string& name, std::string&& value);

// The predefined variables that describe the loaded game: EE_LANGUAGE, the language folder of an
// enhanced edition ("en_US"), "" for a classic game.
void set_game_variables(const std::string& ee_language);

void tp2_unset_var(const std::string& name);

// One left-to-right pass: each "%name%" of a set variable is replaced by its value, which is not
// scanned again; any other "%" stays as it is.
std::string tp2_substitute(std::string_view text);
std::string tp2_substitute_rounds(std::string_view text, int rounds);
// The same pass (texts of the file-name forms).
std::string tp2_substitute_vars(std::string_view text);

// The variable that holds the element of `array` at `keys`.
std::string array_element_name(const std::string& array, const std::vector<std::string>& keys);
// Records a key tuple (once, in the order of first writing).
void array_add_keys(const std::string& array, const std::vector<std::string>& keys);
// Unsets every element and forgets the keys.
void array_clear(const std::string& array);
std::vector<std::vector<std::string>> array_keys(const std::string& array);
void array_set_order(const std::string& array, std::vector<std::vector<std::string>> order);

}  // namespace mirel::installer
