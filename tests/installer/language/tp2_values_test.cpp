// Expressions, predicates and copy conditions: how operators group, and what the parser converts.

#include <gtest/gtest.h>

#include <string>

#include "installer/language/tp2_ast.h"
#include "support/temp_dir.h"
#include "installer/tp2_test_support.h"

namespace mirel::installer {
namespace {

using namespace tp2_test;

// The expression of "IF_EVAL text" in a COPY.
Tp2Expr eval_expression(const std::string& text) {
    std::vector<Tp2Action> actions = parse_actions("COPY ~a~ ~b~ IF_EVAL " + text);
    const auto& copy = std::get<Tp2Action::Copy>(actions.at(0).node);
    return std::get<CopyCondition::IfEval>(copy.conditions.at(0).node).expression;
}

TEST(Tp2Expression, OperatorsBindAndGroupByTheirLevel) {
    struct Case {
        const char* text;
        const char* grouped;
    };
    const Case cases[] = {
        // Loosest to tightest: AND, OR, + -, * /, ? :, comparisons, NOT.
        {"1 + 2 = 3", "(1 + (2 = 3))"},
        {"a = b + c", "((a = b) + c)"},
        {"a + b * c", "(a + (b * c))"},
        {"a * b + c", "((a * b) + c)"},
        {"a AND b OR c", "(a AND (b OR c))"},
        {"a OR b AND c", "((a OR b) AND c)"},
        {"NOT a = b", "((NOT a) = b)"},
        {"NOT NOT a", "(NOT (NOT a))"},
        {"NOT (a + b)", "(NOT (a + b))"},
        {"(1 + 2) = 3", "((1 + 2) = 3)"},
        {"a * b ? c : d", "(a * (b ? c : d))"},
        {"a = b ? c : d", "((a = b) ? c : d)"},
        {"a + b AND c - d", "((a + b) AND (c - d))"},
        // Every two-operand level groups from the left.
        {"a - b - c", "((a - b) - c)"},
        {"a / b * c", "((a / b) * c)"},
        {"a AND b AND c", "((a AND b) AND c)"},
        {"a OR b OR c", "((a OR b) OR c)"},
        {"a = b = c", "((a = b) = c)"},
        {"a < b <= c > d >= e", "((((a < b) <= c) > d) >= e)"},
        {"a ? b : c ? d : e", "((a ? b : c) ? d : e)"},
        // The middle part is delimited, so anything may stand there.
        {"a ? b ? c : d : e", "(a ? (b ? c : d) : e)"},
        {"a ? b AND c : d + e", "((a ? (b AND c) : d) + e)"},
        // Values stay text, whatever their notation.
        {"~%x%0~ + \"0x10\" + NAME1", "((%x%0 + 0x10) + NAME1)"},
    };
    mirel::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show(eval_expression(c.text)), c.grouped);
    }
}

TEST(Tp2Expression, ConditionalKeepsItsThreeParts) {
    mirel::testing::TempDir dir;
    Tp2Expr expected{Tp2Expr::Conditional{value("t"), value("a"), value("b")}};
    EXPECT_EQ(eval_expression("t ? a : b"), expected);
}

TEST(Tp2Predicate, FileTestsAndConnectives) {
    struct Case {
        const char* text;
        const char* grouped;
    };
    const Case cases[] = {
        {"FILE_EXISTS ~dir/f.txt~", "EXISTS(dir/f.txt)"},
        {"FILE_MD5 f.txt ~0123ABCD~", "MD5(f.txt,0123ABCD)"},
        {"FILE_EXISTS_IN_GAME sw1h01.itm", "IN_GAME(sw1h01.itm)"},
        {"FILE_SIZE f.txt 0x10", "SIZE(f.txt,16)"},
        // A bare word cannot begin with "-": a negative number is written as a quoted string.
        {"FILE_SIZE f.txt ~-0b11~", "SIZE(f.txt,-3)"},
        {"FILE_CONTAINS f.txt ~a\\|b~", "CONTAINS(f.txt,a\\|b)"},
        {"NOT FILE_EXISTS a AND FILE_EXISTS b", "((NOT EXISTS(a)) AND EXISTS(b))"},
        {"FILE_EXISTS a AND FILE_EXISTS b OR FILE_EXISTS c",
         "(EXISTS(a) AND (EXISTS(b) OR EXISTS(c)))"},
        {"(FILE_EXISTS a AND FILE_EXISTS b) OR FILE_EXISTS c",
         "((EXISTS(a) AND EXISTS(b)) OR EXISTS(c))"},
        {"FILE_EXISTS a OR FILE_EXISTS b OR FILE_EXISTS c",
         "((EXISTS(a) OR EXISTS(b)) OR EXISTS(c))"},
        {"NOT (FILE_EXISTS a OR NOT FILE_EXISTS b)", "(NOT (EXISTS(a) OR (NOT EXISTS(b))))"},
    };
    mirel::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Tp2Action> actions =
            parse_actions("ACTION_IF " + std::string(c.text) + " THEN BEGIN END");
        EXPECT_EQ(show(std::get<Tp2Action::ActionIf>(actions.at(0).node).predicate), c.grouped);
    }
}

TEST(Tp2CopyCondition, EveryFormInOrder) {
    mirel::testing::TempDir dir;
    std::vector<Tp2Action> actions = parse_actions(
        "COPY ~a~ ~b~ IF ~Needle~ UNLESS \"other\" IF_SIZE_IS 0x20 I_S_I 7 IF_EVAL x > 1");
    const std::vector<CopyCondition> expected = {
        {CopyCondition::IfContains{"Needle"}},
        {CopyCondition::UnlessContains{"other"}},
        {CopyCondition::IfSizeIs{32}},
        {CopyCondition::IfSizeIs{7}},
        {CopyCondition::IfEval{{Tp2Expr::Greater{value("x"), value("1")}}}},
    };
    EXPECT_EQ(std::get<Tp2Action::Copy>(actions.at(0).node).conditions, expected);
}

}  // namespace
}  // namespace mirel::installer
