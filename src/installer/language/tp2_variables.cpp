/*
 * Keeps the installer's variables, array keys and constants, and replaces "%name%" references in
 * texts. There is one state for the whole process. An array element is an ordinary variable with a
 * joined name; the array table holds only key tuples and their order. The functions that set,
 * unset or clear tell the innermost open VariableScope before they touch a table, because the
 * scope copies the old value at that moment and puts it back in its destructor. Constants live
 * apart in a fixed sorted table and are not undone or changed.
 */
#include "installer/language/tp2_variables.h"

#include <algorithm>
#include <array>
#include <string>

#include <sys/utsname.h>

#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"

namespace mirel::installer {

namespace {

// x86 and amd64 by their common names, other machines as the system calls them.
std::string machine_name() {
    struct utsname names {};
    if (uname(&names) != 0) return "unknown";
    std::string machine = ascii_lower(std::string(names.machine));
    if (machine == "x86_64") return "amd64";
    // Matches the four-letter family "i386" to "i686": an "i", one character of any kind, then
    // "86".
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return "x86";
    return machine;
}

// Runs while static objects are initialised, before main, so whatever reset calls must not rely on
// another source file's dynamically initialised objects.
VariableState make_state() {
    VariableState s;
    s.reset();
    return s;
}

VariableState state = make_state();

// Byte offsets of string references: the soundset slots of a creature (four bytes each from
// INITIAL_MEETING), the names and descriptions of items and spells, and a store's name; the bits
// BIT0 to BIT31; and the offsets of the resource-name fields of creatures and areas. Several
// names share a value. Kept sorted so that a lookup can bisect.
constexpr std::array<Constant, 126> kConstants{{
    {"AREA_CITY", 252},
    {"AREA_DAY", 260},
    {"AREA_DUNGEON", 256},
    {"AREA_FOREST", 248},
    {"AREA_NIGHT", 264},
    {"AREA_SCRIPT", 0x94},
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
    {"BIT0", 1},
    {"BIT1", 2},
    {"BIT10", 1024},
    {"BIT11", 2048},
    {"BIT12", 4096},
    {"BIT13", 8192},
    {"BIT14", 16384},
    {"BIT15", 32768},
    {"BIT16", 65536},
    {"BIT17", 131072},
    {"BIT18", 262144},
    {"BIT19", 524288},
    {"BIT2", 4},
    {"BIT20", 1048576},
    {"BIT21", 2097152},
    {"BIT22", 4194304},
    {"BIT23", 8388608},
    {"BIT24", 16777216},
    {"BIT25", 33554432},
    {"BIT26", 67108864},
    {"BIT27", 134217728},
    {"BIT28", 268435456},
    {"BIT29", 536870912},
    {"BIT3", 8},
    {"BIT30", 1073741824},
    {"BIT31", -2147483647 - 1},
    {"BIT4", 16},
    {"BIT5", 32},
    {"BIT6", 64},
    {"BIT7", 128},
    {"BIT8", 256},
    {"BIT9", 512},
    {"BORED", 196},
    {"COMPLIMENT1", 352},
    {"COMPLIMENT2", 356},
    {"COMPLIMENT3", 360},
    {"CRITICAL_HIT", 424},
    {"CRITICAL_MISS", 428},
    {"DAMAGE", 236},
    {"DEATHVAR", 0x280},
    {"DESC", 84},
    {"DIALOG", 0x2cc},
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
    {"PORTRAIT_LARGE", 0x3c},
    {"PORTRAIT_SMALL", 0x34},
    {"REACT_TO_DIE_GENERAL", 376},
    {"REACT_TO_DIE_SPECIFIC", 380},
    {"RESPONSE_TO_COMPLIMENT2", 388},
    {"RESPONSE_TO_COMPLIMENT3", 392},
    {"RESPONSE_TO_INSULT1", 396},
    {"RESPONSE_TO_INSULT2", 400},
    {"RESPONSE_TO_INSULT3", 404},
    {"SCRIPT_CLASS", 0x250},
    {"SCRIPT_DEFAULT", 0x268},
    {"SCRIPT_GENERAL", 0x260},
    {"SCRIPT_OVERRIDE", 0x248},
    {"SCRIPT_RACE", 0x258},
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
    // The long spelling of the same slot, as creature mods write it.
    {"UNHAPPY_BREAKING_POINT", 184},
    {"UNHAPPY_SERIOUS", 180},
    {"UNIDENTIFIED_DESC", 80},
}};

// The comparison is strict, so a duplicate name fails as well as a misplaced one. Order is by
// character, which puts BIT19 before BIT2.
constexpr bool sorted_by_name() {
    for (size_t i = 1; i < kConstants.size(); ++i)
        if (!(kConstants[i - 1].name < kConstants[i].name)) return false;
    return true;
}
// A constant added in the wrong place stops the build instead of making lookups miss. An array
// size larger than the list is caught too, since the spare entries have empty names at the end.
static_assert(sorted_by_name());

// Lets a name that does not begin with a capital skip the search.
constexpr bool all_begin_upper() {
    for (const Constant& c : kConstants)
        if (c.name.empty() || c.name[0] < 'A' || c.name[0] > 'Z') return false;
    return true;
}
// constant_value turns away names without a leading capital, so a constant spelled otherwise could
// never be found.
static_assert(all_begin_upper());

}  // namespace

// The assignment replaces every field by its default, debug_assign included, so the scope pointer
// is carried across by hand. The scope must copy the tables before that. Telling the innermost one
// is enough: it restores everything when it closes, and the scopes around it then see no change.
void VariableState::reset() {
    VariableScope* open = scope;
    if (open) open->note_reset();
    *this = VariableState();
    scope = open;
    // The predefined values are written straight into the table, so they are neither printed nor
    // recorded one by one; the scope's copy of the old tables already covers them.
    variables["TAB"] = "\t";
    variables["LNL"] = "\n";
    variables["MNL"] = "\r";
    variables["WNL"] = "\r\n";
    variables["MIREL_OS"] = "unix";
    variables["MIREL_ARCH"] = machine_name();
    variables["MIREL_VER"] = kVersion;
    variables["USER_DIRECTORY"] = ".";
    variables["MIREL_EXECUTABLE"] = platform::executable_path();
}

VariableState& variable_state() {
    return state;
}

std::span<const Constant> constant_table() {
    return kConstants;
}

std::optional<int32_t> constant_value(std::string_view name) {
    if (name.empty() || name[0] < 'A' || name[0] > 'Z') return std::nullopt;
    // The bisection gives the first entry not below the name, which need not be the name itself:
    // "BIT33" lands on BIT4. Hence the comparison that follows.
    auto it = std::lower_bound(kConstants.begin(), kConstants.end(), name,
                               [](const Constant& c, std::string_view n) { return c.name < n; });
    if (it == kConstants.end() || it->name != name) return std::nullopt;
    return it->value;
}

void tp2_set_var(const std::string& name, const std::string& value) {
    VariableState& s = variable_state();
    if (s.debug_assign) log_and_print("Processing SET ~%s~ = ~%s~\n", name.c_str(), value.c_str());
    // Has to come before the write, or the scope would save the new value as the old one.
    if (s.scope) s.scope->note_variable(name);
    // The value may be a reference to another variable's text in this same table; an unordered_map
    // leaves its elements where they are when it grows, so the reference stays good if the name is
    // new.
    s.variables[name] = value;
}

void tp2_set_var(const std::string& name, std::string&& value) {
    VariableState& s = variable_state();
    if (s.debug_assign) log_and_print("Processing SET ~%s~ = ~%s~\n", name.c_str(), value.c_str());
    if (s.scope) s.scope->note_variable(name);
    // The move comes last because the debug line still needs the text.
    s.variables[name] = std::move(value);
}

void set_game_variables(const std::string& ee_language) {
    // Set by the program, not by the mod: --debug-assign does not list it.
    VariableState& s = variable_state();
    const std::string name = "EE_LANGUAGE";
    // Recorded like any other change, so a value set inside a scope goes away with it.
    if (s.scope) s.scope->note_variable(name);
    s.variables[name] = ee_language;
}

// With x set to "%y%", "a%x%b" gives "a%y%b": the inserted value is appended to the output and the
// scan goes on after the closing "%".
std::string tp2_substitute(std::string_view text) {
    const VariableTable& variables = variable_state().variables;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t percent = text.find('%', i);
        if (percent == std::string_view::npos) break;
        out.append(text, i, percent - i);
        const size_t close = text.find('%', percent + 1);
        // An empty name is no reference. In "50%%x%" with x at 7, the first "%" is kept and the
        // second opens "%x%", giving "50%7".
        if (close != std::string_view::npos && close > percent + 1) {
            auto it = variables.find(text.substr(percent + 1, close - percent - 1));
            if (it != variables.end()) {
                out += it->second;
                i = close + 1;
                continue;
            }
        }
        // Not a reference: the "%" stays, and the next character may open one.
        out += '%';
        // Moves past one character only, so the "%" that would have closed an unset name can open
        // the next. With only x set, to 7, "%a%x%" gives "%a7".
        i = percent + 1;
    }
    // Adds the tail after the last "%"; nothing is left when the text ended in a reference or a
    // kept "%".
    if (i < text.size()) out.append(text, i);
    return out;
}

// Later rounds resolve references that values brought in: with x as "%y%" and y as 3, "%x%"
// becomes "%y%" after one round and "3" after two. The round limit also ends a variable that
// refers to itself. Zero or fewer rounds return the text as it is.
std::string tp2_substitute_rounds(std::string_view text, int rounds) {
    if (rounds <= 0 || text.find('%') == std::string_view::npos) return std::string(text);
    std::string out = tp2_substitute(text);
    // A round over text without "%" would change nothing.
    for (int round = 1; round < rounds && out.find('%') != std::string::npos; ++round)
        out = tp2_substitute(out);
    return out;
}

std::string tp2_substitute_vars(std::string_view text) {
    return tp2_substitute(text);
}

void tp2_unset_var(const std::string& name) {
    VariableState& s = variable_state();
    // The old value is noted before the erase. For a name that is not set, the scope notes its
    // absence and the erase does nothing.
    if (s.scope) s.scope->note_variable(name);
    s.variables.erase(name);
}

// Array "a" with keys "1" and "b" gives "a_1_b"; without keys the name is the array's own. The
// length is summed first so that the text is allocated once.
std::string array_element_name(const std::string& array, const std::vector<std::string>& keys) {
    size_t size = array.size();
    for (const std::string& key : keys) size += 1 + key.size();
    std::string name;
    name.reserve(size);
    name += array;
    for (const std::string& key : keys) {
        name += '_';
        name += key;
    }
    return name;
}

void array_add_keys(const std::string& array, const std::vector<std::string>& keys) {
    VariableState& s = variable_state();
    if (s.scope) s.scope->note_array(array);
    // The first tuple written creates the array's entry. The scope was told just before, so it can
    // record that the array did not exist.
    ArrayKeys& list = s.arrays[array];
    // A short list is searched as it is; the set is built once the list has grown.
    constexpr size_t kSearched = 16;
    if (list.order.size() < kSearched) {
        if (std::find(list.order.begin(), list.order.end(), keys) == list.order.end())
            list.order.push_back(keys);
        return;
    }
    // The set stays empty while the list is short, so differing sizes mean that it has still to be
    // built, on the seventeenth tuple at the earliest. From then on the two grow together, and the
    // insertion both tests for a duplicate and records the tuple.
    if (list.known.size() != list.order.size())
        list.known = std::set<std::vector<std::string>>(list.order.begin(), list.order.end());
    if (list.known.insert(keys).second) list.order.push_back(keys);
}

void array_clear(const std::string& array) {
    VariableState& s = variable_state();
    auto it = s.arrays.find(array);
    if (it == s.arrays.end()) return;
    if (s.scope) s.scope->note_array(array);
    // The key list is the only record of which variables belong to the array, so the elements are
    // erased while it still exists and the entry goes last. Each element is noted separately,
    // because the scope's copy of the array holds keys and no values.
    for (const std::vector<std::string>& keys : it->second.order) {
        const std::string element = array_element_name(array, keys);
        if (s.scope) s.scope->note_variable(element);
        s.variables.erase(element);
    }
    s.arrays.erase(it);
}

// Returns a copy, so a loop over it is not disturbed when its body adds keys to the array or
// clears it. An unknown array gives an empty list.
std::vector<std::vector<std::string>> array_keys(const std::string& array) {
    const VariableState& s = variable_state();
    auto it = s.arrays.find(array);
    if (it == s.arrays.end()) return {};
    return it->second.order;
}

// The new order must hold the same tuples as before, only rearranged: the search set is left
// alone, and array_add_keys rebuilds it only when the sizes differ.
void array_set_order(const std::string& array, std::vector<std::vector<std::string>> order) {
    VariableState& s = variable_state();
    if (s.scope) s.scope->note_array(array);
    s.arrays[array].order = std::move(order);
}

// Puts itself in front of the scope that was innermost. Scopes must therefore close in the reverse
// order of opening, as local objects do.
VariableScope::VariableScope() : outer_(variable_state().scope) {
    variable_state().scope = this;
}

VariableScope::~VariableScope() {
    VariableState& s = variable_state();
    // Putting values back is no change to record.
    s.scope = outer_;
    size_t variable_changes = variables_.size(), array_changes = arrays_.size();
    // After a reset the tables from just before it come back first, and then only the changes
    // recorded earlier are undone. Say x goes from 1 to 2 before the reset: the tables bring back
    // 2 and the record 1. A name first changed after the reset was recorded as it stood in the
    // fresh tables, and replaying that would spoil the restored value.
    if (variables_before_reset_) {
        s.variables = std::move(*variables_before_reset_);
        s.arrays = std::move(arrays_before_reset_);
        variable_changes = variable_changes_before_reset_;
        array_changes = array_changes_before_reset_;
    }
    // Each name is recorded once, with its first old value, so the order of undoing does not
    // matter. A record without a value means that the variable did not exist and is erased. The
    // contents can be moved out because the scope is ending.
    for (size_t i = 0; i < variable_changes; ++i) {
        auto& [name, value] = variables_[i];
        if (value)
            s.variables.insert_or_assign(std::move(name), std::move(*value));
        else
            s.variables.erase(name);
    }
    for (size_t i = 0; i < array_changes; ++i) {
        auto& [name, keys] = arrays_[i];
        if (keys)
            s.arrays.insert_or_assign(std::move(name), std::move(*keys));
        else
            s.arrays.erase(name);
    }
}

void VariableScope::note_variable(const std::string& name) {
    // A function's scope changes a handful of names: a scan of them is cheaper than a set,
    // which is built only once a scope has changed many.
    constexpr size_t kScanned = 16;
    if (variables_.size() < kScanned) {
        for (const auto& [seen, value] : variables_)
            if (seen == name) return;
    } else {
        // An empty set means that it has not been built yet. It takes in the names recorded so
        // far, and later names go into both the set and the list.
        if (seen_variables_.empty())
            for (const auto& [seen, value] : variables_) seen_variables_.insert(seen);
        if (!seen_variables_.insert(name).second) return;
    }
    // The old text is copied, since the caller is about to overwrite or erase it; an unset
    // variable is recorded as having no value.
    const VariableTable& variables = variable_state().variables;
    auto it = variables.find(name);
    variables_.emplace_back(name, it == variables.end() ? std::nullopt
                                                        : std::optional<std::string>(it->second));
}

// Copies the whole key list on an array's first change in this scope, so undoing brings back the
// order as well as the tuples. Later changes return at once.
void VariableScope::note_array(const std::string& name) {
    if (!seen_arrays_.insert(name).second) return;
    const auto& arrays = variable_state().arrays;
    auto it = arrays.find(name);
    arrays_.emplace_back(name,
                         it == arrays.end() ? std::nullopt : std::optional<ArrayKeys>(it->second));
}

void VariableScope::note_reset() {
    // Only the first reset matters: the tables saved then already undo whatever happens
    // afterwards, later resets included.
    if (variables_before_reset_) return;
    const VariableState& s = variable_state();
    variables_before_reset_ = s.variables;
    arrays_before_reset_ = s.arrays;
    // These counts split the records: those below them are replayed on top of the saved tables,
    // and the rest are passed over.
    variable_changes_before_reset_ = variables_.size();
    array_changes_before_reset_ = arrays_.size();
}

}  // namespace mirel::installer
