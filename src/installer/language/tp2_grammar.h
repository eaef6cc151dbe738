// The TP2 grammar's rules, shared by the files that implement them: the file, header, components
// and actions (tp2_parser.cpp), patches and copy conditions (tp2_parse_patches.cpp), and the
// values: strings, numbers, expressions and predicates (tp2_parse_values.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "language/parser.h"
#include "base/parse_context.h"
#include "installer/language/tp2_ast.h"

namespace mirel::installer::detail {

// How deep blocks, parentheses, NOT chains and operator chains may nest. The tree is walked
// recursively (copied, compared, destroyed, evaluated), so an absurd depth must be refused here
// rather than exhaust the stack later.
inline constexpr int kMaxNesting = 400;

class Tp2Grammar {
  public:
    explicit Tp2Grammar(const std::shared_ptr<LexerBuffer>& buffer) : tokens_(buffer) {}

    Tp2File file();

    // tp2_parser.cpp
    Tp2Action action();
    // BEGIN action... END
    std::vector<Tp2Action> action_block();

    // tp2_parse_patches.cpp
    // Patches for as long as one begins.
    std::vector<Tp2Patch> patches();
    // Copy conditions for as long as one begins.
    std::vector<CopyCondition> conditions();

    // tp2_parse_values.cpp
    std::string string();
    // Strings for as long as one follows.
    std::vector<std::string> strings();
    StringSource string_source();
    // A string read as an integer at once ("Not An Integer" when it is not one).
    int32_t int32_number();
    int64_t int64_number();
    Tp2Expr expression();
    Tp2Predicate predicate();

    dialogue::TokenStream& tokens() { return tokens_; }

    // Counts one level of nesting for as long as it lives.
    class Nesting {
      public:
        explicit Nesting(Tp2Grammar& grammar);
        ~Nesting() { --grammar_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

      private:
        Tp2Grammar& grammar_;
    };
    // Reports "too deeply nested" at the token being looked at.
    [[noreturn]] void too_deep();

  private:
    Tp2Patch patch();
    struct SizedExpr;
    SizedExpr expression_from(int min_level);
    SizedExpr expression_operand();
    struct SizedPredicate;
    SizedPredicate predicate_from(int min_level);
    SizedPredicate predicate_operand();

    dialogue::TokenStream tokens_;
    int depth_ = 0;
};

}  // namespace mirel::installer::detail
