// The installer's two name tables and the substitution that applies them to texts.
//
// Variables are set by patches and actions and live for the whole run: a value set by one
// component or mod is seen by every later one. Their key in a text is "%" + name + "%".
// Constants are a fixed set of upper-case names (mostly offsets of string references inside
// creature, item, spell and store files), replaced where they stand as a whole word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirel::installer {

// Variable name (case-sensitive) to value text; substitution walks it in this (sorted) order.
using VariableTable = std::map<std::string, std::string, std::less<>>;

struct VariableState {
    VariableTable variables;
    size_t longest_name = 0;    // of every name in the table, to bound the search for keys
    bool debug_assign = false;  // --debug-assign: every assignment is printed
    void reset();
};
VariableState& variable_state();

struct Constant {
    std::string_view name;
    int32_t value;
};
// The predefined constants, sorted by name.
std::span<const Constant> constant_table();
std::optional<int32_t> constant_value(std::string_view name);

// Stores value under name, replacing an earlier value; printed first under --debug-assign.
void tp2_set_var(const std::string& name, const std::string& value);

// The predefined variables that describe the loaded game: EE_LANGUAGE, the language folder of an
// enhanced edition ("en_US"), "" for a classic game.
void set_game_variables(const std::string& ee_language);

// Every variable key, then every constant standing as a whole word, replaced by its value.
std::string tp2_substitute(std::string_view text);
// Only the variable keys replaced.
std::string tp2_substitute_vars(std::string_view text);

}  // namespace mirel::installer
