/*
 * Builds hash lookups over parsed IDS entries and keeps the finished tables in one process-wide
 * cache. The free lookup functions go through get_ids_table, which tries the recent requests
 * first, then the tables of the game, and only then fetches and parses. What they return, apart
 * from plain numbers and strings, points into a cached table, so resetting the cache state
 * invalidates it. Nothing here locks, and even a lookup that finds its table already parsed may
 * change the shared state.
 */
#include "scripts/ids_table.h"

#include "base/channel.h"
#include "base/failure.h"
#include "base/text.h"

namespace mirel::scripts {

namespace {
IdsCacheState cache_state;
// The least number of buckets each map of a table starts with, and the number reserved for the
// tables of one game.
constexpr size_t initial_capacity = 511;
constexpr const char* extended_specifiers[] = {"EA",    "GENERAL",  "RACE",   "SUBRACE",
                                               "CLASS", "SPECIFIC", "GENDER", "ALIGNMNT"};
constexpr const char* short_specifiers[] = {"EA",       "GENERAL", "RACE", "CLASS",
                                            "SPECIFIC", "GENDER",  "ALIGN"};
}  // namespace

IdsCacheState& ids_cache_state() {
    return cache_state;
}

const char* arg_type_name(ArgType type) {
    switch (type) {
        case ArgType::Object:
            return "object";
        case ArgType::Action:
            return "action";
        case ArgType::Point:
            return "point";
        case ArgType::String:
            return "string";
        case ArgType::Integer:
            return "integer";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

// Members are initialised in declaration order, entry_list first, so the maps must take their size
// from entry_list: the parameter has been moved from by then.
IdsTable::IdsTable(std::vector<IdsEntry> entries)
    : entry_list(std::move(entries)),
      by_number(std::max(initial_capacity, entry_list.size())),
      by_name(std::max(initial_capacity, entry_list.size())),
      by_upper_name(std::max(initial_capacity, entry_list.size())) {
    previous_of_number.resize(entry_list.size(), none);
    for (uint32_t i = 0; i < entry_list.size(); ++i) {
        const IdsEntry& entry = entry_list[i];
        auto [slot, fresh] = by_number.try_emplace(entry.number, i);
        // by_number keeps the newest entry of a number and previous_of_number links back to older
        // ones. With number 5 at indexes 0, 3 and 7, the map ends at 7 and the chain runs 7, 3, 0,
        // none.
        if (!fresh) {
            previous_of_number[i] = slot->second;
            slot->second = i;
        }
        by_name.insert_or_assign(entry.name, i);
        by_upper_name.insert_or_assign(ascii_upper(entry.name), i);
    }
}

const IdsEntry* IdsTable::find_number(int32_t number) const {
    auto it = by_number.find(number);
    return it == by_number.end() ? nullptr : &entry_list[it->second];
}

std::vector<const IdsEntry*> IdsTable::find_all_of_number(int32_t number) const {
    std::vector<const IdsEntry*> found;
    auto it = by_number.find(number);
    if (it == by_number.end()) return found;
    // Each link leads to a smaller index, so the walk always ends.
    for (uint32_t i = it->second; i != none; i = previous_of_number[i]) {
        found.push_back(&entry_list[i]);
    }
    return found;
}

const IdsEntry* IdsTable::find_exact_name(std::string_view name) const {
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : &entry_list[it->second];
}

// Does no case folding itself: a name that is not already upper case misses.
const IdsEntry* IdsTable::find_upper_name(std::string_view upper_name) const {
    auto it = by_upper_name.find(upper_name);
    return it == by_upper_name.end() ? nullptr : &entry_list[it->second];
}

const IdsEntry* IdsTable::find_name(std::string_view symbol) const {
    if (const IdsEntry* entry = find_exact_name(symbol)) return entry;
    // With Foo defined before FOO, the symbol Foo is found exactly, while foo misses above and
    // gets FOO, the later of the two.
    return find_upper_name(ascii_upper(symbol));
}

bool uses_plain_lexer(std::string_view upper_name, bool has_subrace_ids) {
    return has_subrace_ids && upper_name != "ACTION" && upper_name != "TRIGGER";
}

namespace {
// Overwrites the oldest slot of the ring; after slot 15 comes slot 0. Only a pointer is kept, so
// the table must be one stored in cache_state.games, whose elements stay in place when the map
// rehashes.
const IdsTable& remember(const IdsSource& game, std::string_view name, const IdsTable& table) {
    IdsCacheState::Recent& r = cache_state.recent[cache_state.next_recent];
    cache_state.next_recent = (cache_state.next_recent + 1) % cache_state.recent.size();
    r.game_dir = game.game_dir;
    r.name = std::string(name);
    r.table = &table;
    return table;
}
}  // namespace

const IdsTable& get_ids_table(const IdsSource& game, std::string_view name) {
    // Names are compared as spelled, so spell and SPELL take separate slots that lead to the same
    // table. Unused slots have a null table.
    for (const IdsCacheState::Recent& r : cache_state.recent)
        if (r.table && r.name == name && r.game_dir == game.game_dir) return *r.table;
    std::string upper = ascii_upper(name);
    auto game_it = cache_state.games.find(game.game_dir);
    if (game_it != cache_state.games.end()) {
        auto it = game_it->second.find(upper);
        if (it != game_it->second.end()) return remember(game, name, it->second);
    }
    // Checked only once both cache levels have missed, so a table parsed earlier is served even
    // without a fetch function.
    if (!game.fetch) throw Failure("no game loaded");
    // Fetch and parse before touching the cache, so that a failure leaves nothing behind.
    std::string text = game.fetch(upper);
    IdsTable table = parse_ids(upper, text, game.has_subrace_ids);
    if (game_it == cache_state.games.end()) {
        game_it = cache_state.games.try_emplace(game.game_dir).first;
        game_it->second.reserve(initial_capacity);
    }
    return remember(game, name, game_it->second.insert_or_assign(upper, std::move(table)).first->second);
}

const IdsEntry& ids_entry_of_number(const IdsSource& game, std::string_view ids, int32_t number) {
    const IdsEntry* entry = get_ids_table(game, ids).find_number(number);
    if (!entry) throw NotFound("not found");
    return *entry;
}

std::vector<const IdsEntry*> ids_entries_of_number(const IdsSource& game, std::string_view ids,
                                                   int32_t number) {
    return get_ids_table(game, ids).find_all_of_number(number);
}

const IdsEntry& ids_entry_of_name(const IdsSource& game, std::string_view ids,
                                  std::string_view symbol) {
    const IdsEntry* entry = get_ids_table(game, ids).find_name(symbol);
    if (!entry) throw NotFound("not found");
    return *entry;
}

int32_t ids_number_of_name(const IdsSource& game, std::string_view ids, std::string_view symbol) {
    return ids_entry_of_name(game, ids, symbol).number;
}

std::string ids_name_of_number(const IdsSource& game, std::string_view ids, int32_t number) {
    try {
        // Asks the table directly, so an absent number is a null pointer here and not an
        // exception; an absent 42 comes back as "42".
        if (const IdsEntry* entry = get_ids_table(game, ids).find_number(number)) {
            return entry->name;
        }
    } catch (const Failure&) {
        // A table that cannot be loaded is reported by its loader; the number stands in.
    }
    return std::to_string(number);
}

std::string specifier_ids_name(bool extended, int position) {
    // These counts must match the lengths of the two arrays. The lists part at position 3, which
    // is SUBRACE in the extended list and CLASS in the short one.
    int count = extended ? 8 : 7;
    if (position < 0 || position >= count) {
        throw Failure(format("Don't know what to do with the %dth specifier", position));
    }
    return extended ? extended_specifiers[position] : short_specifiers[position];
}

}  // namespace mirel::scripts
