// The values of TP2: strings, string sources, integers converted while parsing, expressions and
// the predicates of ACTION_IF.

#include <algorithm>
#include <limits>
#include <utility>

#include "installer/language/tp2_grammar.h"

namespace mirel::installer::detail {

using dialogue::TokenKind;

Tp2Grammar::Nesting::Nesting(Tp2Grammar& grammar) : grammar_(grammar) {
    if (grammar_.depth_ >= kMaxNesting) grammar_.too_deep();
    ++grammar_.depth_;
}

void Tp2Grammar::too_deep() {
    tokens_.peek();
    parse_error("too deeply nested");
}

std::string Tp2Grammar::string() {
    return tokens_.expect(TokenKind::String).text;
}

std::vector<std::string> Tp2Grammar::strings() {
    std::vector<std::string> values;
    while (tokens_.at(TokenKind::String)) values.push_back(tokens_.take().text);
    return values;
}

// @n stays a reference: the translations of a TP2 file are loaded only after it is parsed,
// when a language is chosen.
StringSource Tp2Grammar::string_source() {
    return dialogue::parse_string_source(tokens_, dialogue::TraRefMode::Keep);
}

// The number is converted right after it is taken, before the next token is lexed, so that a
// report points at the number itself.
int64_t Tp2Grammar::int64_number() {
    return checked_int(string());
}

int32_t Tp2Grammar::int32_number() {
    int64_t value = int64_number();
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        parse_error("Not An Integer");
    return static_cast<int32_t>(value);
}

// Expressions and predicates are read by precedence climbing. A two-operand operator at level L
// takes as its right operand an expression of level L + 1 and above, so every level groups from
// the left. Each tree carries its height so that long operator chains, which are built by a loop
// rather than by recursion, are held to the nesting limit as well.

struct Tp2Grammar::SizedExpr {
    Tp2Expr expr;
    int height = 1;
};

namespace {

template <typename Node>
Tp2Expr make_binary(Tp2Expr a, Tp2Expr b) {
    return {Node{std::move(a), std::move(b)}};
}

struct ExprOperator {
    TokenKind token;
    int level;                          // loosest is 1
    Tp2Expr (*make)(Tp2Expr, Tp2Expr);  // none for "?", whose node has three parts
};

const ExprOperator expr_operators[] = {
    {TokenKind::And, 1, make_binary<Tp2Expr::And>},
    {TokenKind::Or, 2, make_binary<Tp2Expr::Or>},
    {TokenKind::Plus, 3, make_binary<Tp2Expr::Add>},
    {TokenKind::Minus, 3, make_binary<Tp2Expr::Sub>},
    {TokenKind::Times, 4, make_binary<Tp2Expr::Mul>},
    {TokenKind::Divide, 4, make_binary<Tp2Expr::Div>},
    {TokenKind::Question, 5, nullptr},
    {TokenKind::Equals, 6, make_binary<Tp2Expr::Equal>},
    {TokenKind::Gt, 6, make_binary<Tp2Expr::Greater>},
    {TokenKind::Gte, 6, make_binary<Tp2Expr::GreaterEq>},
    {TokenKind::Lt, 6, make_binary<Tp2Expr::Less>},
    {TokenKind::Lte, 6, make_binary<Tp2Expr::LessEq>},
};

// The operator a token continues an expression with, if any.
const ExprOperator* expr_operator(TokenKind kind) {
    for (const ExprOperator& op : expr_operators)
        if (op.token == kind) return &op;
    return nullptr;
}

}  // namespace

Tp2Expr Tp2Grammar::expression() {
    return expression_from(1).expr;
}

Tp2Grammar::SizedExpr Tp2Grammar::expression_from(int min_level) {
    SizedExpr left = expression_operand();
    for (;;) {
        const ExprOperator* op = expr_operator(tokens_.peek().kind);
        if (!op || op->level < min_level) return left;
        tokens_.take();
        if (!op->make) {
            // The middle part is delimited by ":", so any expression may stand there.
            SizedExpr then_part = expression_from(1);
            tokens_.expect(TokenKind::Colon);
            SizedExpr else_part = expression_from(op->level + 1);
            const int height = 1 + std::max({left.height, then_part.height, else_part.height});
            if (height > kMaxNesting) too_deep();
            left = {Tp2Expr{Tp2Expr::Conditional{std::move(left.expr), std::move(then_part.expr),
                                                 std::move(else_part.expr)}},
                    height};
        } else {
            SizedExpr right = expression_from(op->level + 1);
            const int height = 1 + std::max(left.height, right.height);
            if (height > kMaxNesting) too_deep();
            left = {op->make(std::move(left.expr), std::move(right.expr)), height};
        }
    }
}

// A value, a parenthesized expression, or NOT and an operand (NOT binds tightest).
Tp2Grammar::SizedExpr Tp2Grammar::expression_operand() {
    Nesting nesting(*this);
    if (tokens_.at(TokenKind::String)) return {Tp2Expr{Tp2Expr::Value{tokens_.take().text}}, 1};
    if (tokens_.accept(TokenKind::LParen)) {
        SizedExpr inner = expression_from(1);
        tokens_.expect(TokenKind::RParen);
        return inner;
    }
    if (tokens_.accept(TokenKind::Not)) {
        SizedExpr operand = expression_operand();
        return {Tp2Expr{Tp2Expr::Not{std::move(operand.expr)}}, operand.height + 1};
    }
    tokens_.syntax_error();
}

struct Tp2Grammar::SizedPredicate {
    Tp2Predicate predicate;
    int height = 1;
};

Tp2Predicate Tp2Grammar::predicate() {
    return predicate_from(1).predicate;
}

// AND binds more loosely than OR, as in expressions.
Tp2Grammar::SizedPredicate Tp2Grammar::predicate_from(int min_level) {
    SizedPredicate left = predicate_operand();
    for (;;) {
        const TokenKind op = tokens_.peek().kind;
        const int level = op == TokenKind::And ? 1 : op == TokenKind::Or ? 2 : 0;
        if (level == 0 || level < min_level) return left;
        tokens_.take();
        SizedPredicate right = predicate_from(level + 1);
        const int height = 1 + std::max(left.height, right.height);
        if (height > kMaxNesting) too_deep();
        if (op == TokenKind::And)
            left = {Tp2Predicate{
                        Tp2Predicate::And{std::move(left.predicate), std::move(right.predicate)}},
                    height};
        else
            left = {Tp2Predicate{
                        Tp2Predicate::Or{std::move(left.predicate), std::move(right.predicate)}},
                    height};
    }
}

Tp2Grammar::SizedPredicate Tp2Grammar::predicate_operand() {
    Nesting nesting(*this);
    if (tokens_.accept(TokenKind::LParen)) {
        SizedPredicate inner = predicate_from(1);
        tokens_.expect(TokenKind::RParen);
        return inner;
    }
    if (tokens_.accept(TokenKind::Not)) {
        SizedPredicate operand = predicate_operand();
        return {Tp2Predicate{Tp2Predicate::Not{std::move(operand.predicate)}}, operand.height + 1};
    }
    if (tokens_.accept(TokenKind::FileExists))
        return {Tp2Predicate{Tp2Predicate::FileExists{string()}}};
    if (tokens_.accept(TokenKind::FileMd5)) {
        Tp2Predicate::FileMd5 md5;
        md5.file = string();
        md5.digest = string();
        return {Tp2Predicate{std::move(md5)}};
    }
    if (tokens_.accept(TokenKind::FileExistsInGame))
        return {Tp2Predicate{Tp2Predicate::FileExistsInGame{string()}}};
    if (tokens_.accept(TokenKind::FileSize)) {
        Tp2Predicate::FileSize size;
        size.file = string();
        size.size = int64_number();
        return {Tp2Predicate{std::move(size)}};
    }
    if (tokens_.accept(TokenKind::FileContains)) {
        Tp2Predicate::FileContains contains;
        contains.file = string();
        contains.pattern = string();
        return {Tp2Predicate{std::move(contains)}};
    }
    tokens_.syntax_error();
}

}  // namespace mirel::installer::detail
