#include "installer/language/tp2_variables.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/output.h"

namespace mirel::installer {

namespace {

VariableState state;

// Byte offsets of string references: the soundset slots of a creature (four bytes each from
// INITIAL_MEETING), the names and descriptions of items and spells, and a store's name. Several
// names share a value. Kept sorted so that a lookup can bisect.
constexpr std::array<Constant, 83> kConstants{{
    {"AREA_CITY", 252},
    {"AREA_DAY", 260},
    {"AREA_DUNGEON", 256},
    {"AREA_FOREST", 248},
    {"AREA_NIGHT", 264},
    {"ATTACK1", 220},
    {"ATTACK2", 224},
    {"ATTACK3", 228},
    {"ATTACK4", 232},
    {"BATTLE_CRY1", 200},
    {"BATTLE_CRY2", 204},
    {"BATTLE_CRY3", 208},
    {"BATTLE_CRY4", 212},
    {"BATTLE_CRY5", 216},
    {"BIO", 460},
    {"BORED", 196},
    {"COMPLIMENT1", 352},
    {"COMPLIMENT2", 356},
    {"COMPLIMENT3", 360},
    {"CRITICAL_HIT", 424},
    {"CRITICAL_MISS", 428},
    {"DAMAGE", 236},
    {"DESC", 84},
    {"DIALOGUE_DEFAULT", 412},
    {"DIALOGUE_HOSTILE", 408},
    {"DYING", 240},
    {"EXISTANCE1", 444},
    {"EXISTANCE2", 448},
    {"EXISTANCE3", 452},
    {"EXISTANCE4", 456},
    {"EXISTANCE5", 460},
    {"HAPPY", 172},
    {"HIDDEN_IN_SHADOWS", 444},
    {"HURT", 244},
    {"IDENTIFIED_DESC", 84},
    {"INITIAL_MEETING", 164},
    {"INSULT", 340},
    {"INTERACTION1", 320},
    {"INTERACTION2", 324},
    {"INTERACTION3", 328},
    {"INTERACTION4", 332},
    {"INTERACTION5", 336},
    {"INVENTORY_FULL", 436},
    {"LEADER", 188},
    {"MISCELLANEOUS", 384},
    {"MORALE", 168},
    {"NAME1", 8},
    {"NAME2", 12},
    {"PICKED_POCKET", 440},
    {"REACT_TO_DIE_GENERAL", 376},
    {"REACT_TO_DIE_SPECIFIC", 380},
    {"RESPONSE_TO_COMPLIMENT2", 388},
    {"RESPONSE_TO_COMPLIMENT3", 392},
    {"RESPONSE_TO_INSULT1", 396},
    {"RESPONSE_TO_INSULT2", 400},
    {"RESPONSE_TO_INSULT3", 404},
    {"SELECT_ACTION1", 292},
    {"SELECT_ACTION2", 296},
    {"SELECT_ACTION3", 300},
    {"SELECT_ACTION4", 304},
    {"SELECT_ACTION5", 308},
    {"SELECT_ACTION6", 312},
    {"SELECT_ACTION7", 316},
    {"SELECT_COMMON1", 268},
    {"SELECT_COMMON2", 272},
    {"SELECT_COMMON3", 276},
    {"SELECT_COMMON4", 280},
    {"SELECT_COMMON5", 284},
    {"SELECT_COMMON6", 288},
    {"SELECT_RARE1", 416},
    {"SELECT_RARE2", 420},
    {"SET_A_TRAP", 452},
    {"SPECIAL1", 364},
    {"SPECIAL2", 368},
    {"SPECIAL3", 372},
    {"SPELL_DISRUPTED", 448},
    {"STORE_NAME", 12},
    {"TARGET_IMMUNE", 432},
    {"TIRED", 192},
    {"UNHAPPY_ANNOYED", 176},
    {"UNHAPPY_BREAKING", 184},
    {"UNHAPPY_SERIOUS", 180},
    {"UNIDENTIFIED_DESC", 80},
}};

constexpr bool sorted_by_name() {
    for (size_t i = 1; i < kConstants.size(); ++i)
        if (!(kConstants[i - 1].name < kConstants[i].name)) return false;
    return true;
}
static_assert(sorted_by_name());

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Every occurrence of key, left to right, replaced by value in one pass: the inserted value is
// not searched again.
std::string replace_key(const std::string& text, const std::string& key, const std::string& value) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, from)) {
        out.append(text, from, at - from);
        out += value;
        from = at + key.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

// The first entry after `after` (in table order; every entry when it is null) whose key occurs in
// text. A key starts and ends with "%", so only the texts between two "%" of the text, no longer
// than the longest name, can be names: this avoids a walk over the whole table for each text.
const VariableTable::value_type* next_key_in(const std::string& text, const VariableState& s,
                                             const std::string* after) {
    const VariableTable::value_type* best = nullptr;
    for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1)) {
        for (size_t j = text.find('%', i + 1);
             j != std::string::npos && j - i - 1 <= s.longest_name; j = text.find('%', j + 1)) {
            std::string_view name(text.data() + i + 1, j - i - 1);
            if (after && name <= *after) continue;
            if (best && name >= best->first) continue;
            auto it = s.variables.find(name);
            if (it != s.variables.end()) best = &*it;
        }
    }
    return best;
}

// The entries are applied one after the other in table order, each to the text left by the ones
// before it; entries whose key does not occur change nothing and are skipped.
std::string substitute_variables(std::string text) {
    const VariableState& s = variable_state();
    if (s.variables.empty()) return text;
    const std::string* after = nullptr;
    while (const VariableTable::value_type* entry = next_key_in(text, s, after)) {
        text = replace_key(text, "%" + entry->first + "%", entry->second);
        after = &entry->first;
    }
    return text;
}

// Constant values are digits, which are word characters like the names they replace, so one
// scan over the words of the text does what one pass per constant would.
std::string substitute_constants(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!is_word_char(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        size_t end = i;
        while (end < text.size() && is_word_char(text[end])) ++end;
        std::string_view word(text.data() + i, end - i);
        if (auto value = constant_value(word))
            out += std::to_string(*value);
        else
            out += word;
        i = end;
    }
    return out;
}

}  // namespace

void VariableState::reset() {
    *this = VariableState();
}

VariableState& variable_state() {
    return state;
}

std::span<const Constant> constant_table() {
    return kConstants;
}

std::optional<int32_t> constant_value(std::string_view name) {
    auto it = std::lower_bound(kConstants.begin(), kConstants.end(), name,
                               [](const Constant& c, std::string_view n) { return c.name < n; });
    if (it == kConstants.end() || it->name != name) return std::nullopt;
    return it->value;
}

void tp2_set_var(const std::string& name, const std::string& value) {
    VariableState& s = variable_state();
    if (s.debug_assign) log_and_print("Processing SET ~%s~ = ~%s~\n", name.c_str(), value.c_str());
    s.variables[name] = value;
    s.longest_name = std::max(s.longest_name, name.size());
}

void set_game_variables(const std::string& ee_language) {
    // Set by the program, not by the mod: --debug-assign does not list it.
    VariableState& s = variable_state();
    const std::string name = "EE_LANGUAGE";
    s.variables[name] = ee_language;
    s.longest_name = std::max(s.longest_name, name.size());
}

std::string tp2_substitute(std::string_view text) {
    return substitute_constants(substitute_variables(std::string(text)));
}

std::string tp2_substitute_vars(std::string_view text) {
    return substitute_variables(std::string(text));
}

}  // namespace mirel::installer
