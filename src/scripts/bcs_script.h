// BCS, the game's compiled script: a text of two-letter keywords and numbers. Written layout
// (%d signed decimal, %s verbatim, every line ending in LF):
//
//   script     SC\n  cond-response*  SC\n
//   cond-resp  CR\nCO\n  trigger*  CO\nRS\n  response*  RS\nCR\n
//   trigger    TR\n%d %d %d %d %d "%s" "%s" <object>TR\n
//              id int1 negated(1/0) int2 int3 str1 str2
//   response   RE\n%d <action>* RE\n                  weight; the first AC follows the digits
//   action     AC\n%d <actor><object2><object3>%d %d %d %d %d"%s" "%s" AC\n
//              id ... int1 x y int2 int3 str1 str2
//   object     short:    OB\n ea general race class specific gender alignment id0..id4 "name"OB\n
//                        (each number followed by one space)
//              extended: OB\n ea general race subrace specific gender alignment class id0..id4
//                        [r0.r1.r2.r3] "name" extra1 extra2 OB\n
//
// The reader is more lenient than the writer: it also takes the short trigger form (TR id int1
// object TR), actions without int3 or their strings, objects of either layout with or without
// a region, ~tilde~ strings and comments.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"

namespace mirel::scripts {

struct BcsObject {
    int32_t ea = 0;
    int32_t general = 0;
    int32_t race = 0;
    int32_t subrace = 0;
    int32_t class_ = 0;
    int32_t specific = 0;
    int32_t gender = 0;
    int32_t alignment = 0;
    // OBJECT.IDS functions, innermost first: identifiers[0] applies to the specifiers or the
    // name, identifiers[1] to its result, and so on; unused slots are 0.
    std::array<int32_t, 5> identifiers{};
    std::string name;  // a script name; empty when the object is not named
    std::array<int32_t, 4> region{-1, -1, -1, -1};
    int32_t extra1 = 0;  // extended layout only
    int32_t extra2 = 0;
};

struct BcsPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct BcsTrigger {
    int32_t id = 0;  // TRIGGER.IDS
    bool negated = false;
    int32_t int1 = 0;
    int32_t int2 = 0;
    std::string str1;
    std::string str2;
    BcsObject object;
    int32_t int3 = 0;
};

struct BcsAction {
    int32_t id = 0;   // ACTION.IDS
    BcsObject actor;  // who is made to act (ActionOverride); empty for a plain action
    BcsObject object2;
    BcsObject object3;
    int32_t int1 = 0;
    BcsPoint point;
    int32_t int2 = 0;
    int32_t int3 = 0;
    std::string str1;
    std::string str2;
};

struct BcsResponse {
    int weight = 0;
    std::vector<BcsAction> actions;
};

// One IF ... THEN ... END block: the triggers are and-ed; one response is chosen by weight.
struct CondResponse {
    std::vector<BcsTrigger> triggers;
    std::vector<BcsResponse> responses;
};

using BcsScript = std::vector<CondResponse>;

inline BcsObject empty_object() {
    return BcsObject{};
}
inline BcsTrigger empty_trigger() {
    return BcsTrigger{};
}
inline BcsAction empty_action() {
    return BcsAction{};
}

// Whether the object names anything: subrace, region and the extras are not looked at.
bool object_is_set(const BcsObject& object);

// An argument matched to a prototype parameter: Int, String, Object, Point, in this order.
using ArgValue = std::variant<int32_t, std::string, BcsObject, BcsPoint>;

// A variable and its scope stored as one string, the scope (6 characters, such as GLOBAL or an
// area name) first.
struct ScopedName {
    std::string name;
    std::string scope;
};
ScopedName unpack_scope(std::string_view stored);

// 1 when the first pair of strings of the action or trigger `number` is stored packed in str1,
// 2 when both pairs are (str1 and str2), 0 when none is.
int packing_kind(int32_t number);

// Where scripts are written: an open file channel or a text buffer, which receive the same
// characters.
class ScriptOutput {
  public:
    explicit ScriptOutput(Channel& channel) : target(&channel) {}
    explicit ScriptOutput(std::string& buffer) : target(&buffer) {}

    void write(std::string_view text);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The text buffer, or null for a channel.
    std::string* buffer() const;

  private:
    std::variant<Channel*, std::string*> target;
};

// Reads a BCS text under a parse context named file_name, timed as "parsing .bcs files". Syntax
// errors are positioned reports followed by a ParseFailure; no part of the script is returned.
BcsScript parse_bcs(const std::string& file_name, std::string text);

// Writes the exact BCS text; has_subrace_ids selects the extended object layout.
void save_bcs(bool has_subrace_ids, ScriptOutput& output, const BcsScript& script);
// The same text written a block at a time: the opening line, each block, the closing line.
void append_bcs_start(std::string& out);
void append_bcs_block(bool has_subrace_ids, std::string& out, const CondResponse& block);
void append_bcs_end(std::string& out);

}  // namespace mirel::scripts
