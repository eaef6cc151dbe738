// IDS files: the game's symbol tables. Each line binds a number to a name; ACTION.IDS and
// TRIGGER.IDS also give the prototype of every action and trigger, for example
//
//     17 DoThing(O:Target*,I:Value*Spell)
//
// declares action 17 with an object parameter and an integer parameter named in SPELL.IDS.
// The first line of a file is a header and is skipped unread, whatever it holds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mirel::scripts {

// The order is significant: it is the order of the argument types everywhere.
enum class ArgType { Object, Action, Point, String, Integer };

// "object", "action", "point", "string", "integer" (used in type-mismatch messages).
const char* arg_type_name(ArgType type);

struct IdsParam {
    ArgType type = ArgType::Object;
    std::string name;      // as written; may be empty
    std::string ids_file;  // the IDS file naming the values, as written; empty when none
};

struct IdsEntry {
    int32_t number = 0;
    std::string name;
    std::vector<IdsParam> params;  // empty for lines without a parenthesised list
};

namespace detail {
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
}  // namespace detail

// The entries of one file with hash lookups by number, by exact name and by upper-cased name.
// When several lines share a key the one that comes last in the file is found, and the entries
// of one number are listed last-defined first.
class IdsTable {
  public:
    IdsTable() = default;
    explicit IdsTable(std::vector<IdsEntry> entries);

    const std::vector<IdsEntry>& entries() const { return entry_list; }
    const IdsEntry* find_number(int32_t number) const;
    // Last-defined first; empty when the number is absent.
    std::vector<const IdsEntry*> find_all_of_number(int32_t number) const;
    const IdsEntry* find_exact_name(std::string_view name) const;
    const IdsEntry* find_upper_name(std::string_view upper_name) const;
    // The exact name first, then the upper-cased one.
    const IdsEntry* find_name(std::string_view symbol) const;

  private:
    static constexpr uint32_t none = UINT32_MAX;
    std::vector<IdsEntry> entry_list;
    // For each entry, the index of the earlier entry with the same number (none at the bottom).
    std::vector<uint32_t> previous_of_number;
    std::unordered_map<int32_t, uint32_t> by_number;
    std::unordered_map<std::string, uint32_t, detail::StringHash, std::equal_to<>> by_name;
    std::unordered_map<std::string, uint32_t, detail::StringHash, std::equal_to<>> by_upper_name;
};

// True when the IDS file `upper_name` is read with the plain lexer, whose words may hold
// parentheses and commas; ACTION and TRIGGER always keep the prototype lexer.
bool uses_plain_lexer(std::string_view upper_name, bool has_subrace_ids);

// Lexes and parses the text of NAME.IDS (`upper_name` is NAME, upper case, without extension)
// under a parse context of that name, timed as "parsing .ids files", and reports it parsed.
// Syntax errors are positioned reports followed by a ParseFailure; a text without any line
// break fails as well.
IdsTable parse_ids(const std::string& upper_name, const std::string& text, bool has_subrace_ids);

// How the IDS tables reach the game: the cache key, the flag that selects the lexer and the
// object layout, and the fetch of a resource. The game context provides one.
struct IdsSource {
    std::string game_dir;  // tables are cached per game directory
    bool has_subrace_ids = false;
    // The bytes of resource NAME.IDS given NAME upper-cased without extension; fails (after its
    // own report) when the resource does not exist.
    std::function<std::string(const std::string& upper_name)> fetch;
};

// The parsed table NAME (any case, without extension), parsed at most once per game. Failures
// (missing resource, syntax error) propagate and leave nothing in the cache.
const IdsTable& get_ids_table(const IdsSource& game, std::string_view name);

// The last entry of `number`; NotFound("not found") when absent.
const IdsEntry& ids_entry_of_number(const IdsSource& game, std::string_view ids, int32_t number);
// All entries of `number`, last-defined first.
std::vector<const IdsEntry*> ids_entries_of_number(const IdsSource& game, std::string_view ids,
                                                   int32_t number);
// By exact name, then by upper-cased name; NotFound("not found") when both miss.
const IdsEntry& ids_entry_of_name(const IdsSource& game, std::string_view ids,
                                  std::string_view symbol);
int32_t ids_number_of_name(const IdsSource& game, std::string_view ids, std::string_view symbol);
// The name of `number`, or the number in decimal when the table cannot be loaded or lacks it.
std::string ids_name_of_number(const IdsSource& game, std::string_view ids, int32_t number);

// The IDS file naming position `position` (from 0) of a bracketed object specifier; the
// extended list (with SUBRACE and ALIGNMNT) is for games with SUBRACE.IDS.
std::string specifier_ids_name(bool extended, int position);

inline constexpr const char* object_ids_name = "OBJECT";
inline constexpr const char* spell_ids_name = "SPELL";

// The tables parsed during the run: game directory -> upper-case IDS name -> table.
struct IdsCacheState {
    std::unordered_map<std::string, std::unordered_map<std::string, IdsTable>> games{7};
    // The last tables asked for, by the name as asked: a script asks for the same dozen tables
    // for every argument it compiles or prints.
    struct Recent {
        std::string game_dir;
        std::string name;
        const IdsTable* table = nullptr;
    };
    std::array<Recent, 16> recent{};
    size_t next_recent = 0;
    void reset() {
        games.clear();
        recent = {};
        next_recent = 0;
    }
};
IdsCacheState& ids_cache_state();

}  // namespace mirel::scripts
