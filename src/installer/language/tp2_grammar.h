// The TP2 grammar's rules, shared by the files that implement them: the file, header, components
// and actions (tp2_parser.cpp), patches and copy conditions (tp2_parse_patches.cpp), the forms
// that are both an action and a patch (tp2_parse_statements.cpp), and the values: strings,
// numbers and expressions (tp2_parse_values.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "language/parser.h"
#include "base/parse_context.h"
#include "installer/language/tp2_ast.h"

namespace mirel::installer::detail {

// How deep blocks, parentheses, prefix chains and operator chains may nest. The tree is walked
// recursively (copied, compared, destroyed, evaluated), so an absurd depth must be refused here
// rather than exhaust the stack later.
inline constexpr int kMaxNesting = 400;
// The weight of one block (IF, WHILE, FOR, MATCH and the loops): at most 100 nested blocks.
inline constexpr int kBlockWeight = 4;

// The spelling of a keyword token (shared or TP2's own), or "" for any other token. It lives as
// long as the program, not only as long as the token.
std::string_view keyword_spelling(const dialogue::Token& token);

class Tp2Grammar {
  public:
    explicit Tp2Grammar(const std::shared_ptr<LexerBuffer>& buffer);

    Tp2File file();

    // tp2_parser.cpp
    Tp2Action action();

    // tp2_parse_patches.cpp
    bool begins_patch();
    Tp2Patch patch();
    // Patches for as long as one begins.
    std::vector<Tp2Patch> patches();
    // Copy conditions for as long as one begins.
    std::vector<CopyCondition> conditions();
    // The patch forms that are also actions, written ACTION_GET_STRREF, OUTER_..., after their
    // keyword; nothing (and no token taken) when the spelling names none.
    std::optional<Tp2Action> patch_form_action(std::string_view spelling);

    // tp2_parse_statements.cpp: the forms written `action_word` as an action and `patch_word`
    // as a patch, after the keyword. Nothing when the spelling names no such form.
    bool is_statement(std::string_view spelling, bool as_patch) const;
    Tp2Statement statement(std::string_view spelling);
    // The keyword-less assignment of patch lists and loop headers: name = value, name += value,
    // ++name.
    bool begins_bare_assignment();
    Tp2Statement bare_assignment();
    // The control forms after their keyword, generic over actions and patches.
    template <typename Item>
    Item control(std::string_view spelling);
    bool is_control(std::string_view spelling, bool as_patch) const;
    // The actions on the game's index, archives, tables and console (STRING_SET_EVALUATE,
    // ADD_SPELL, AT_NOW, ...), taking the keyword. Nothing when the spelling names none.
    std::optional<Tp2Action> game_action(std::string_view spelling);

    // tp2_parse_functions.cpp: functions, macros, inclusion, scopes and scratch buffers, and the
    // patches of strings, tables and the creature and store formats. function_action takes the
    // keyword when it names such an action; function_patch takes it (is_function_patch).
    std::optional<Tp2Action> function_action(std::string_view spelling);
    bool is_function_patch(std::string_view spelling) const;
    Tp2Patch function_patch(std::string_view spelling);
    // An inline file, stored at once when its name holds no variable; inline files that stand
    // where a patch may are kept only so.
    Tp2Action::InlineFile inline_file();
    void skip_inline_files();
    // The whole of an included file: actions, or patches, up to its end.
    std::vector<Tp2Action> action_file();
    std::vector<Tp2Patch> patch_file();

    // tp2_parse_values.cpp
    std::string string();
    // Strings for as long as one follows.
    std::vector<std::string> strings();
    StringSource string_source();
    // Whether a computed translation reference, "(AT value)", begins here.
    bool at_computed_reference();
    // A string read as an integer at once ("Not An Integer" when it is not one).
    int32_t int32_number();
    int64_t int64_number();
    // [EVAL...] string
    Tp2Text text();
    // Texts for as long as one follows.
    std::vector<Tp2Text> texts();
    // A name to assign to: [EVAL...] string, or an array element.
    Tp2Target target();
    // One text of SPRINT and the messages; `plain` refuses a translation reference.
    Tp2TextPart text_part(bool plain);
    Tp2ArrayRef array_ref();  // after "$"
    Tp2Expr expression();
    // A value without binary operators after it: an atom, a form or a prefix operator.
    Tp2Expr operand();
    // Whether the token being looked at can begin a value.
    bool begins_value();

    dialogue::TokenStream& tokens() { return tokens_; }

    // Counts `weight` levels of nesting for as long as it lives: a block of actions or patches
    // takes several stack frames per level, an operand one.
    class Nesting {
      public:
        explicit Nesting(Tp2Grammar& grammar, int weight = 1);
        ~Nesting() { grammar_.depth_ -= weight_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

      private:
        Tp2Grammar& grammar_;
        int weight_;
    };
    // Reports "too deeply nested" at the token being looked at.
    [[noreturn]] void too_deep();

  private:
    template <typename Item>
    Item item();
    template <typename Item>
    std::vector<Item> items_until_end();
    template <typename Item>
    std::vector<Item> loop_header_items();

    struct SizedExpr;
    SizedExpr expression_from(int min_level);
    SizedExpr expression_operand();
    SizedExpr keyword_form(std::string_view spelling);

    dialogue::TokenStream tokens_;
    int depth_ = 0;
};

}  // namespace mirel::installer::detail
