// The forms that are both an action and a patch: assignments, texts, arrays, messages, and the
// control forms, whose bodies are lists of actions or of patches; and the actions on the game's
// index, archives, tables and console.

#include <optional>
#include <utility>

#include "installer/language/tp2_grammar.h"

namespace mirel::installer::detail {

using dialogue::TokenKind;
using S = Tp2Statement;

namespace {

// Parses the forms that have one spelling in action lists and another in patch lists, and builds
// shared node types from them. Tables pair the spellings: kStatementRows leads to a reader,
// kControlRows to a ControlKind that control() switches on. A spelling has to pass is_statement()
// or is_control() and its keyword has to be dropped before statement() or control() runs, as these
// follow the row they find without a null test. Bodies recurse through item(), which picks
// action() or patch() by type. game_action() stands apart, for it tests and drops its own keyword.
Tp2Expr one() {
    return {Tp2Expr::Value{"1", 0}};
}

struct AssignRow {
    TokenKind token;
    AssignOp op;
};

// Equals means Set only where a target has just been read; inside an expression the same token is
// a comparison.
constexpr AssignRow kAssignRows[] = {
    {TokenKind::Equals, AssignOp::Set},   {TokenKind::PlusEq, AssignOp::Add},
    {TokenKind::MinusEq, AssignOp::Sub},  {TokenKind::TimesEq, AssignOp::Mul},
    {TokenKind::DivEq, AssignOp::Div},    {TokenKind::AndEq, AssignOp::BAnd},
    {TokenKind::OrEq, AssignOp::BOr},
};

// Null means that the token is no assignment operator, so test with is_assign_operator before
// following the pointer.
const AssignRow* assign_row(TokenKind kind) {
    for (const AssignRow& row : kAssignRows)
        if (row.token == kind) return &row;
    return nullptr;
}

bool is_assign_operator(TokenKind kind) {
    return assign_row(kind) != nullptr;
}

// Another part follows each ^, so SPRINT x a ^ b ^ c holds three. The plain flag goes to all parts
// and, through text_part, keeps references such as @3 out of them.
S sprint(Tp2Grammar& g, bool plain) {
    S::Sprint node;
    node.target = g.target();
    node.parts.push_back(g.text_part(plain));
    while (g.tokens().accept(TokenKind::Caret)) node.parts.push_back(g.text_part(plain));
    return {std::move(node)};
}

// Takes a single part: unlike sprint, it looks for no ^ after it.
S message(Tp2Grammar& g, MessageKind kind) {
    return {S::Message{kind, g.text_part(false)}};
}

S snprint(Tp2Grammar& g) {
    S::Snprint node;
    node.count = g.expression();
    node.target = g.target();
    node.text = g.text_part(false);
    return {std::move(node)};
}

S sprintf_form(Tp2Grammar& g) {
    S::Sprintf node;
    node.target = g.target();
    node.format = g.string();
    // Values stand side by side without commas, and a value runs as far as its operators reach: (a
    // + b c) gives two values, a + b and c. An empty pair of parentheses gives none.
    g.tokens().require(TokenKind::LParen);
    while (!g.tokens().accept(TokenKind::RParen)) node.values.push_back(g.expression());
    return {std::move(node)};
}

S define_array(Tp2Grammar& g) {
    S::DefineArray node;
    node.name = g.text();
    // The values have no commas between them either: BEGIN x y END gives x and y.
    g.tokens().require(TokenKind::Begin);
    while (!g.tokens().accept(TokenKind::End)) node.values.push_back(g.text());
    return {std::move(node)};
}

S define_associative_array(Tp2Grammar& g) {
    S::DefineAssociativeArray node;
    node.name = g.text();
    g.tokens().require(TokenKind::Begin);
    // A pass reads one entry. BEGIN a, b => 1 c => 2 END gives the keys a and b with the value 1,
    // then the key c with the value 2. Commas join keys of one entry; nothing separates the
    // entries themselves.
    while (!g.tokens().accept(TokenKind::End)) {
        S::AssocEntry entry;
        entry.keys.push_back(g.text());
        while (g.tokens().accept(TokenKind::Comma)) entry.keys.push_back(g.text());
        g.tokens().require(TokenKind::Arrow);
        entry.value = g.text();
        node.entries.push_back(std::move(entry));
    }
    return {std::move(node)};
}

S sort_array_indices(Tp2Grammar& g) {
    S::SortArrayIndices node;
    node.name = g.text();
    dialogue::TokenStream& t = g.tokens();
    // The order word is optional. It is compared before it is taken, because a string here may
    // already start the next assignment, as in SORT_ARRAY_INDICES a x = 1.
    if (t.at(TokenKind::String) &&
        (t.peek().text == "NUMERICALLY" || t.peek().text == "LEXICOGRAPHICALLY"))
        node.numerically = t.take().text == "NUMERICALLY";
    return {std::move(node)};
}

// Both words lead to the same parse function, which expects the keyword to be gone from the
// stream.
struct StatementRow {
    std::string_view action_word;
    std::string_view patch_word;  // "" when there is no patch form
    S (*parse)(Tp2Grammar&);
};

// No word occurs in both columns, which lets statement_row search them together. Rows that differ
// by a flag share a reader, as the two text forms share sprint().
const StatementRow kStatementRows[] = {
    {"OUTER_SET", "SET", [](Tp2Grammar& g) { return g.bare_assignment(); }},
    {"OUTER_SPRINT", "SPRINT", [](Tp2Grammar& g) { return sprint(g, false); }},
    {"OUTER_TEXT_SPRINT", "TEXT_SPRINT", [](Tp2Grammar& g) { return sprint(g, true); }},
    {"OUTER_SNPRINT", "SNPRINT", snprint},
    {"OUTER_SPRINTF", "SPRINTF", sprintf_form},
    {"ACTION_DEFINE_ARRAY", "DEFINE_ARRAY", define_array},
    {"ACTION_DEFINE_ASSOCIATIVE_ARRAY", "DEFINE_ASSOCIATIVE_ARRAY", define_associative_array},
    {"ACTION_CLEAR_ARRAY", "CLEAR_ARRAY",
     [](Tp2Grammar& g) { return S{S::ClearArray{g.text()}}; }},
    {"ACTION_SORT_ARRAY_INDICES", "SORT_ARRAY_INDICES", sort_array_indices},
    {"ACTION_TO_LOWER", "TO_LOWER",
     [](Tp2Grammar& g) { return S{S::ChangeCase{g.target(), false}}; }},
    {"ACTION_TO_UPPER", "TO_UPPER",
     [](Tp2Grammar& g) { return S{S::ChangeCase{g.target(), true}}; }},
    {"FAIL", "PATCH_FAIL", [](Tp2Grammar& g) { return message(g, MessageKind::Fail); }},
    {"WARN", "PATCH_WARN", [](Tp2Grammar& g) { return message(g, MessageKind::Warn); }},
    {"PRINT", "PATCH_PRINT", [](Tp2Grammar& g) { return message(g, MessageKind::Print); }},
    {"LOG", "PATCH_LOG", [](Tp2Grammar& g) { return message(g, MessageKind::Log); }},
    {"ABORT", "", [](Tp2Grammar& g) { return message(g, MessageKind::Abort); }},
    {"SILENT", "PATCH_SILENT", [](Tp2Grammar&) { return S{S::Silent{true}}; }},
    {"VERBOSE", "PATCH_VERBOSE", [](Tp2Grammar&) { return S{S::Silent{false}}; }},
};

// Searches both columns, so it cannot tell whether the word fits the place it stands in;
// is_statement answers that beforehand. The test for an empty patch_word keeps the ABORT row from
// matching an empty spelling.
const StatementRow* statement_row(std::string_view spelling) {
    for (const StatementRow& row : kStatementRows)
        if (row.action_word == spelling || (!row.patch_word.empty() && row.patch_word == spelling))
            return &row;
    return nullptr;
}

enum class ControlKind { If, While, For, Match, ForEach, PhpEach, BashFor };

struct ControlRow {
    std::string_view action_word;
    std::string_view patch_word;
    ControlKind kind;
};

// ACTION_PHP_EACH stands in two rows because its patch form has two spellings. A search for the
// action word stops at the first of them, and both carry the same kind.
constexpr ControlRow kControlRows[] = {
    {"ACTION_IF", "PATCH_IF", ControlKind::If},
    {"OUTER_WHILE", "WHILE", ControlKind::While},
    {"OUTER_FOR", "FOR", ControlKind::For},
    {"ACTION_MATCH", "PATCH_MATCH", ControlKind::Match},
    {"ACTION_FOR_EACH", "PATCH_FOR_EACH", ControlKind::ForEach},
    {"ACTION_PHP_EACH", "PHP_EACH", ControlKind::PhpEach},
    {"ACTION_PHP_EACH", "PATCH_PHP_EACH", ControlKind::PhpEach},
    {"ACTION_BASH_FOR", "PATCH_BASH_FOR", ControlKind::BashFor},
};

// Compares a single column: WHILE is found as a patch but not as an action.
const ControlRow* control_row(std::string_view spelling, bool as_patch) {
    for (const ControlRow& row : kControlRows)
        if ((as_patch ? row.patch_word : row.action_word) == spelling) return &row;
    return nullptr;
}

// Picks the column of kControlRows by type, so control() looks for patch words when it builds
// patches and for action words when it builds actions.
template <typename Item>
constexpr bool kIsPatch = std::is_same_v<Item, Tp2Patch>;

}  // namespace

// An empty spelling must be refused, as the empty patch_word of ABORT would otherwise match any
// token that is no keyword.
bool Tp2Grammar::is_statement(std::string_view spelling, bool as_patch) const {
    for (const StatementRow& row : kStatementRows)
        if ((as_patch ? row.patch_word : row.action_word) == spelling && !spelling.empty())
            return true;
    return false;
}

Tp2Statement Tp2Grammar::statement(std::string_view spelling) {
    return statement_row(spelling)->parse(*this);
}

// A plain name needs a second token of look-ahead: x alone proves nothing, x followed by += is an
// assignment. With ++, -- or $ the first token decides, and an element that then lacks its
// operator is reported by bare_assignment.
bool Tp2Grammar::begins_bare_assignment() {
    const TokenKind kind = tokens_.peek().kind;
    if (kind == TokenKind::Incr || kind == TokenKind::Decr || kind == TokenKind::Dollar)
        return true;
    return kind == TokenKind::String && is_assign_operator(tokens_.peek_second().kind);
}

Tp2Statement Tp2Grammar::bare_assignment() {
    S::Assign node;
    // ++x is stored as x Add 1 and --x as x Sub 1, so the node needs no form of its own for them.
    if (tokens_.at(TokenKind::Incr) || tokens_.at(TokenKind::Decr)) {
        node.op = tokens_.take().kind == TokenKind::Incr ? AssignOp::Add : AssignOp::Sub;
        node.target = target();
        node.value = one();
        return {std::move(node)};
    }
    node.target = target();
    // Tested before the lookup below, which returns null for another token. SET x 5 ends here with
    // a syntax error.
    if (!is_assign_operator(tokens_.peek().kind)) tokens_.syntax_error();
    node.op = assign_row(tokens_.take().kind)->op;
    // The assignment operator is already taken, so a further Equals belongs to the value: x = y =
    // 2 assigns to x the comparison of y with 2.
    node.value = expression();
    return {std::move(node)};
}

bool Tp2Grammar::is_control(std::string_view spelling, bool as_patch) const {
    return control_row(spelling, as_patch) != nullptr;
}

// An explicit specialization has to be declared before the first use that would instantiate the
// general form, so both stand ahead of the templates that call item().
template <>
Tp2Action Tp2Grammar::item<Tp2Action>() {
    return action();
}

template <>
Tp2Patch Tp2Grammar::item<Tp2Patch>() {
    return patch();
}

template <typename Item>
std::vector<Item> Tp2Grammar::items_until_end() {
    // Takes the closing END itself, unlike patches(), which leaves its terminator; the BEGIN must
    // already be gone. In a patch body, a token that neither closes the list nor opens a patch is
    // a syntax error raised by patch().
    std::vector<Item> list;
    while (!tokens_.accept(TokenKind::End)) list.push_back(item<Item>());
    return list;
}

// The init or step part of a FOR header: assignments, with or without their keyword, and in a
// patch FOR any patch.
template <typename Item>
std::vector<Item> Tp2Grammar::loop_header_items() {
    std::vector<Item> list;
    for (;;) {
        // The comma is optional, so i = 0, j = 5 and i = 0 j = 5 give the same two items. An empty
        // part gives an empty list. The ; or ) stays in the stream, where control() requires it.
        tokens_.accept(TokenKind::Comma);
        if (tokens_.at(TokenKind::Semi) || tokens_.at(TokenKind::RParen)) return list;
        if (begins_bare_assignment())
            list.push_back(Item{bare_assignment()});
        else
            list.push_back(item<Item>());
    }
}

template <typename Item>
Item Tp2Grammar::control(std::string_view spelling) {
    using C = Tp2Control<Item>;
    // Adds the weight of a block to the same depth counter that expressions use, and holds it
    // while the bodies are read, so deeply nested blocks end in a parse error and not in an
    // exhausted stack.
    Nesting nesting(*this, kBlockWeight);
    // The row is followed without a null test, so the spelling must have passed is_control for the
    // same kind of item.
    const ControlKind kind = control_row(spelling, kIsPatch<Item>)->kind;
    switch (kind) {
        case ControlKind::If: {
            typename C::If node;
            node.condition = expression();
            tokens_.accept(TokenKind::Then);
            tokens_.require(TokenKind::Begin);
            node.then_list = items_until_end<Item>();
            if (tokens_.accept(TokenKind::Else)) {
                // ELSE followed by this form's own keyword chains without a BEGIN. The chained
                // form becomes the one item of else_list, and every link is a further level of
                // nesting.
                if (keyword_spelling(tokens_.peek()) == spelling) {
                    tokens_.drop();
                    node.else_list.push_back(control<Item>(spelling));
                } else {
                    tokens_.require(TokenKind::Begin);
                    node.else_list = items_until_end<Item>();
                }
            }
            return Item{std::move(node)};
        }
        case ControlKind::While: {
            typename C::While node;
            node.condition = expression();
            tokens_.require(TokenKind::Begin);
            node.body = items_until_end<Item>();
            return Item{std::move(node)};
        }
        case ControlKind::For: {
            typename C::For node;
            tokens_.require(TokenKind::LParen);
            // FOR (i = 0; i < 3; ++i) gives the init item i Set 0, the condition i < 3 and the
            // step item i Add 1. Either list may be empty, but the condition may not.
            node.init = loop_header_items<Item>();
            tokens_.require(TokenKind::Semi);
            node.condition = expression();
            tokens_.require(TokenKind::Semi);
            node.step = loop_header_items<Item>();
            tokens_.require(TokenKind::RParen);
            tokens_.require(TokenKind::Begin);
            node.body = items_until_end<Item>();
            return Item{std::move(node)};
        }
        case ControlKind::Match: {
            typename C::Match node;
            node.subject = expression();
            tokens_.expect_keyword("WITH");
            for (;;) {
                // The END that closes the DEFAULT list closes the whole form too, so DEFAULT has
                // to come last and no second END is read.
                if (tokens_.accept_keyword("DEFAULT")) {
                    node.default_list = items_until_end<Item>();
                    break;
                }
                if (tokens_.accept(TokenKind::End)) break;
                typename C::MatchCase match_case;
                // A case needs at least one value, and its values run up to WHEN or BEGIN: 1 2
                // WHEN x > 0 BEGIN gives two values and one guard.
                do {
                    match_case.values.push_back(expression());
                } while (!tokens_.at_keyword("WHEN") && !tokens_.at(TokenKind::Begin));
                if (tokens_.accept_keyword("WHEN")) match_case.when.push_back(expression());
                tokens_.require(TokenKind::Begin);
                match_case.body = items_until_end<Item>();
                node.cases.push_back(std::move(match_case));
            }
            return Item{std::move(node)};
        }
        case ControlKind::ForEach: {
            typename C::ForEach node;
            node.variable = target();
            tokens_.expect_keyword("IN");
            // texts() takes strings alone and stops at any other token, so an empty list leads
            // straight to BEGIN.
            node.items = texts();
            tokens_.require(TokenKind::Begin);
            node.body = items_until_end<Item>();
            return Item{std::move(node)};
        }
        case ControlKind::PhpEach: {
            typename C::PhpEach node;
            node.array = text();
            tokens_.expect_keyword("AS");
            // Key and value are read as targets, so either of them may be an array element.
            node.key = target();
            tokens_.require(TokenKind::Arrow);
            node.value = target();
            tokens_.require(TokenKind::Begin);
            node.body = items_until_end<Item>();
            return Item{std::move(node)};
        }
        case ControlKind::BashFor: {
            typename C::BashFor node;
            node.directory = text();
            node.pattern = text();
            tokens_.require(TokenKind::Begin);
            node.body = items_until_end<Item>();
            return Item{std::move(node)};
        }
    }
    // All named kinds return inside the switch; this call covers any other value and must not
    // return, as there is no item to give back.
    tokens_.syntax_error();
}

// control() is defined in this source file and patch() calls it from another, so both versions are
// instantiated here for the linker.
template Tp2Action Tp2Grammar::control<Tp2Action>(std::string_view);
template Tp2Patch Tp2Grammar::control<Tp2Patch>(std::string_view);

namespace {

// [EVAL...] string, for as long as one follows.
std::vector<Tp2Text> eval_texts(Tp2Grammar& g) {
    std::vector<Tp2Text> list;
    while (g.tokens().at(TokenKind::String) || g.tokens().at_keyword("EVAL")) list.push_back(g.text());
    return list;
}

}  // namespace

// A word that matches no branch gives nullopt with the stream untouched, since a branch drops the
// keyword only after its match.
std::optional<Tp2Action> Tp2Grammar::game_action(std::string_view spelling) {
    using A = Tp2Action;
    dialogue::TokenStream& t = tokens_;
    if (spelling == "STRING_SET_EVALUATE") {
        t.drop();
        A::StringSetEvaluate node;
        node.index = expression();
        node.new_text = string_source();
        if (t.accept(TokenKind::Using)) node.using_files = eval_texts(*this);
        return A{std::move(node)};
    }
    if (spelling == "ACTION_READLN") {
        t.drop();
        return A{A::ReadLn{target()}};
    }
    if (spelling == "AT_NOW") {
        t.drop();
        A::AtNow node;
        // A variable is written before the command: two texts in a row.
        const dialogue::Token& second = t.peek_second();
        // AT_NOW code "cmd" sees two strings and stores code in status. AT_NOW "cmd" followed by
        // PRINT sees one, leaves status empty and reads the string as the command. A $ settles it
        // at once, as a command cannot begin with it.
        if (t.at(TokenKind::Dollar) ||
            (t.at(TokenKind::String) &&
             (second.kind == TokenKind::String || keyword_spelling(second) == "EVAL")))
            node.status.push_back(target());
        node.command = text();
        return A{std::move(node)};
    }
    if (spelling == "DISABLE_FROM_KEY") {
        t.drop();
        return A{A::DisableFromKey{eval_texts(*this)}};
    }
    if (spelling == "DECOMPRESS_BIFF") {
        t.drop();
        return A{A::DecompressBiff{eval_texts(*this)}};
    }
    if (spelling == "ADD_SPELL") {
        t.drop();
        A::AddSpell node;
        node.file = text();
        node.type = expression();
        node.level = expression();
        node.identifier = text();
        // patches() stops at the first token that opens no patch, such as BUT_ONLY, and so leaves
        // the modifiers for the loop below.
        node.copy.patches = patches();
        // The modifiers of COPY, in any mix.
        for (;;) {
            // conditions() may return none or several. The loop goes on only after a modifier word
            // was taken, so it cannot spin without advancing.
            for (CopyCondition& condition : conditions())
                node.copy.conditions.push_back(std::move(condition));
            if (t.accept_keyword("BUT_ONLY") || t.accept_keyword("BUT_ONLY_IF_IT_CHANGES"))
                node.copy.but_only = true;
            else if (t.accept_keyword("IF_EXISTS"))
                node.copy.if_exists = true;
            else
                break;
        }
        return A{std::move(node)};
    }
    if (spelling == "ADD_PROJECTILE") {
        t.drop();
        A::AddProjectile node;
        node.file = text();
        // The identifier is optional; a string or EVAL as the next token is the sign that one
        // follows.
        if (t.at(TokenKind::String) || t.at_keyword("EVAL")) node.identifier.push_back(text());
        return A{std::move(node)};
    }
    return std::nullopt;
}

}  // namespace mirel::installer::detail
