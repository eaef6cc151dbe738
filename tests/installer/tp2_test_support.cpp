/*
 * Turns TP2 source text into parsed actions, and parsed expressions back into compact text, so
 * that parser tests can compare either with short expected values. A case body goes from
 * check_action_cases to parse_actions, which puts it behind a minimal file header, and on to
 * parse_text, which pairs start_from_text with pop_context around the parser. In the other
 * direction show walks an expression tree recursively and relies on the name and text helpers of
 * the unnamed namespace.
 */
#include "installer/tp2_test_support.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/parse_context.h"
#include "installer/language/tp2_parser.h"
#include "support/temp_dir.h"

namespace mirel::installer::tp2_test {

// One TempDir serves the whole table, so state is not reset between cases. A body that does not
// give exactly one action ends the function, because actions[0] needs that element; a differing
// action only records a failure and the loop goes on.
void check_action_cases(const std::vector<ActionCase>& cases) {
    mirel::testing::TempDir dir;
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.body);
        std::vector<Tp2Action> actions = parse_actions(c.body);
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0], c.expected);
    }
}

Tp2File parse_text(const std::string& text) {
    auto buffer = start_from_text("t.tp2", text);
    try {
        Tp2File tp2 = parse_tp2(buffer);
        pop_context();
        return tp2;
    } catch (...) {
        // The context has to go on this path too, or a test that expects a parse error would leave
        // it behind for the next parse.
        pop_context();
        throw;
    }
}

std::vector<Tp2Action> parse_actions(const std::string& body) {
    Tp2File tp2 = parse_text("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~\n" + body);
    // gtest's fatal ASSERT needs a void function, hence EXPECT plus an empty result when there is
    // no component.
    EXPECT_EQ(tp2.components.size(), 1u);
    return tp2.components.empty() ? std::vector<Tp2Action>() : tp2.components[0].actions;
}

namespace {

// Merges the lambdas into one visitor. The using line brings every call operator into one overload
// set; without it the call would be ambiguous. A node type that no lambda accepts stops show from
// compiling.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets the lambda types be deduced, since they have no names to write out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

const char* op_name(BinaryOp op) {
    switch (op) {
        case BinaryOp::Or: return "OR";
        case BinaryOp::And: return "AND";
        case BinaryOp::Equal: return "=";
        case BinaryOp::NotEqual: return "!=";
        case BinaryOp::Less: return "<";
        case BinaryOp::LessEq: return "<=";
        case BinaryOp::Greater: return ">";
        case BinaryOp::GreaterEq: return ">=";
        case BinaryOp::BOr: return "BOR";
        case BinaryOp::BXor: return "BXOR";
        case BinaryOp::BAnd: return "BAND";
        case BinaryOp::Shl: return "BLSL";
        case BinaryOp::Shr: return "BLSR";
        case BinaryOp::Sar: return "BASR";
        case BinaryOp::Add: return "+";
        case BinaryOp::Sub: return "-";
        case BinaryOp::Mul: return "*";
        case BinaryOp::Div: return "/";
        case BinaryOp::Mod: return "MODULO";
        case BinaryOp::Pow: return "**";
    }
    return "?";
}

// Neg prints the same sign as BinaryOp::Sub; show keeps them apart by shape, "(- a)" against "(a -
// b)".
const char* unary_name(UnaryOp op) {
    switch (op) {
        case UnaryOp::Not: return "NOT";
        case UnaryOp::BNot: return "BNOT";
        case UnaryOp::Neg: return "-";
    }
    return "?";
}

// An eval_count of 2 with text x gives "EVAL EVAL x"; 0 gives the bare text.
std::string text(const Tp2Text& t) {
    std::string out;
    for (int i = 0; i < t.eval_count; ++i) out += "EVAL ";
    return out + t.text;
}

const char* file_test_name(FileTestKind kind) {
    switch (kind) {
        case FileTestKind::FileExists: return "EXISTS";
        case FileTestKind::FileExistsInGame: return "IN_GAME";
        case FileTestKind::DirectoryExists: return "DIR";
        case FileTestKind::FileMd5: return "MD5";
        case FileTestKind::FileContains: return "CONTAINS";
        case FileTestKind::FileContainsEvaluated: return "CONTAINS_EVALUATED";
        case FileTestKind::ResourceContains: return "RESOURCE_CONTAINS";
    }
    return "?";
}

}  // namespace

std::string show(const Tp2Expr& expr) {
    using E = Tp2Expr;
    return std::visit(
        Overloaded{
            [](const E::Value& v) {
                std::string out;
                for (int i = 0; i < v.eval_count; ++i) out += "EVAL ";
                return out + v.text;
            },
            [](const E::Unary& n) { return "(" + std::string(unary_name(n.op)) + " " + show(*n.e) + ")"; },
            [](const E::Binary& n) {
                return "(" + show(n.a()) + " " + op_name(n.op) + " " + show(n.b()) + ")";
            },
            [](const E::Conditional& n) {
                return "(" + show(*n.test) + " ? " + show(*n.then_expr) + " : " +
                       show(*n.else_expr) + ")";
            },
            [](const E::StrCompare& n) {
                // The operator appears as its enumerator's number, so reordering that enum changes
                // the expected strings. GAME, RUN and TEXT below work the same way.
                return "STR" + std::to_string(static_cast<int>(n.op)) + "(" + show(n.a()) + "," +
                       show(n.b()) + ")";
            },
            [](const E::ArrayRef& n) {
                std::string out = "$" + text(n.name) + "(";
                // Keys are separated by blanks: name arr with keys a and b gives "$arr(a b)".
                for (size_t i = 0; i < n.keys.size(); ++i) out += (i ? " " : "") + text(n.keys[i]);
                return out + ")";
            },
            [](const E::GameTest& n) {
                return "GAME" + std::to_string(static_cast<int>(n.kind)) + "(" + text(n.keys) + ")";
            },
            [](const E::FileTest& n) {
                std::string out = std::string(file_test_name(n.kind)) + "(" + text(n.name);
                if (!n.extra.text.empty()) out += "," + text(n.extra);
                return out + ")";
            },
            [](const E::FileSize& n) { return "SIZE(" + text(n.name) + "," + show(*n.size) + ")"; },
            [](const E::ModIsInstalled& n) {
                return "INSTALLED(" + text(n.tp2_file) + "," + text(n.component) + ")";
            },
            [](const E::BufferRead& n) {
                return std::string(n.is_signed ? "S" : "U") + std::to_string(n.width) + "(" +
                       show(*n.offset) + ")";
            },
            [](const E::Run& n) { return "RUN" + std::to_string(static_cast<int>(n.kind)); },
            [](const E::Index& n) {
                // Pattern p, text t and start 3 give "INDEX(p,t,3)"; with in_buffer set the text
                // is left out. An empty start means that none was given.
                std::string out = n.reverse ? "RINDEX(" : "INDEX(";
                out += text(n.pattern);
                if (!n.in_buffer) out += "," + text(n.text);
                if (!n.start.empty()) out += "," + show(n.start[0]);
                return out + ")";
            },
            [](const E::TextTest& n) {
                return "TEXT" + std::to_string(static_cast<int>(n.kind)) + "(" + show(*n.operand) + ")";
            },
            [](const E::IdsOfSymbol& n) { return "IDS(" + text(n.file) + "," + text(n.symbol) + ")"; },
            [](const E::ResolveStrRef&) { return std::string("RESOLVE"); },
            [](const E::Random& n) { return "RANDOM(" + show(*n.low) + "," + show(*n.high) + ")"; },
            [](const E::StateWhichSays& n) {
                // Without a tra_file the comma stays, as in "SAYS(,d)".
                return "SAYS(" + (n.tra_file ? text(*n.tra_file) : std::string()) + "," +
                       text(n.dialogue) + ")";
            },
            [](const E::ValidScript& n) {
                return std::string(n.triggers ? "TRIGGERS(" : "ACTIONS(") + text(n.text) + ")";
            },
        },
        expr.node);
}

Tp2Expr value(std::string text) {
    return {Tp2Expr::Value{std::move(text), 0}};
}

StringSource literal(std::string text, std::string sound) {
    return dialogue::Literal{dialogue::single_local_string(std::move(text), std::move(sound))};
}

}  // namespace mirel::installer::tp2_test
