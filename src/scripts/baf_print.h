// The BCS decompiler: compiled scripts, action lists and trigger lists printed as BAF source,
// with numbers named through the IDS tables and arguments laid out by the IDS prototypes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "scripts/baf_game.h"
#include "scripts/bcs_script.h"

namespace mirel::resources {
struct GameContext;
}

namespace mirel::scripts {

namespace print_item {
struct Script {
    const BcsScript& value;
};
struct Actions {
    const std::vector<BcsAction>& value;
};
struct Triggers {
    const std::vector<BcsTrigger>& value;
};
}  // namespace print_item
// What print_baf prints: whole blocks, or bare lines without indentation.
using PrintItem = std::variant<print_item::Script, print_item::Actions, print_item::Triggers>;

// How parameters named STRREF or STRINGREF are printed, for callers with their own notation;
// empty for plain numbers.
using StrrefPrinter = std::function<std::string(int32_t)>;

// Prints the item to output line by line; on a failure the lines printed so far stay written.
// Fails when a number is in no IDS file ("Cannot resolve ..." is printed first) or a prototype
// asks for an argument the record cannot supply. With comments, names of creatures, items,
// spells and talk-table texts follow the lines they belong to.
void print_baf(const ScriptGame& game, ScriptOutput& output, const PrintItem& item, bool comments,
               const StrrefPrinter& strref_printer = {});
void print_baf(resources::GameContext& game, ScriptOutput& output, const PrintItem& item,
               bool comments, const StrrefPrinter& strref_printer = {});

// The TRIGGER.IDS or ACTION.IDS line a record was compiled from: among the lines of its number,
// the last-defined one whose string parameters fit the record's strings, else the last-defined.
const IdsEntry& resolve_trigger_entry(const ScriptGame& game, const BcsTrigger& trigger);
const IdsEntry& resolve_action_entry(const ScriptGame& game, const BcsAction& action);
const IdsEntry& resolve_trigger_entry(resources::GameContext& game, const BcsTrigger& trigger);
const IdsEntry& resolve_action_entry(resources::GameContext& game, const BcsAction& action);

// Decompiles a BCS (or BS) file, or the game resource of that name when there is no such file,
// into output_dir/<NAME>.BAF in text mode; a .BAF argument is compiled and printed back. Errors
// are printed ("ERROR: problem printing script [...]", "ERROR: problem handling [...]") and not
// passed on.
void decompile_bcs_file(resources::GameContext& game, const std::string& file,
                        const std::string& output_dir);

}  // namespace mirel::scripts
