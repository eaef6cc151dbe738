// Helpers of the TP2 parser tests: parsing a text, and a readable form of expressions and
// predicates that shows how they were grouped.
#pragma once

#include <string>
#include <vector>

#include "installer/language/tp2_ast.h"

namespace mirel::installer::tp2_test {

// Parses text as the file "t.tp2" (the caller resets state, e.g. with a TempDir).
Tp2File parse_text(const std::string& text);
// The actions of the only component of a minimal file whose component body is `body`.
std::vector<Tp2Action> parse_actions(const std::string& body);

// A component body and the one action it parses to.
struct ActionCase {
    const char* body;
    Tp2Action expected;
};
// Parses each case's body (in a fresh folder) and checks it gives exactly its action.
void check_action_cases(const std::vector<ActionCase>& cases);

// Fully parenthesized: "(1 + (2 = 3))", "(NOT a)", "(t ? a : b)"; the file tests as
// "(EXISTS(f) AND (NOT SIZE(f,3)))".
std::string show(const Tp2Expr& expr);

Tp2Expr value(std::string text);
StringSource literal(std::string text, std::string sound = "");

}  // namespace mirel::installer::tp2_test
