// Expressions, their keyword forms and copy conditions: how operators group.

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
    // IF_EVAL stands last and needs no closing word, so everything in `text` is read as the
    // expression. The copy is parsed and never run, so the names in it need no values.
    std::vector<Tp2Action> actions = parse_actions("COPY ~a~ ~b~ IF_EVAL " + text);
    const auto& copy = std::get<Tp2Action::Copy>(actions.at(0).node);
    // Returned by value, because the tree it is taken from ends with this call.
    return std::get<CopyCondition::IfEval>(copy.conditions.at(0).node).expression;
}

// The binding table replaces the old one (under which "a = b + c" read as "(a = b) + c"): a
// C-like order, except that the bitwise operators bind tighter than the comparisons.
TEST(Tp2Expression, OperatorsBindAndGroupByTheirLevel) {
    struct Case {
        const char* text;
        // The form show prints: brackets around every operator application, and one spelling for
        // each operator whatever the script used.
        const char* grouped;
    };
    // Rows that differ only in spelling check synonyms: `||` must print as OR, `|` as BOR, `<<` as
    // BLSL, REM as MODULO and a backquote as BNOT. Prefix operators bind tighter than `**`, so `-
    // a ** b` negates a first. `0x10 -1` is one subtraction, not two values side by side.
    // STRING_EQUAL_CASE and STR_EQ both print as STR1.
    const Case cases[] = {
        // One pair of neighbouring levels per row, loosest first.
        {"a ? b : c OR d", "(a ? b : (c OR d))"},
        {"a OR b AND c", "(a OR (b AND c))"},
        {"a || b && c", "(a OR (b AND c))"},
        {"a AND b = c", "(a AND (b = c))"},
        {"a && b != c", "(a AND (b != c))"},
        {"a = b < c", "(a = (b < c))"},
        {"a == b <= c", "(a = (b <= c))"},
        {"a < b BOR c", "(a < (b BOR c))"},
        {"a >= b | c", "(a >= (b BOR c))"},
        {"a BOR b BXOR c", "(a BOR (b BXOR c))"},
        {"a | b ^ c", "(a BOR (b BXOR c))"},
        {"a BXOR b BAND c", "(a BXOR (b BAND c))"},
        {"a ^ b & c", "(a BXOR (b BAND c))"},
        {"a BAND b BLSL c", "(a BAND (b BLSL c))"},
        {"a & b >> c", "(a BAND (b BLSR c))"},
        {"a BASR b + c", "(a BASR (b + c))"},
        {"a << b - c", "(a BLSL (b - c))"},
        {"a + b * c", "(a + (b * c))"},
        {"a - b MODULO c", "(a - (b MODULO c))"},
        {"a + b REM c", "(a + (b MODULO c))"},
        {"a * b ** c", "(a * (b ** c))"},
        {"a / b ** c", "(a / (b ** c))"},
        {"- a ** b", "((- a) ** b)"},
        {"NOT a = b", "((NOT a) = b)"},
        {"!a + b", "((NOT a) + b)"},
        {"BNOT a BAND b", "((BNOT a) BAND b)"},
        {"`a & b", "((BNOT a) BAND b)"},
        // Every two-operand level groups from the left, ** and ?: from the right.
        {"a - b - c", "((a - b) - c)"},
        {"a / b * c", "((a / b) * c)"},
        {"a AND b AND c", "((a AND b) AND c)"},
        {"a OR b OR c", "((a OR b) OR c)"},
        {"a = b != c", "((a = b) != c)"},
        {"a < b <= c > d >= e", "((((a < b) <= c) > d) >= e)"},
        {"a BOR b BOR c", "((a BOR b) BOR c)"},
        {"a BAND b & c", "((a BAND b) BAND c)"},
        {"a << b >> c", "((a BLSL b) BLSR c)"},
        {"a ** b ** c", "(a ** (b ** c))"},
        {"a ? b : c ? d : e", "(a ? b : (c ? d : e))"},
        {"a ? b ? c : d : e", "(a ? (b ? c : d) : e)"},
        // The readings real mods depend on.
        {"c < cols - 1 && x", "((c < (cols - 1)) AND x)"},
        {"flags & BIT4 = BIT4", "((flags BAND BIT4) = BIT4)"},
        {"0x10 -1", "(0x10 - 1)"},
        {"(1 + 2) = 3", "((1 + 2) = 3)"},
        // String comparisons take single texts and bind tighter than any operator.
        {"~%k%~ STRING_EQUAL_CASE ~bam~ = 1", "(STR1(%k%,bam) = 1)"},
        {"NOT ~%a%~ STR_EQ ~~", "(NOT STR1(%a%,))"},
        {"x STRING_COMPARE EVAL ~%y%~", "STR2(x,EVAL %y%)"},
        {"$t(~a~ ~b~) STR_CMP ~~", "STR3($t(a b),)"},
        // Values stay text, whatever their notation.
        {"~%x%0~ + \"0x10\" + NAME1", "((%x%0 + 0x10) + NAME1)"},
        {"%fx_off% + 4", "(%fx_off% + 4)"},
        {"EVAL EVAL ~%%n%%~", "EVAL EVAL %%n%%"},
    };
    mirel::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show(eval_expression(c.text)), c.grouped);
    }
}

// Compared as a tree and not through show, so each of the three parts is checked in its own field
// independently of how it is printed.
TEST(Tp2Expression, ConditionalKeepsItsThreeParts) {
    mirel::testing::TempDir dir;
    Tp2Expr expected{Tp2Expr::Conditional{value("t"), value("a"), value("b")}};
    EXPECT_EQ(eval_expression("t ? a : b"), expected);
}

// The word forms take their arguments as single values, not as open-ended expressions: `BYTE_AT 4
// + SLONG_AT (o + 2)` is the sum of two reads, and an offset with an operator in it needs
// brackets. NOT in turn applies to a complete form, arguments included.
TEST(Tp2Expression, KeywordForms) {
    struct Case {
        const char* text;
        const char* grouped;
    };
    // Brackets around the arguments are optional, as the two FILE_CONTAINS rows show. The expected
    // text leaves some parts out, such as the EXACT_MATCH words of INDEX_BUFFER and the string
    // number of STATE_WHICH_SAYS, so for those a row proves only that they are accepted. Without
    // an IN clause the file stays empty, giving `SAYS(,sola)`.
    const Case cases[] = {
        {"FILE_EXISTS ~dir/f.txt~", "EXISTS(dir/f.txt)"},
        {"FILE_MD5 f.txt ~0123ABCD~", "MD5(f.txt,0123ABCD)"},
        {"FILE_EXISTS_IN_GAME sw1h01.itm", "IN_GAME(sw1h01.itm)"},
        {"FILE_SIZE f.txt 0x10", "SIZE(f.txt,0x10)"},
        {"FILE_CONTAINS f.txt ~a\\|b~", "CONTAINS(f.txt,a\\|b)"},
        {"FILE_CONTAINS_EVALUATED (f.txt ~x~)", "CONTAINS_EVALUATED(f.txt,x)"},
        {"DIRECTORY_EXISTS ~m/c~ AND RESOURCE_CONTAINS a.ids ~b~",
         "(DIR(m/c) AND RESOURCE_CONTAINS(a.ids,b))"},
        {"NOT FILE_EXISTS a AND FILE_EXISTS b", "((NOT EXISTS(a)) AND EXISTS(b))"},
        {"GAME_IS ~bg2ee eet~ OR ENGINE_IS tob", "(GAME0(bg2ee eet) OR GAME2(tob))"},
        {"!MOD_IS_INSTALLED ~x.tp2~ 5", "(NOT INSTALLED(x.tp2,5))"},
        {"BYTE_AT 4 + SLONG_AT (o + 2)", "(U1(4) + S4((o + 2)))"},
        {"INDEX_BUFFER (CASE_INSENSITIVE EXACT_MATCH ~END~ p)", "INDEX(END,p)"},
        {"RINDEX (~[\\/]~ ~%path%~)", "RINDEX([\\/],%path%)"},
        {"STRING_LENGTH $c(~%i%~) > 2", "(TEXT0($c(%i%)) > 2)"},
        {"VARIABLE_IS_SET EVAL ~%x%~", "TEXT2(EVAL %x%)"},
        {"IDS_OF_SYMBOL (~spell~ ~WIZARD_X~)", "IDS(spell,WIZARD_X)"},
        {"RANDOM (1 4294967295)", "RANDOM(1,4294967295)"},
        {"STATE_WHICH_SAYS 229 IN ~m/%s/a.tra~ FROM SOLA >= 0", "(SAYS(m/%s/a.tra,SOLA) >= 0)"},
        {"STATE_WHICH_SAYS @3 FROM ~sola~", "SAYS(,sola)"},
        {"VALID_SCRIPT_ACTIONS ~Wait(1)~ AND VALID_SCRIPT_TRIGGERS ~True()~",
         "(ACTIONS(Wait(1)) AND TRIGGERS(True()))"},
        {"SOURCE_SIZE > 0x71", "(RUN0 > 0x71)"},
    };
    mirel::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // THEN has to follow the condition directly, so a form that takes one argument too few or
        // too many cannot pass unnoticed.
        std::vector<Tp2Action> actions =
            parse_actions("ACTION_IF " + std::string(c.text) + " THEN BEGIN END");
        EXPECT_EQ(show(std::get<Tp2Action::If>(actions.at(0).node).condition), c.grouped);
    }
}

TEST(Tp2CopyCondition, EveryFormInOrder) {
    mirel::testing::TempDir dir;
    std::vector<Tp2Action> actions = parse_actions(
        "COPY ~a~ ~b~ IF ~Needle~ UNLESS \"other\" IF_SIZE_IS 0x20 I_S_I 7 IF_EVAL x > 1");
    // Conditions keep their written order, and a kind that occurs twice is kept twice. A size
    // becomes a number while parsing, so 0x20 is stored as 32, unlike the numbers inside an
    // IF_EVAL expression, which keep their notation. I_S_I is the short spelling of IF_SIZE_IS and
    // gives the same node.
    const std::vector<CopyCondition> expected = {
        {CopyCondition::IfContains{"Needle"}},
        {CopyCondition::UnlessContains{"other"}},
        {CopyCondition::IfSizeIs{32}},
        {CopyCondition::IfSizeIs{7}},
        {CopyCondition::IfEval{{Tp2Expr::Binary{BinaryOp::Greater, {value("x"), value("1")}}}}},
    };
    EXPECT_EQ(std::get<Tp2Action::Copy>(actions.at(0).node).conditions, expected);
}

}  // namespace
}  // namespace mirel::installer
