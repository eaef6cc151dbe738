#include "installer/tp2_test_support.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/parse_context.h"
#include "installer/language/tp2_parser.h"

namespace mirel::installer::tp2_test {

Tp2File parse_text(const std::string& text) {
    auto buffer = start_from_text("t.tp2", text);
    try {
        Tp2File tp2 = parse_tp2(buffer);
        pop_context();
        return tp2;
    } catch (...) {
        pop_context();
        throw;
    }
}

std::vector<Tp2Action> parse_actions(const std::string& body) {
    Tp2File tp2 = parse_text("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~\n" + body);
    EXPECT_EQ(tp2.components.size(), 1u);
    return tp2.components.empty() ? std::vector<Tp2Action>() : tp2.components[0].actions;
}

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string binary(const Box<Tp2Expr>& a, const char* op, const Box<Tp2Expr>& b) {
    return "(" + show(*a) + " " + op + " " + show(*b) + ")";
}

}  // namespace

std::string show(const Tp2Expr& expr) {
    using E = Tp2Expr;
    return std::visit(Overloaded{
                          [](const E::Value& v) { return v.text; },
                          [](const E::Not& n) { return "(NOT " + show(*n.e) + ")"; },
                          [](const E::Add& n) { return binary(n.a, "+", n.b); },
                          [](const E::Sub& n) { return binary(n.a, "-", n.b); },
                          [](const E::Mul& n) { return binary(n.a, "*", n.b); },
                          [](const E::Div& n) { return binary(n.a, "/", n.b); },
                          [](const E::Equal& n) { return binary(n.a, "=", n.b); },
                          [](const E::And& n) { return binary(n.a, "AND", n.b); },
                          [](const E::Or& n) { return binary(n.a, "OR", n.b); },
                          [](const E::Greater& n) { return binary(n.a, ">", n.b); },
                          [](const E::GreaterEq& n) { return binary(n.a, ">=", n.b); },
                          [](const E::Less& n) { return binary(n.a, "<", n.b); },
                          [](const E::LessEq& n) { return binary(n.a, "<=", n.b); },
                          [](const E::Conditional& n) {
                              return "(" + show(*n.test) + " ? " + show(*n.then_expr) + " : " +
                                     show(*n.else_expr) + ")";
                          },
                      },
                      expr.node);
}

std::string show(const Tp2Predicate& predicate) {
    using P = Tp2Predicate;
    return std::visit(
        Overloaded{
            [](const P::And& n) { return "(" + show(*n.a) + " AND " + show(*n.b) + ")"; },
            [](const P::Or& n) { return "(" + show(*n.a) + " OR " + show(*n.b) + ")"; },
            [](const P::Not& n) { return "(NOT " + show(*n.a) + ")"; },
            [](const P::FileMd5& n) { return "MD5(" + n.file + "," + n.digest + ")"; },
            [](const P::FileExists& n) { return "EXISTS(" + n.file + ")"; },
            [](const P::FileExistsInGame& n) { return "IN_GAME(" + n.resource + ")"; },
            [](const P::FileSize& n) {
                return "SIZE(" + n.file + "," + std::to_string(n.size) + ")";
            },
            [](const P::FileContains& n) { return "CONTAINS(" + n.file + "," + n.pattern + ")"; },
        },
        predicate.node);
}

Tp2Expr value(std::string text) {
    return {Tp2Expr::Value{std::move(text)}};
}

StringSource literal(std::string text, std::string sound) {
    return dialogue::Literal{dialogue::single_local_string(std::move(text), std::move(sound))};
}

}  // namespace mirel::installer::tp2_test
