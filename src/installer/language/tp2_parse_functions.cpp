// Functions and macros, inclusion, scopes and translations, scratch buffers, and the patches that
// read and write strings, tables and the creature and store formats.

#include <optional>
#include <string>
#include <utility>

#include "base/output.h"
#include "installer/language/tp2_grammar.h"
#include "installer/language/tp2_inline_files.h"

namespace mirel::installer::detail {

using dialogue::TokenKind;
using A = Tp2Action;
using P = Tp2Patch;

namespace {

// A plain word that only this form gives a meaning (EQUIP, FIRST, NULL, ...).
bool accept_word(dialogue::TokenStream& t, std::string_view word) {
    // The spelling must match exactly, letter case included, and the token must be a string: a
    // word that the lexer has already made a keyword needs accept_keyword instead. Without a match
    // nothing is consumed, so callers can try one word after another.
    if (!t.at(TokenKind::String) || t.peek().text != word) return false;
    t.drop();
    return true;
}

// A parameter or function name: a literal string or a bare word.
std::string name(Tp2Grammar& g) {
    return g.string();
}

// Whether the token being looked at is a string not followed by "=" (the next parameter
// without a value, or the next item after the list).
bool at_plain_name(Tp2Grammar& g) {
    return g.tokens().at(TokenKind::String) && g.tokens().peek_second().kind != TokenKind::Equals;
}

bool at_argument_word(Tp2Grammar& g) {
    dialogue::TokenStream& t = g.tokens();
    return t.at_keyword("INT_VAR") || t.at_keyword("STR_VAR") || t.at_keyword("RET") ||
           t.at_keyword("RET_ARRAY");
}

// A STR_VAR value: [EVAL...] string, an array element or a translation reference. Unlike the
// texts of SPRINT, a string here never takes a second one after it.
Tp2TextPart str_value(Tp2Grammar& g) {
    dialogue::TokenStream& t = g.tokens();
    // text_part already returns a whole part for these two forms; only a plain string needs the
    // wrapping below.
    if (t.at(TokenKind::Dollar) || t.at(TokenKind::TransRef)) return g.text_part(false);
    Tp2Text text = g.text();
    Tp2TextPart part;
    // The count of EVAL words is carried over by hand, because only the bare text goes into the
    // literal.
    part.eval_count = text.eval_count;
    part.source = dialogue::Literal{dialogue::LocalString{std::move(text.text), {}, {}, {}}};
    return part;
}

// INT_VAR, STR_VAR, RET and RET_ARRAY lists, in any order; `definition` reads the defaults of a
// definition (a STR_VAR default is a plain string there).
Tp2Arguments arguments(Tp2Grammar& g, bool definition) {
    Tp2Arguments args;
    dialogue::TokenStream& t = g.tokens();
    // Each turn reads one list keyword and its entries. A keyword may come again, and its entries
    // are then added after the earlier ones. The first token that opens no list ends the loop and
    // stays unconsumed: normally END after a call and BEGIN after a definition.
    for (;;) {
        if (t.accept_keyword("INT_VAR")) {
            while (t.at(TokenKind::String)) {
                Tp2IntParam param;
                param.name = name(g);
                // A name without "=" leaves value empty, which later code can tell from an
                // explicit 0; with "=" it holds one expression. The STR_VAR list below follows the
                // same rule.
                if (t.accept(TokenKind::Equals)) param.value.push_back(g.expression());
                args.int_vars.push_back(std::move(param));
            }
        } else if (t.accept_keyword("STR_VAR")) {
            while (t.at(TokenKind::String)) {
                Tp2StrParam param;
                param.name = name(g);
                if (t.accept(TokenKind::Equals)) param.value.push_back(str_value(g));
                args.str_vars.push_back(std::move(param));
            }
        } else if (t.at_keyword("RET") || t.at_keyword("RET_ARRAY")) {
            // Both keywords share the loop below, so the choice between them is kept here and used
            // only when the finished entry is filed.
            const bool array = t.take().text == "RET_ARRAY";
            // A call may return into an array element, which begins with "$"; a definition
            // declares bare names only, so "$" ends its list.
            while (t.at(TokenKind::String) || (!definition && t.at(TokenKind::Dollar))) {
                Tp2RetArg ret;
                if (definition) {
                    ret.from = name(g);
                    ret.target.name = {ret.from, 0};
                } else {
                    ret.target = g.target();
                    // For "RET x = y" the target is x and the name looked up in the function is y.
                    // Plain "RET x" uses x for both, and an array element without "=" uses the
                    // name of its array.
                    ret.from = t.accept(TokenKind::Equals) ? name(g) : ret.target.name.text;
                }
                (array ? args.ret_arrays : args.rets).push_back(std::move(ret));
            }
        } else {
            return args;
        }
    }
}

// Serves actions and patches alike. A macro call is over after its name, while a function call
// must be closed by END even when it passes no arguments.
Tp2Call call(Tp2Grammar& g, bool macro) {
    Tp2Call node;
    node.name = name(g);
    node.macro = macro;
    if (!macro) {
        node.arguments = arguments(g, false);
        // arguments() stops quietly at a token it does not know, so this is where a token that
        // belongs to no list is caught.
        g.tokens().require(TokenKind::End);
    }
    return node;
}

// LOCAL_SET needs "=" and fills value, as in "LOCAL_SET x = 5"; LOCAL_SPRINT has no "=" and fills
// text. One of the two vectors gets a single element and the other stays empty.
Tp2Local local(Tp2Grammar& g, bool sprint) {
    Tp2Local node;
    node.sprint = sprint;
    node.target = g.target();
    if (sprint) {
        node.text.push_back(g.text_part(false));
    } else {
        g.tokens().require(TokenKind::Equals);
        node.value.push_back(g.expression());
    }
    return node;
}

// Reads file names for as long as a string or EVAL follows, so the list ends at the next keyword
// or symbol. An empty list is not rejected here.
Tp2Include include(Tp2Grammar& g, bool reinclude) {
    Tp2Include node;
    node.reinclude = reinclude;
    while (g.tokens().at(TokenKind::String) || g.tokens().at_keyword("EVAL")) node.files.push_back(g.text());
    return node;
}

// Has no closing mark of its own: the first token that is neither a string nor EVAL ends it and is
// left for the caller, such as the BEGIN after the files of WITH_TRA. The result may be empty.
std::vector<Tp2Text> text_list(Tp2Grammar& g) {
    std::vector<Tp2Text> list;
    while (g.tokens().at(TokenKind::String) || g.tokens().at_keyword("EVAL")) list.push_back(g.text());
    return list;
}

// Unlike patch_block, this does not skip inline files itself, because function_action turns such a
// token into an action node.
std::vector<Tp2Action> action_block(Tp2Grammar& g) {
    g.tokens().require(TokenKind::Begin);
    std::vector<Tp2Action> list;
    while (!g.tokens().accept(TokenKind::End)) list.push_back(g.action());
    return list;
}

std::vector<Tp2Patch> patch_block(Tp2Grammar& g) {
    g.tokens().require(TokenKind::Begin);
    std::vector<Tp2Patch> list;
    for (;;) {
        // A patch list has no node for an inline file, so these tokens are taken out before each
        // patch. It has to happen before the END test too, since one may be the last thing in the
        // block.
        g.skip_inline_files();
        if (g.tokens().accept(TokenKind::End)) return list;
        list.push_back(g.patch());
    }
}

// `#N` (a number here, not a string reference) or a parenthesised value.
Tp2Expr hash_number(Tp2Grammar& g) {
    dialogue::TokenStream& t = g.tokens();
    // "#3" arrives as a string reference token. Its number is written back as digits into a value
    // node, so it has the same form as any other numeric operand.
    if (t.at(TokenKind::StringRef)) return {Tp2Expr::Value{std::to_string(t.take().number), 0}};
    return g.operand();
}

// The standard offset tables: offset field and size, count field and size, first-index field
// and size, entry length. A table of the other form is a parse error.
std::optional<std::vector<int32_t>> offset_table(dialogue::TokenStream& t, bool plain_form) {
    struct Row {
        std::string_view name;
        // Set for the tables of GET_OFFSET_ARRAY2, the form that has a base expression ahead of
        // its table.
        bool second_form;
        // Read in the order given above: ITM_V10_HEADERS has a 4-byte offset at 0x64, a 2-byte
        // count at 0x68, no first-index field (0, 0) and entries of 0x38 bytes.
        int32_t values[7];
    };
    static constexpr Row kRows[] = {
        {"ITM_V10_HEADERS", false, {0x64, 4, 0x68, 2, 0, 0, 0x38}},
        {"ITM_V10_GEN_EFFECTS", false, {0x6a, 4, 0x70, 2, 0x6e, 2, 0x30}},
        {"ITM_V10_HEAD_EFFECTS", true, {0x6a, 4, 0x1e, 2, 0x20, 2, 0x30}},
        {"SPL_V10_HEADERS", false, {0x64, 4, 0x68, 2, 0, 0, 0x28}},
        {"SPL_V10_GEN_EFFECTS", false, {0x6a, 4, 0x70, 2, 0x6e, 2, 0x30}},
        {"SPL_V10_HEAD_EFFECTS", true, {0x6a, 4, 0x1e, 2, 0x20, 2, 0x30}},
        {"CRE_V10_KNOWN_SPELLS", false, {0x2a0, 4, 0x2a4, 4, 0, 0, 0x0c}},
        {"CRE_V10_SPELL_MEM_INFO", false, {0x2a8, 4, 0x2ac, 4, 0, 0, 0x10}},
        {"CRE_V10_MEMORIZED_SPELLS", false, {0x2b0, 4, 0x2b4, 4, 0, 0, 0x0c}},
        {"CRE_V10_SPELL_MEM", true, {0x2b0, 4, 0x0c, 4, 0x08, 4, 0x0c}},
        {"CRE_V10_ITEMS", false, {0x2bc, 4, 0x2c0, 4, 0, 0, 0x14}},
        // The entry length 0 stands for "by the effect version byte at 0x33".
        {"CRE_V10_EFFECTS", false, {0x2c4, 4, 0x2c8, 4, 0, 0, 0}},
        {"STO_V10_ITEMS_PURCHASED", false, {0x2c, 4, 0x30, 4, 0, 0, 4}},
        {"STO_V10_ITEMS_SALE", false, {0x34, 4, 0x38, 4, 0, 0, 0x1c}},
        {"STO_V10_DRINKS", false, {0x4c, 4, 0x50, 4, 0, 0, 0x14}},
        {"STO_V10_CURES", false, {0x70, 4, 0x74, 4, 0, 0, 0x0c}},
        {"ARE_V10_ACTORS", false, {0x54, 4, 0x58, 2, 0, 0, 0x110}},
        {"ARE_V10_REGIONS", false, {0x5c, 4, 0x5a, 2, 0, 0, 0xc4}},
        {"ARE_V10_SPAWN_POINTS", false, {0x60, 4, 0x64, 4, 0, 0, 0xc8}},
        {"ARE_V10_ENTRANCES", false, {0x68, 4, 0x6c, 4, 0, 0, 0x68}},
        {"ARE_V10_CONTAINERS", false, {0x70, 4, 0x74, 2, 0, 0, 0xc0}},
        {"ARE_V10_ITEMS", false, {0x78, 4, 0x76, 2, 0, 0, 0x14}},
        {"ARE_V10_CONTAINER_ITEMS", true, {0x78, 4, 0x44, 4, 0x40, 4, 0x14}},
        {"ARE_V10_AMBIENTS", false, {0x84, 4, 0x82, 2, 0, 0, 0xd4}},
        {"ARE_V10_VARIABLES", false, {0x88, 4, 0x8c, 4, 0, 0, 0x54}},
        {"ARE_V10_DOORS", false, {0xa8, 4, 0xa4, 4, 0, 0, 0xc8}},
        {"ARE_V10_ANIMATIONS", false, {0xb0, 4, 0xac, 4, 0, 0, 0x4c}},
        {"ARE_V10_TILED_OBJECTS", false, {0xb8, 4, 0xb4, 4, 0, 0, 0x6c}},
        {"ARE_V10_MAP_NOTES", false, {0xc4, 4, 0xc8, 4, 0, 0, 0x34}},
    };
    // An empty result consumes nothing, which lets the caller read the same token again as the
    // first of seven expressions. A string that matches no row ends the same way.
    if (!t.at(TokenKind::String)) return std::nullopt;
    for (const Row& row : kRows) {
        if (row.name != t.peek().text) continue;
        // Equal flags mean a mismatch: true and true is a GET_OFFSET_ARRAY2 table named in
        // GET_OFFSET_ARRAY, false and false is the reverse.
        if (row.second_form == plain_form) {
            t.peek();
            parse_error(std::string(row.name) + (plain_form ? " is a table of GET_OFFSET_ARRAY2"
                                                           : " is a table of GET_OFFSET_ARRAY"));
        }
        t.drop();
        return std::vector<int32_t>(std::begin(row.values), std::end(row.values));
    }
    return std::nullopt;
}

// Tells an optional length from the start of the next patch, so hash_number is called only when
// one of its two forms is there.
bool at_hash_number(Tp2Grammar& g) {
    return g.tokens().at(TokenKind::StringRef) || g.tokens().at(TokenKind::LParen);
}

}  // namespace

// Tries the patch forms first, then its own keywords. A branch drops the keyword only once the
// spelling has matched, and an empty result at the end means that none of the branches here took a
// token, so the caller can go on to other kinds of action.
std::optional<Tp2Action> Tp2Grammar::function_action(std::string_view spelling) {
    if (std::optional<Tp2Action> form = patch_form_action(spelling)) return form;
    dialogue::TokenStream& t = tokens_;
    // Decided by the token kind alone, without regard to the spelling. The node keeps name and
    // content in the action list, beside the entry that inline_file may already have stored.
    if (t.at(TokenKind::InlineFile)) return A{inline_file()};
    auto take = [&] { t.drop(); };
    if (spelling == "DEFINE_ACTION_FUNCTION" || spelling == "DEFINE_PATCH_FUNCTION" ||
        spelling == "DEFINE_DIMORPHIC_FUNCTION") {
        take();
        // Lives until the branch returns, and so spans the declarations and the whole body,
        // including blocks nested in it.
        Nesting nesting(*this);
        A::DefineFunction node;
        node.kind = spelling == "DEFINE_PATCH_FUNCTION"    ? FunctionKind::Patch
                    : spelling == "DEFINE_ACTION_FUNCTION" ? FunctionKind::Action
                                                           : FunctionKind::Dimorphic;
        node.name = name(*this);
        node.declarations = arguments(*this, true);
        // A dimorphic function is written with an action body, so only the Patch kind reads
        // patches. The vector of the other sort stays empty.
        if (node.kind == FunctionKind::Patch)
            node.patches = patch_block(*this);
        else
            node.actions = action_block(*this);
        return A{std::move(node)};
    }
    if (spelling == "DEFINE_ACTION_MACRO" || spelling == "DEFINE_PATCH_MACRO") {
        take();
        Nesting nesting(*this);
        A::DefineMacro node;
        node.patch = spelling == "DEFINE_PATCH_MACRO";
        // A macro declares no arguments: BEGIN must follow the name directly, where a function may
        // have its INT_VAR, STR_VAR and RET lists.
        node.name = name(*this);
        if (node.patch)
            node.patches = patch_block(*this);
        else
            node.actions = action_block(*this);
        return A{std::move(node)};
    }
    if (spelling == "LAF" || spelling == "LAUNCH_ACTION_FUNCTION") {
        take();
        return A{call(*this, false)};
    }
    if (spelling == "LAM" || spelling == "LAUNCH_ACTION_MACRO") {
        take();
        return A{call(*this, true)};
    }
    if (spelling == "LOCAL_SET" || spelling == "LOCAL_SPRINT") {
        take();
        return A{local(*this, spelling == "LOCAL_SPRINT")};
    }
    if (spelling == "INCLUDE" || spelling == "ACTION_INCLUDE") {
        take();
        return A{include(*this, false)};
    }
    if (spelling == "REINCLUDE" || spelling == "ACTION_REINCLUDE") {
        take();
        return A{include(*this, true)};
    }
    if (spelling == "WITH_SCOPE") {
        take();
        Nesting nesting(*this);
        return A{A::WithScope{action_block(*this)}};
    }
    if (spelling == "LOAD_TRA") {
        take();
        return A{A::LoadTra{text_list(*this)}};
    }
    if (spelling == "WITH_TRA") {
        take();
        Nesting nesting(*this);
        A::WithTra node;
        node.files = text_list(*this);
        node.actions = action_block(*this);
        return A{std::move(node)};
    }
    if (spelling == "OUTER_PATCH" || spelling == "OUTER_INNER_PATCH" ||
        spelling == "OUTER_PATCH_SAVE" || spelling == "OUTER_INNER_PATCH_SAVE") {
        take();
        Nesting nesting(*this);
        A::OuterPatch node;
        // Only the _SAVE spellings name a target, and it stands before the text, so it has to be
        // read first. For the other two save stays empty.
        if (spelling.ends_with("_SAVE")) node.save.push_back(target());
        node.text = text();
        node.patches = patch_block(*this);
        return A{std::move(node)};
    }
    if (spelling == "ADD_JOURNAL") {
        take();
        A::AddJournal node;
        accept_word(t, "EXISTING");
        if (accept_word(t, "TITLE")) {
            t.require(TokenKind::LParen);
            // The title goes into the same list as the entries, ahead of them.
            node.strings.push_back(string_source());
            t.require(TokenKind::RParen);
        }
        for (std::string_view word : {"SOLVED", "UNSOLVED", "INFO", "QUEST", "DONE"})
            if (accept_word(t, word)) break;
        while (t.at(TokenKind::TransRef) || t.at(TokenKind::StringRef) || at_computed_reference() ||
               (t.at(TokenKind::String) && t.peek().text != "USING"))
            node.strings.push_back(string_source());
        if (t.accept(TokenKind::Using)) node.using_files = text_list(*this);
        return A{std::move(node)};
    }
    if (spelling == "CLEAR_IDS_MAP" || spelling == "CLEAR_EVERYTHING") {
        take();
        return A{A::Clear{spelling == "CLEAR_IDS_MAP"}};
    }
    if (spelling == "CREATE") {
        take();
        A::Create node;
        node.type = text();
        // VERSION is in the TP2 keyword list and so normally comes as a keyword token; the first
        // test also takes it when it comes as a string. The version is optional, and the vector
        // stays empty without it.
        if (accept_word(t, "VERSION") || t.accept_keyword("VERSION")) node.version.push_back(text());
        node.name = text();
        node.patches = patches();
        return A{std::move(node)};
    }
    if (spelling == "COPY_LARGE" || spelling == "MOVE") {
        take();
        A::CopyLarge node;
        node.move = spelling == "MOVE";
        // A "+" right after the keyword turns the backup off, as in "MOVE + a b". APPEND_OUTER and
        // DELETE read the sign in the same way.
        node.make_backup = !t.accept(TokenKind::Plus);
        while (t.at(TokenKind::String) || t.at_keyword("EVAL")) {
            // The source is read in a statement of its own because C++ does not fix the order in
            // which arguments are evaluated: with both text() calls inside emplace_back, source
            // and destination could change places. The second call is made without looking ahead,
            // so names must come in pairs.
            Tp2Text source = text();
            node.pairs.emplace_back(std::move(source), text());
        }
        return A{std::move(node)};
    }
    if (spelling == "APPEND_OUTER") {
        take();
        A::AppendOuter node;
        node.make_backup = !t.accept(TokenKind::Plus);
        node.file = text();
        node.text = text();
        node.conditions = conditions();
        return A{std::move(node)};
    }
    if (spelling == "DELETE") {
        take();
        A::Delete node;
        node.make_backup = !t.accept(TokenKind::Plus);
        node.files = text_list(*this);
        return A{std::move(node)};
    }
    return std::nullopt;
}

// Names the spellings that function_patch can be called for. That method drops its token before
// looking at the spelling and ends in a catch-all, so a new patch needs both an entry here and a
// branch there.
bool Tp2Grammar::is_function_patch(std::string_view spelling) const {
    static constexpr std::string_view kWords[] = {
        "LPF", "LAUNCH_PATCH_FUNCTION", "LPM", "LAUNCH_PATCH_MACRO", "LOCAL_SET", "LOCAL_SPRINT",
        "PATCH_INCLUDE",
        "PATCH_REINCLUDE", "PATCH_WITH_SCOPE", "INNER_ACTION", "INNER_PATCH", "INNER_PATCH_SAVE",
        "INNER_PATCH_FILE", "READ_ASCII", "READ_SBYTE", "READ_SSHORT", "READ_SLONG",
        "WRITE_ASCIIE", "WRITE_EVALUATED_ASCII", "WRITE_ASCIIT", "SAY_EVALUATED",
        "EVALUATE_BUFFER", "APPEND_FILE", "APPEND_FILE_EVALUATE", "COUNT_2DA_COLS",
        "COUNT_2DA_ROWS", "READ_2DA_ENTRY", "READ_2DA_ENTRIES_NOW", "READ_2DA_ENTRY_FORMER",
        "GET_OFFSET_ARRAY", "GET_OFFSET_ARRAY2", "COUNT_REGEXP_INSTANCES", "REPLACE_EVALUATE",
        "INSERT_2DA_ROW", "PRETTY_PRINT_2DA", "ADD_CRE_ITEM", "REPLACE_CRE_ITEM", "REMOVE_CRE_ITEM",
        "REMOVE_CRE_ITEMS", "ADD_STORE_ITEM", "REMOVE_STORE_ITEM", "DECOMPILE_AND_PATCH",
        "DECOMPILE_BCS_TO_BAF", "COMPILE_BAF_TO_BCS",
    };
    for (std::string_view word : kWords)
        if (word == spelling) return true;
    return false;
}

Tp2Patch Tp2Grammar::function_patch(std::string_view spelling_view) {
    // The copy keeps the spelling usable after the keyword token is dropped, whatever memory the
    // view points into. All the tests below come after that drop.
    const std::string spelling(spelling_view);
    dialogue::TokenStream& t = tokens_;
    t.drop();
    if (spelling == "LPF" || spelling == "LAUNCH_PATCH_FUNCTION") return {call(*this, false)};
    if (spelling == "LPM" || spelling == "LAUNCH_PATCH_MACRO") return {call(*this, true)};
    if (spelling == "LOCAL_SET" || spelling == "LOCAL_SPRINT")
        return {local(*this, spelling == "LOCAL_SPRINT")};
    if (spelling == "PATCH_INCLUDE") return {include(*this, false)};
    if (spelling == "PATCH_REINCLUDE") return {include(*this, true)};
    // The calls, locals and includes above have no block of their own and have returned by now;
    // the forms from here on share this one object.
    Nesting nesting(*this);
    if (spelling == "PATCH_WITH_SCOPE") return {P::WithScope{patch_block(*this)}};
    if (spelling == "INNER_ACTION") return {P::InnerAction{action_block(*this)}};
    // Three spellings share this layout of a text and a block. Only INNER_PATCH_SAVE has a target
    // before the text, and only INNER_PATCH_FILE sets is_file.
    if (spelling.starts_with("INNER_PATCH")) {
        P::InnerPatch node;
        if (spelling == "INNER_PATCH_SAVE") node.save.push_back(target());
        node.is_file = spelling == "INNER_PATCH_FILE";
        node.text = text();
        node.patches = patch_block(*this);
        return {std::move(node)};
    }
    if (spelling == "READ_ASCII") {
        P::ReadAscii node;
        node.offset = expression();
        node.target = target();
        // The optional parts have a fixed order: ELSE with its text, then the length, then NULL.
        // The length is recognised by its parenthesis, so a bare number is not taken as one.
        if (t.accept(TokenKind::Else)) node.otherwise.push_back(text());
        if (t.at(TokenKind::LParen)) node.length.push_back(operand());
        node.null_terminated = accept_word(t, "NULL");
        return {std::move(node)};
    }
    // Meant for READ_SBYTE, READ_SSHORT and READ_SLONG, with widths of 1, 2 and 4 bytes.
    // READ_STRREF has the same prefix but is not in is_function_patch; if it were added there, it
    // would need a branch before this one or it would be read as a 4-byte number.
    if (spelling.starts_with("READ_S")) {
        P::ReadSigned node;
        node.width = spelling == "READ_SBYTE" ? 1 : spelling == "READ_SSHORT" ? 2 : 4;
        node.offset = expression();
        node.target = target();
        if (t.accept(TokenKind::Else)) node.otherwise.push_back(expression());
        return {std::move(node)};
    }
    if (spelling.starts_with("WRITE_")) {
        P::WriteAscii node;
        // The three WRITE_ spellings listed in is_function_patch all evaluate their text; they
        // differ only in terminate, which WRITE_ASCIIT sets.
        node.evaluate = true;
        node.terminate = spelling == "WRITE_ASCIIT";
        node.offset = expression();
        node.text = string();
        if (at_hash_number(*this)) node.length.push_back(hash_number(*this));
        return {std::move(node)};
    }
    if (spelling == "SAY_EVALUATED") {
        P::SayEvaluated node;
        node.offset = expression();
        node.text = text();
        return {std::move(node)};
    }
    if (spelling == "EVALUATE_BUFFER") return {P::EvaluateBuffer{}};
    if (spelling.starts_with("APPEND_FILE")) {
        P::AppendFile node;
        node.file = text();
        node.evaluate = spelling == "APPEND_FILE_EVALUATE";
        // The word may also follow the file name, so "APPEND_FILE f EVAL" gives the same node as
        // "APPEND_FILE_EVALUATE f".
        if (t.accept_keyword("EVALUATE_BUFFER") || t.accept_keyword("EVAL")) node.evaluate = true;
        return {std::move(node)};
    }
    if (spelling == "COUNT_2DA_COLS") {
        P::Count2da node;
        node.target = target();
        return {std::move(node)};
    }
    if (spelling == "COUNT_2DA_ROWS") {
        P::Count2da node;
        node.rows = true;
        node.required_columns = expression();
        node.target = target();
        return {std::move(node)};
    }
    if (spelling == "READ_2DA_ENTRY") {
        P::Read2daEntry node;
        node.row = expression();
        node.column = expression();
        node.required_columns = expression();
        node.target = target();
        return {std::move(node)};
    }
    if (spelling == "READ_2DA_ENTRIES_NOW") {
        P::Read2daEntriesNow node;
        node.store = text();
        node.required_columns = expression();
        return {std::move(node)};
    }
    if (spelling == "READ_2DA_ENTRY_FORMER") {
        // Names a store, as READ_2DA_ENTRIES_NOW does, and therefore reads no required column
        // count, unlike READ_2DA_ENTRY.
        P::Read2daEntryFormer node;
        node.store = text();
        node.row = expression();
        node.column = expression();
        node.target = target();
        return {std::move(node)};
    }
    if (spelling.starts_with("GET_OFFSET_ARRAY")) {
        P::GetOffsetArray node;
        node.array = text();
        // Must be read before the table: whether base is empty is what tells offset_table which
        // form to expect.
        if (spelling == "GET_OFFSET_ARRAY2") node.base.push_back(expression());
        if (std::optional<std::vector<int32_t>> table = offset_table(t, node.base.empty())) {
            // Named tables become value nodes, so fields holds seven expressions whichever way it
            // was written. ITM_V10_HEADERS gives 100, 4, 104, 2, 0, 0 and 56.
            for (int32_t v : *table) node.fields.push_back({Tp2Expr::Value{std::to_string(v), 0}});
        } else {
            for (int i = 0; i < 7; ++i) node.fields.push_back(expression());
        }
        return {std::move(node)};
    }
    if (spelling == "COUNT_REGEXP_INSTANCES" || spelling == "REPLACE_EVALUATE") {
        bool ignore_case = false, exact = false;
        // The modifiers may come in any order and may repeat, and the last of a pair wins:
        // CASE_INSENSITIVE followed by CASE_SENSITIVE leaves ignore_case false. Without any, the
        // match minds letter case and the pattern is a regular expression.
        for (;;) {
            if (accept_word(t, "CASE_INSENSITIVE")) ignore_case = true;
            else if (accept_word(t, "CASE_SENSITIVE")) ignore_case = false;
            else if (accept_word(t, "EXACT_MATCH")) exact = true;
            else if (accept_word(t, "EVALUATE_REGEXP")) exact = false;
            else break;
        }
        if (spelling == "REPLACE_EVALUATE") {
            P::ReplaceEvaluate node;
            node.ignore_case = ignore_case;
            node.pattern = text();
            // The block stands between pattern and replacement, so the three reads cannot be
            // reordered.
            node.patches = patch_block(*this);
            node.replacement = text();
            return {std::move(node)};
        }
        P::CountRegexpInstances node;
        node.ignore_case = ignore_case;
        node.exact = exact;
        node.pattern = text();
        node.target = target();
        return {std::move(node)};
    }
    if (spelling == "INSERT_2DA_ROW") {
        P::Insert2daRow node;
        node.row = expression();
        node.required_columns = expression();
        node.text = text();
        return {std::move(node)};
    }
    if (spelling == "PRETTY_PRINT_2DA") return {P::PrettyPrint2da{}};
    if (spelling == "ADD_CRE_ITEM" || spelling == "REPLACE_CRE_ITEM") {
        P::AddCreItem node;
        node.replace = spelling == "REPLACE_CRE_ITEM";
        node.item = text();
        // Reads one number for each element of the array, each as "#1" or in parentheses; none of
        // them can be left out.
        for (Tp2Expr& charge : node.charges) charge = hash_number(*this);
        node.flags = text();
        node.slots = text();
        // The trailing words may come in any order. NOMOVE belongs to ADD_CRE_ITEM alone: after
        // REPLACE_CRE_ITEM it ends the loop and stays in the stream.
        for (;;) {
            if (accept_word(t, "EQUIP") ) node.equip = true;
            else if (accept_word(t, "TWOHANDED")) node.two_handed = true;
            else if (!node.replace && accept_word(t, "NOMOVE")) node.no_move = true;
            else break;
        }
        return {std::move(node)};
    }
    // Removing everything is an empty list with the flag set, so code that handles this node must
    // look at the flag and not take an empty list to mean all.
    if (spelling == "REMOVE_CRE_ITEMS") return {P::RemoveCreItem{{}, true}};
    if (spelling == "REMOVE_CRE_ITEM") return {P::RemoveCreItem{text_list(*this), false}};
    if (spelling == "ADD_STORE_ITEM") {
        P::AddStoreItem node;
        node.overwrite = t.accept(TokenKind::Plus);
        node.item = text();
        // The place is optional, and without one of these words the node keeps its default. Only
        // AFTER and BEFORE carry a text with the items to look for.
        if (accept_word(t, "FIRST")) {
            node.place = P::StorePlace::First;
        } else if (accept_word(t, "LAST")) {
            node.place = P::StorePlace::Last;
        } else if (accept_word(t, "AFTER")) {
            node.place = P::StorePlace::After;
            node.place_items = text();
        } else if (accept_word(t, "BEFORE")) {
            node.place = P::StorePlace::Before;
            node.place_items = text();
        }
        for (Tp2Expr& charge : node.charges) charge = hash_number(*this);
        node.flags = text();
        // The stock is read even when UNLIMITED follows, since that word comes after the number
        // and does not replace it.
        node.stock = hash_number(*this);
        node.unlimited = accept_word(t, "UNLIMITED");
        return {std::move(node)};
    }
    if (spelling == "REMOVE_STORE_ITEM") return {P::RemoveStoreItem{text_list(*this)}};
    if (spelling == "DECOMPILE_AND_PATCH") return {P::DecompileAndPatch{patch_block(*this)}};
    return {P::ScriptConvert{spelling == "COMPILE_BAF_TO_BCS"}};
}

A::InlineFile Tp2Grammar::inline_file() {
    std::string text = tokens_.take().text;
    const size_t name_end = text.find('\n');
    // The token holds the name, a newline and the content: "a.tph\nABORT" gives the name a.tph and
    // the content ABORT. The newline itself belongs to neither.
    A::InlineFile node{text.substr(0, name_end), text.substr(name_end + 1)};
    // Available from here on, wherever it stands, unless its name waits for variables.
    if (node.name.find('%') == std::string::npos) store_inline_file(node.name, node.content);
    return node;
}

// Works through the side effect of inline_file, which fills the store; the returned nodes are
// dropped.
void Tp2Grammar::skip_inline_files() {
    while (tokens_.at(TokenKind::InlineFile)) inline_file();
}

std::vector<Tp2Action> Tp2Grammar::action_file() {
    std::vector<Tp2Action> list;
    for (;;) {
        // Comes before both end tests, so inline files at the very end of a file do not hide the
        // end from them.
        skip_inline_files();
        if (tokens_.at(TokenKind::Eof)) return list;
        // Libraries that real mods ship end with an END that closes nothing; nothing follows it.
        if (tokens_.at(TokenKind::End) && tokens_.peek_second().kind == TokenKind::Eof) {
            tokens_.drop();
            log_only("WARNING: an END closes nothing at the end of the file\n");
            return list;
        }
        list.push_back(action());
    }
}

std::vector<Tp2Patch> Tp2Grammar::patch_file() {
    std::vector<Tp2Patch> list;
    // Skips both before the first test and after each patch, so the loop looks for the end of the
    // file only when no inline file is in the way. A stray closing END gets no special treatment
    // here, unlike in action_file.
    for (skip_inline_files(); !tokens_.at(TokenKind::Eof); skip_inline_files())
        list.push_back(patch());
    return list;
}

}  // namespace mirel::installer::detail
