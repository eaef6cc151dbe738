// The BAF compiler: script source to BcsScript.
//
//   script   := block*
//   block    := IF trigger* THEN response* END
//   trigger  := [!] word ( [arg (, arg)*] )
//             | [!] TRIGGEROVERRIDE ( arg , trigger )
//   response := RESPONSE # integer action*
//   action   := word ( [arg (, arg)*] )
//             | ACTIONOVERRIDE ( arg , word ( [arg (, arg)*] ) [)]
//   arg      := word [( [arg] )] | integer | "string" | ~tilde~ [sound] [~tilde~ [sound]]
//             | @n | [ [element (. element)*] ]
//   sound    := [ word ]
//   element  := integer | ANYONE | word
//
// Names are looked up in TRIGGER.IDS and ACTION.IDS and the written arguments are matched to
// the prototypes found there; tilde strings and @n become strrefs while they are read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/parse_context.h"
#include "scripts/baf_game.h"
#include "scripts/bcs_script.h"

namespace mirel::resources {
struct GameContext;
}

namespace mirel::scripts {

struct BafArg;

// A bare word: an IDS symbol or an object function.
struct BafSymbol {
    std::string text;
};
// A double-quoted string.
struct BafString {
    std::string text;
};
// [a.b.c]: each element an integer (ANYONE is 0) or a word.
using BafElement = std::variant<int32_t, std::string>;
struct BafBracket {
    std::vector<BafElement> elements;
};
// F(x); F() stands for F(Myself).
struct BafCompound {
    std::string word;
    std::shared_ptr<const BafArg> inner;
};
// Tilde strings and @n are already strrefs here, so they are Int values.
struct BafArg {
    std::variant<BafSymbol, int32_t, BafString, BafBracket, BafCompound> value;
};

// The three entry points read the whole text of buffer, under the current parse context.
BcsScript parse_baf_script(const ScriptGame& game, const std::shared_ptr<LexerBuffer>& buffer);
// parse_baf_script and save_bcs in one pass, a block at a time, so that a large script is never
// held whole: the BCS text of the script.
std::string compile_baf_script(const ScriptGame& game, const std::shared_ptr<LexerBuffer>& buffer,
                               bool has_subrace_ids);
std::vector<BcsTrigger> parse_baf_triggers(const ScriptGame& game,
                                           const std::shared_ptr<LexerBuffer>& buffer);
std::vector<BcsAction> parse_baf_actions(const ScriptGame& game,
                                         const std::shared_ptr<LexerBuffer>& buffer);

BcsScript parse_baf_script(resources::GameContext& game,
                           const std::shared_ptr<LexerBuffer>& buffer);
std::vector<BcsTrigger> parse_baf_triggers(resources::GameContext& game,
                                           const std::shared_ptr<LexerBuffer>& buffer);
std::vector<BcsAction> parse_baf_actions(resources::GameContext& game,
                                         const std::shared_ptr<LexerBuffer>& buffer);

// One trigger or action from its written name and arguments (the parser's last step). Reports
// that recover are printed at the current parse position; the others end the compilation.
BcsTrigger compile_trigger(const ScriptGame& game, bool negated, const std::string& name,
                           const std::vector<BafArg>& args);
BcsAction compile_action(const ScriptGame& game, const std::string& name,
                         const std::vector<BafArg>& args);
// Makes `actor` the one who performs the compiled action.
void apply_action_override(const ScriptGame& game, const BafArg& actor, BcsAction& action);

// Compiles the BAF file into output_dir/<name>.bcs (binary, no backup), timed as "parsing .baf
// files". A failure prints "ERROR: problem loading [file]: ..." and passes on.
void compile_baf_file(resources::GameContext& game, const std::string& file,
                      const std::string& output_dir);

}  // namespace mirel::scripts
