// The values of TP2: strings, string sources, texts and targets, integers converted while
// parsing, and expressions.

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <optional>
#include <utility>

#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_grammar.h"
#include "installer/language/tp2_keywords.h"

namespace mirel::installer::detail {

using dialogue::TokenKind;

// Reads the small parts of the language, from strings to whole expressions, and hands trees to the
// other readers of Tp2Grammar. Numbers arrive as strings: int64_number() converts one at once,
// while an expression keeps its text. expression_from() joins operands by level,
// expression_operand() reads one operand, and keyword_form() reads the operands that begin with a
// keyword; the operator tables are reached through one OperatorIndex. Two limits bound the depth:
// the counter raised by Nesting holds recursion, and the height in SizedExpr holds trees that grow
// in a loop.
std::string_view keyword_spelling(const dialogue::Token& token) {
    if (token.kind == TokenKind::Keyword) return tp2_keyword_spelling(token.word);
    // The shared keywords follow every other token.
    if (token.kind > TokenKind::Keyword) return dialogue::token_name(token.kind);
    // Strings and signs have no spelling. A table searched with this result therefore needs a
    // guard if one of its words is empty.
    return {};
}

// Gives the lexer TP2's own keyword table, so that those words can arrive as Keyword tokens
// carrying the number that OperatorIndex looks them up by.
Tp2Grammar::Tp2Grammar(const std::shared_ptr<LexerBuffer>& buffer)
    : tokens_(buffer, dialogue::LexerDialect{true, &tp2_keyword_table()}) {}

Tp2Grammar::Nesting::Nesting(Tp2Grammar& grammar, int weight) : grammar_(grammar), weight_(weight) {
    // Tested before the addition: when too_deep() throws, no destructor runs for an object whose
    // constructor did not finish, so depth_ must still be unchanged.
    if (grammar_.depth_ + weight_ > kMaxNesting) grammar_.too_deep();
    grammar_.depth_ += weight_;
}

void Tp2Grammar::too_deep() {
    // Lexes the next token first, so that the report points at the place where the limit was met.
    tokens_.peek();
    parse_error("too deeply nested");
}

std::string Tp2Grammar::string() {
    return tokens_.expect_text(TokenKind::String);
}

// Stops at the first token that is not a string and leaves it in the stream; if there is no string
// at all, the list is empty.
std::vector<std::string> Tp2Grammar::strings() {
    std::vector<std::string> values;
    while (tokens_.at(TokenKind::String)) values.push_back(tokens_.take_text());
    return values;
}

namespace {

// The number of "(AT value)": the value, evaluated each time the reference is looked up.
class ComputedReference : public dialogue::ComputedNumber {
  public:
    explicit ComputedReference(Tp2Expr value) : value_(std::move(value)) {}
    int32_t value() const override { return eval_expr(value_); }
    // Compares the expressions without evaluating them, since their results may change between
    // look-ups. For another kind of ComputedNumber the cast gives null, and the two count as
    // different.
    bool same_as(const ComputedNumber& other) const override {
        const auto* computed = dynamic_cast<const ComputedReference*>(&other);
        return computed && computed->value_ == value_;
    }

  private:
    Tp2Expr value_;
};

}  // namespace

// Looks at two tokens and takes neither, because an opening parenthesis alone may begin something
// else. AT is not a keyword here but a string with that text.
bool Tp2Grammar::at_computed_reference() {
    if (!tokens_.at(TokenKind::LParen)) return false;
    const dialogue::Token& second = tokens_.peek_second();
    return second.kind == TokenKind::String && second.text == "AT";
}

// @n stays a reference: the translations of a TP2 file are loaded only after it is parsed,
// when a language is chosen, and a library's strings come from where it is called.
StringSource Tp2Grammar::string_source() {
    if (at_computed_reference()) {
        // The two drops take the ( and the AT already seen. For (AT 100 + n) the expression 100 +
        // n is then kept unevaluated, with 0 in the place of a fixed number.
        tokens_.drop();
        tokens_.drop();
        Tp2Expr value = expression();
        tokens_.require(TokenKind::RParen);
        return dialogue::TraRef{0, std::make_shared<const ComputedReference>(std::move(value))};
    }
    return dialogue::parse_string_source(tokens_, dialogue::TraRefMode::Keep);
}

// The number is converted right after it is taken, before the next token is lexed, so that a
// report points at the number itself.
int64_t Tp2Grammar::int64_number() {
    return checked_int(string());
}

int32_t Tp2Grammar::int32_number() {
    int64_t value = int64_number();
    // Compared while still 64 bits wide, because the cast below would lose the upper bits:
    // 2147483647 passes and 2147483648 is refused.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        parse_error("Not An Integer");
    return static_cast<int32_t>(value);
}

namespace {

// The number of EVAL and EVALUATE_BUFFER words taken.
int eval_words(dialogue::TokenStream& t) {
    int count = 0;
    while (t.accept_keyword("EVAL") || t.accept_keyword("EVALUATE_BUFFER")) ++count;
    return count;
}

}  // namespace

Tp2Text Tp2Grammar::text() {
    Tp2Text text;
    // The words are counted and not merely noted: EVAL EVAL x gives the text x with a count of 2.
    text.eval_count = eval_words(tokens_);
    text.text = string();
    return text;
}

// Unlike text(), this accepts no EVAL words: every entry has a count of 0, and the list ends in
// front of such a word.
std::vector<Tp2Text> Tp2Grammar::texts() {
    std::vector<Tp2Text> values;
    while (tokens_.at(TokenKind::String)) values.push_back({tokens_.take_text(), 0});
    return values;
}

Tp2ArrayRef Tp2Grammar::array_ref() {
    Tp2ArrayRef ref;
    ref.name = text();
    tokens_.require(TokenKind::LParen);
    // The caller has already taken the $. Commas between keys are optional, so $a(x y) and $a(x,
    // y) both give two keys, and $a() gives none. A comma must be followed by a key: $a(x,) fails
    // in text().
    while (!tokens_.accept(TokenKind::RParen)) {
        tokens_.accept(TokenKind::Comma);
        ref.keys.push_back(text());
    }
    return ref;
}

Tp2Target Tp2Grammar::target() {
    Tp2Target target;
    if (tokens_.accept(TokenKind::Dollar)) {
        Tp2ArrayRef ref = array_ref();
        target.name = std::move(ref.name);
        target.keys = std::move(ref.keys);
        // The flag is needed beside the keys, because an element can have none, as in $a().
        target.is_element = true;
        return target;
    }
    target.name = text();
    return target;
}

// The source is built where the part returned holds it, never moved into it.
Tp2TextPart Tp2Grammar::text_part(bool plain) {
    if (tokens_.accept(TokenKind::Dollar)) {
        Tp2TextPart part;
        part.element.push_back(array_ref());
        return part;
    }
    const int eval_count = eval_words(tokens_);
    // An EVAL word or the plain flag forces a literal string. Without both, a reference such as @3
    // may stand here and goes through string_source().
    if (eval_count > 0 || plain) {
        // Caught ahead of string(), which takes no reference, so that the message can name the
        // cause.
        if (plain && tokens_.at(TokenKind::TransRef)) {
            tokens_.peek();
            parse_error("TEXT_SPRINT needs a string");
        }
        return {dialogue::Literal{dialogue::LocalString{string(), {}, {}, {}}}, eval_count, {}};
    }
    return {string_source(), 0, {}};
}

// Expressions are read by precedence climbing. A two-operand operator at level L takes as its
// right operand an expression of level L + 1 and above (L for the right-grouping ones). Each tree
// carries its height so that long operator chains, which are built by a loop rather than by
// recursion, are held to the nesting limit as well.

struct Tp2Grammar::SizedExpr {
    Tp2Expr expr;
    // A single value counts 1, a + b counts 2 and a + b + c counts 3, because the second sum has
    // the first as its left operand.
    int height = 1;
};

namespace {

constexpr int kConditionalLevel = 1;
constexpr int kPrefixLevel = 13;

// One row per spelling of a two-operand operator: the token (KEYWORD for the word operators),
// its node and its binding level, loosest 1.
struct BinaryRow {
    TokenKind token;
    std::string_view word;
    BinaryOp op;
    int level;
    bool right_grouping = false;
};

// The bitwise operators bind tighter than the comparisons, unlike in C: a BAND 1 = 1 reads as (a
// BAND 1) = 1. Several spellings share a node, such as MODULO and REM, and their levels must
// agree, or the same operation would group differently by spelling.
constexpr BinaryRow kBinaryRows[] = {
    {TokenKind::Or, {}, BinaryOp::Or, 2},
    {TokenKind::BarBar, {}, BinaryOp::Or, 2},
    {TokenKind::And, {}, BinaryOp::And, 3},
    {TokenKind::AmpAmp, {}, BinaryOp::And, 3},
    {TokenKind::Equals, {}, BinaryOp::Equal, 4},
    {TokenKind::EqualsEquals, {}, BinaryOp::Equal, 4},
    {TokenKind::NotEquals, {}, BinaryOp::NotEqual, 4},
    {TokenKind::Lt, {}, BinaryOp::Less, 5},
    {TokenKind::Lte, {}, BinaryOp::LessEq, 5},
    {TokenKind::Gt, {}, BinaryOp::Greater, 5},
    {TokenKind::Gte, {}, BinaryOp::GreaterEq, 5},
    {TokenKind::Keyword, "BOR", BinaryOp::BOr, 6},
    {TokenKind::Bar, {}, BinaryOp::BOr, 6},
    {TokenKind::Keyword, "BXOR", BinaryOp::BXor, 7},
    {TokenKind::Caret, {}, BinaryOp::BXor, 7},
    {TokenKind::Keyword, "BAND", BinaryOp::BAnd, 8},
    {TokenKind::Amp, {}, BinaryOp::BAnd, 8},
    {TokenKind::Keyword, "BLSL", BinaryOp::Shl, 9},
    {TokenKind::Shl, {}, BinaryOp::Shl, 9},
    {TokenKind::Keyword, "BLSR", BinaryOp::Shr, 9},
    {TokenKind::Shr, {}, BinaryOp::Shr, 9},
    {TokenKind::Keyword, "BASR", BinaryOp::Sar, 9},
    {TokenKind::Plus, {}, BinaryOp::Add, 10},
    {TokenKind::Minus, {}, BinaryOp::Sub, 10},
    {TokenKind::Times, {}, BinaryOp::Mul, 11},
    {TokenKind::Divide, {}, BinaryOp::Div, 11},
    {TokenKind::Keyword, "MODULO", BinaryOp::Mod, 11},
    {TokenKind::Keyword, "REM", BinaryOp::Mod, 11},
    {TokenKind::Power, {}, BinaryOp::Pow, 12, true},
};


struct StrOpRow {
    std::string_view word;
    StrOp op;
};

// These operators have no level because expression_operand() takes them itself, before any
// two-operand operator is considered: a STR_EQ b AND c compares first and then applies AND.
constexpr StrOpRow kStrOpRows[] = {
    {"STRING_EQUAL", StrOp::Equal},
    {"STRING_EQUAL_CASE", StrOp::EqualCase},
    {"STR_EQ", StrOp::EqualCase},
    {"STRING_COMPARE", StrOp::Compare},
    {"STRING_COMPARE_CASE", StrOp::CompareCase},
    {"STR_CMP", StrOp::CompareCase},
    {"STRING_MATCHES_REGEXP", StrOp::MatchesRegexp},
    {"STRING_COMPARE_REGEXP", StrOp::MatchesRegexp},
    {"STRING_CONTAINS_REGEXP", StrOp::ContainsRegexp},
};


struct PrefixRow {
    TokenKind token;
    std::string_view word;
    UnaryOp op;
};

// Minus has a row in kBinaryRows too. The position decides between them: expression_operand() asks
// for the prefix row, and expression_from() asks for the binary one after an operand.
constexpr PrefixRow kPrefixRows[] = {
    {TokenKind::Not, {}, UnaryOp::Not},
    {TokenKind::Bang, {}, UnaryOp::Not},
    {TokenKind::Keyword, "BNOT", UnaryOp::BNot},
    {TokenKind::Backquote, {}, UnaryOp::BNot},
    {TokenKind::Minus, {}, UnaryOp::Neg},
};


// The value forms that begin with a keyword; see keyword_form.
constexpr std::string_view kValueWords[] = {
    "EVAL", "EVALUATE_BUFFER", "GAME_IS", "GAME_INCLUDES", "ENGINE_IS", "MOD_IS_INSTALLED",
    "DIRECTORY_EXISTS", "FILE_CONTAINS_EVALUATED", "RESOURCE_CONTAINS", "SOURCE_SIZE",
    "BUFFER_LENGTH", "THIS", "NEXT_STRREF", "BYTE_AT", "SHORT_AT", "LONG_AT", "SBYTE_AT",
    "SSHORT_AT", "SLONG_AT", "INDEX", "RINDEX", "INDEX_BUFFER", "RINDEX_BUFFER", "STRING_LENGTH",
    "IS_AN_INT", "VARIABLE_IS_SET", "IDS_OF_SYMBOL", "RESOLVE_STR_REF", "RANDOM",
    "STATE_WHICH_SAYS", "VALID_SCRIPT_ACTIONS", "VALID_SCRIPT_TRIGGERS",
};

// The file tests that are keywords of every language.
constexpr TokenKind kSharedValueWords[] = {TokenKind::FileExists, TokenKind::FileExistsInGame,
                                           TokenKind::FileMd5, TokenKind::FileSize,
                                           TokenKind::FileContains};

// The rows above by token kind and by keyword number, so that each operator an expression meets
// is one look-up rather than a scan of its table.
struct OperatorIndex {
    // Marks a slot without a row. Row numbers are kept in 8 bits, so a table can use 0 to 254 at
    // most.
    static constexpr uint8_t kNone = 0xFF;
    struct Rows {
        uint8_t binary = kNone, prefix = kNone, strop = kNone;
        bool value_word = false;
    };
    std::array<Rows, 256> by_kind{};
    std::vector<Rows> by_word;

    OperatorIndex() {
        auto rows_of = [&](TokenKind kind, std::string_view word) -> Rows& {
            // Signs have a kind of their own, while the word operators share the kind Keyword and
            // are told apart by their keyword number.
            if (kind != TokenKind::Keyword) return by_kind[static_cast<size_t>(kind)];
            const uint16_t number = tp2_keyword_number(word);
            // A table word that the lexer does not know as a keyword could never match, so it
            // stops the program's first look-up instead of staying unnoticed.
            if (number == 0) throw std::logic_error("operator word is no keyword");
            // The reference returned points into by_word and may dangle once a later call resizes
            // the vector, so the callers write through it at once.
            if (by_word.size() <= number) by_word.resize(number + 1);
            return by_word[number];
        };
        // Later rows of a spelling never win over earlier ones, as in a scan.
        auto set = [](uint8_t& slot, size_t row) {
            if (slot == kNone) slot = static_cast<uint8_t>(row);
        };
        for (size_t i = 0; i < std::size(kBinaryRows); ++i)
            set(rows_of(kBinaryRows[i].token, kBinaryRows[i].word).binary, i);
        for (size_t i = 0; i < std::size(kPrefixRows); ++i)
            set(rows_of(kPrefixRows[i].token, kPrefixRows[i].word).prefix, i);
        for (size_t i = 0; i < std::size(kStrOpRows); ++i)
            set(rows_of(TokenKind::Keyword, kStrOpRows[i].word).strop, i);
        for (std::string_view word : kValueWords) rows_of(TokenKind::Keyword, word).value_word = true;
        for (TokenKind kind : kSharedValueWords) rows_of(kind, {}).value_word = true;
    }

    const Rows& of(const dialogue::Token& token) const {
        static constexpr Rows none{};
        if (token.kind != TokenKind::Keyword) return by_kind[static_cast<size_t>(token.kind)];
        // by_word reaches only as far as the highest number entered, so a keyword beyond its end
        // is simply no operator.
        return token.word < by_word.size() ? by_word[token.word] : none;
    }
};

const OperatorIndex::Rows& operator_rows(const dialogue::Token& token) {
    // Built on the first call and kept from then on; the language runs this construction once even
    // when several threads arrive together.
    static const OperatorIndex index;
    return index.of(token);
}

const BinaryRow* binary_row(const dialogue::Token& token) {
    const uint8_t row = operator_rows(token).binary;
    return row == OperatorIndex::kNone ? nullptr : &kBinaryRows[row];
}

const StrOpRow* strop_row(const dialogue::Token& token) {
    const uint8_t row = operator_rows(token).strop;
    return row == OperatorIndex::kNone ? nullptr : &kStrOpRows[row];
}

const PrefixRow* prefix_row(const dialogue::Token& token) {
    const uint8_t row = operator_rows(token).prefix;
    return row == OperatorIndex::kNone ? nullptr : &kPrefixRows[row];
}

bool is_value_word(const dialogue::Token& token) {
    return operator_rows(token).value_word;
}


}  // namespace

bool Tp2Grammar::begins_value() {
    // Has to agree with the first tokens that expression_operand() accepts. EVAL and
    // EVALUATE_BUFFER are covered because kValueWords lists them.
    const dialogue::Token& token = tokens_.peek();
    return token.kind == TokenKind::String || token.kind == TokenKind::LParen ||
           token.kind == TokenKind::Dollar || prefix_row(token) || is_value_word(token);
}

Tp2Expr Tp2Grammar::expression() {
    // Level 1 is the loosest, so the conditional and all two-operand operators may appear.
    return expression_from(1).expr;
}

Tp2Expr Tp2Grammar::operand() {
    // Stops after one operand: of 2 + 3 it takes the 2 and leaves the + in the stream.
    return expression_operand().expr;
}

// min_level is the loosest level this call may take. In a - b * c - d the first Minus, level 10,
// asks for a right side of level 11 and up, which reads b * c and stops at the second Minus. The
// loop then makes a - b * c the left side of that one, so equal levels group to the left.
Tp2Grammar::SizedExpr Tp2Grammar::expression_from(int min_level) {
    SizedExpr left = expression_operand();
    for (;;) {
        const dialogue::Token& token = tokens_.peek();
        if (token.kind == TokenKind::Question) {
            // In the operand of a tighter operator the ? is left for an outer call: a = 1 ? b : c
            // first completes a = 1, and the outer loop then takes that as the condition.
            if (kConditionalLevel < min_level) return left;
            tokens_.drop();
            // Right-grouping recurses once per operator, so each level counts as nesting.
            Nesting nesting(*this);
            // The middle part is delimited by ":", so any expression may stand there; the last
            // part groups to the right.
            SizedExpr then_part = expression_from(1);
            tokens_.require(TokenKind::Colon);
            // Reading at the level of ? itself lets a further one join the last part: a ? b : c ?
            // d : e becomes a ? b : (c ? d : e).
            SizedExpr else_part = expression_from(kConditionalLevel);
            const int height = 1 + std::max({left.height, then_part.height, else_part.height});
            if (height > kMaxNesting) too_deep();
            left = {Tp2Expr{Tp2Expr::Conditional{std::move(left.expr), std::move(then_part.expr),
                                                 std::move(else_part.expr)}},
                    height};
            continue;
        }
        // row points into a static table and stays usable after the drop below; token should not
        // be read beyond that point.
        const BinaryRow* row = binary_row(token);
        if (!row || row->level < min_level) return left;
        tokens_.drop();
        std::optional<Nesting> nesting;
        // A right-grouping operator recurses at its own level, once per link of a chain, so the
        // guard is held while its right side is read. Left-grouping chains stay in this loop,
        // where the height test bounds them.
        if (row->right_grouping) nesting.emplace(*this);
        SizedExpr right = expression_from(row->right_grouping ? row->level : row->level + 1);
        const int height = 1 + std::max(left.height, right.height);
        if (height > kMaxNesting) too_deep();
        // Both operands go to the heap before the node takes the place of the left one.
        Tp2Expr::Binary node{row->op, {std::move(left.expr), std::move(right.expr)}};
        left.expr.node.emplace<Tp2Expr::Binary>(std::move(node));
        left.height = height;
    }
}

// An atom, a parenthesized expression, a keyword form, or a prefix operator and its operand
// (prefix operators bind tighter than every two-operand one). A string atom or an array element
// followed by a string operator is a comparison of two single texts.
Tp2Grammar::SizedExpr Tp2Grammar::expression_operand() {
    // Parentheses and prefix operators recurse through here, so one inside another costs a further
    // level.
    Nesting nesting(*this);
    const dialogue::Token& token = tokens_.peek();
    SizedExpr atom;
    if (token.kind == TokenKind::String) {
        atom.expr.node.emplace<Tp2Expr::Value>(Tp2Expr::Value{tokens_.take_text(), 0});
    } else if (token.kind == TokenKind::Dollar) {
        tokens_.drop();
        atom = {Tp2Expr{array_ref()}, 1};
    } else if ((token.kind == TokenKind::Keyword &&
                (token.text == "EVAL" || token.text == "EVALUATE_BUFFER"))) {
        // This branch must come before the test for value words: EVAL is one of those as well, but
        // keyword_form() has no branch for it.
        Tp2Text text = this->text();
        atom = {Tp2Expr{Tp2Expr::Value{std::move(text.text), text.eval_count}}, 1};
    } else if (tokens_.accept(TokenKind::LParen)) {
        SizedExpr inner = expression_from(1);
        tokens_.require(TokenKind::RParen);
        // Parentheses leave no node and add no height. Returning here also skips the test for a
        // string operator, so a parenthesized value cannot be the left side of one.
        return inner;
    } else if (const PrefixRow* row = prefix_row(token)) {
        const UnaryOp op = row->op;
        tokens_.drop();
        // Takes one operand and not a whole expression: NOT a = b reads as (NOT a) = b. A string
        // comparison is part of the operand, though, so NOT a STR_EQ b negates its result.
        SizedExpr e = expression_operand();
        return {Tp2Expr{Tp2Expr::Unary{op, std::move(e.expr)}}, e.height + 1};
    } else if (is_value_word(token)) {
        // Read before the drop, after which the token no longer stands for this keyword.
        const std::string_view spelling = keyword_spelling(token);
        tokens_.drop();
        return keyword_form(spelling);
    } else {
        tokens_.syntax_error();
    }
    // Reached by a string, an array element or an EVAL text; the other branches have returned or
    // raised an error.
    if (const StrOpRow* row = strop_row(tokens_.peek())) {
        const StrOp op = row->op;
        tokens_.drop();
        Tp2Expr right;
        if (tokens_.accept(TokenKind::Dollar)) {
            right = {array_ref()};
        } else {
            Tp2Text text = this->text();
            right = {Tp2Expr::Value{std::move(text.text), text.eval_count}};
        }
        // Two leaves under one node make a height of 2.
        return {Tp2Expr{Tp2Expr::StrCompare{op, {std::move(atom.expr), std::move(right)}}}, 2};
    }
    return atom;
}

namespace {

struct IndexOptions {
    bool ignore_case = false;
    bool exact = false;
};

// [CASE_SENSITIVE | CASE_INSENSITIVE] [EVALUATE_REGEXP | EXACT_MATCH], contextual words.
IndexOptions index_options(dialogue::TokenStream& t) {
    // Both options start as false and a later word overrides an earlier one. The first string that
    // is no option stays in the stream, where the caller reads it as the pattern.
    IndexOptions options;
    for (;;) {
        const dialogue::Token& token = t.peek();
        if (token.kind != TokenKind::String) return options;
        if (token.text == "CASE_SENSITIVE") {
            options.ignore_case = false;
        } else if (token.text == "CASE_INSENSITIVE") {
            options.ignore_case = true;
        } else if (token.text == "EVALUATE_REGEXP") {
            options.exact = false;
        } else if (token.text == "EXACT_MATCH") {
            options.exact = true;
        } else {
            return options;
        }
        t.drop();
    }
}

}  // namespace

Tp2Grammar::SizedExpr Tp2Grammar::keyword_form(std::string_view w) {
    using E = Tp2Expr;
    auto file_test = [&](FileTestKind kind, bool two) {
        E::FileTest test{kind, text(), {}};
        // FILE_EXISTS and the other tests with one text leave extra empty; FILE_CONTAINS and its
        // kind read the second text into it.
        if (two) test.extra = text();
        return SizedExpr{Tp2Expr{std::move(test)}, 1};
    };
    auto game_test = [&](GameTestKind kind) { return SizedExpr{Tp2Expr{E::GameTest{kind, text()}}}; };
    auto buffer_read = [&](int width, bool is_signed) {
        // The offset is a single operand: BYTE_AT 4 + 1 adds 1 to the byte read at 4, and an
        // offset with an operator in it needs parentheses.
        SizedExpr offset = expression_operand();
        return SizedExpr{Tp2Expr{E::BufferRead{width, is_signed, std::move(offset.expr)}},
                         offset.height + 1};
    };
    auto run_value = [](RunValue kind) { return SizedExpr{Tp2Expr{E::Run{kind}}, 1}; };
    auto text_test = [&](TextTestKind kind) {
        Tp2Expr operand;
        // Takes one text or element, so STRING_LENGTH a = 3 compares the length with 3 and does
        // not measure a comparison.
        if (tokens_.accept(TokenKind::Dollar)) {
            operand = {array_ref()};
        } else {
            Tp2Text t = text();
            operand = {E::Value{std::move(t.text), t.eval_count}};
        }
        return SizedExpr{Tp2Expr{E::TextTest{kind, std::move(operand)}}, 2};
    };
    auto index = [&](bool reverse, bool in_buffer) {
        E::Index node;
        node.reverse = reverse;
        node.in_buffer = in_buffer;
        tokens_.require(TokenKind::LParen);
        // The options are strings just as the pattern is, so they must be read ahead of it.
        IndexOptions options = index_options(tokens_);
        node.ignore_case = options.ignore_case;
        node.exact = options.exact;
        node.pattern = text();
        if (!in_buffer) node.text = text();
        // The start is optional, and the closing parenthesis shows its absence. INDEX (a b 2) has
        // the pattern a, the text b and the start 2, while INDEX_BUFFER (a 2) has no text and
        // reads the 2 as its start.
        if (!tokens_.at(TokenKind::RParen)) node.start.push_back(expression());
        tokens_.require(TokenKind::RParen);
        return SizedExpr{Tp2Expr{std::move(node)}, 2};
    };

    if (w == "FILE_EXISTS") return file_test(FileTestKind::FileExists, false);
    if (w == "FILE_EXISTS_IN_GAME") return file_test(FileTestKind::FileExistsInGame, false);
    if (w == "DIRECTORY_EXISTS") return file_test(FileTestKind::DirectoryExists, false);
    if (w == "FILE_MD5") return file_test(FileTestKind::FileMd5, true);
    if (w == "FILE_CONTAINS") return file_test(FileTestKind::FileContains, true);
    if (w == "RESOURCE_CONTAINS") return file_test(FileTestKind::ResourceContains, true);
    if (w == "FILE_CONTAINS_EVALUATED") {
        // The parentheses are optional, but an opening one requires its partner after the two
        // texts.
        bool parenthesized = tokens_.accept(TokenKind::LParen);
        SizedExpr test = file_test(FileTestKind::FileContainsEvaluated, true);
        if (parenthesized) tokens_.require(TokenKind::RParen);
        return test;
    }
    if (w == "FILE_SIZE") {
        Tp2Text name = text();
        SizedExpr size = expression_operand();
        return {Tp2Expr{E::FileSize{std::move(name), std::move(size.expr)}}, size.height + 1};
    }
    if (w == "GAME_IS") return game_test(GameTestKind::GameIs);
    if (w == "GAME_INCLUDES") return game_test(GameTestKind::GameIncludes);
    if (w == "ENGINE_IS") return game_test(GameTestKind::EngineIs);
    if (w == "MOD_IS_INSTALLED") {
        Tp2Text file = text();
        return {Tp2Expr{E::ModIsInstalled{std::move(file), text()}}, 1};
    }
    if (w == "SOURCE_SIZE") return run_value(RunValue::SourceSize);
    if (w == "BUFFER_LENGTH") return run_value(RunValue::BufferLength);
    if (w == "THIS") return run_value(RunValue::This);
    if (w == "NEXT_STRREF") return run_value(RunValue::NextStrref);
    if (w == "BYTE_AT") return buffer_read(1, false);
    if (w == "SHORT_AT") return buffer_read(2, false);
    // LONG_AT and SLONG_AT build the same signed node of width 4; for the widths 1 and 2 the S
    // forms differ from the others by the sign.
    if (w == "LONG_AT") return buffer_read(4, true);
    if (w == "SBYTE_AT") return buffer_read(1, true);
    if (w == "SSHORT_AT") return buffer_read(2, true);
    if (w == "SLONG_AT") return buffer_read(4, true);
    if (w == "INDEX") return index(false, false);
    if (w == "RINDEX") return index(true, false);
    if (w == "INDEX_BUFFER") return index(false, true);
    if (w == "RINDEX_BUFFER") return index(true, true);
    if (w == "STRING_LENGTH") return text_test(TextTestKind::StringLength);
    if (w == "IS_AN_INT") return text_test(TextTestKind::IsAnInt);
    if (w == "VARIABLE_IS_SET") return text_test(TextTestKind::VariableIsSet);
    if (w == "IDS_OF_SYMBOL") {
        tokens_.require(TokenKind::LParen);
        Tp2Text file = text();
        Tp2Text symbol = text();
        tokens_.require(TokenKind::RParen);
        return {Tp2Expr{E::IdsOfSymbol{std::move(file), std::move(symbol)}}, 1};
    }
    if (w == "RESOLVE_STR_REF") {
        tokens_.require(TokenKind::LParen);
        StringSource source = string_source();
        tokens_.require(TokenKind::RParen);
        return {Tp2Expr{E::ResolveStrRef{std::move(source)}}, 1};
    }
    if (w == "RANDOM") {
        tokens_.require(TokenKind::LParen);
        // Both bounds are single operands, so a Minus between them is a sign and no subtraction:
        // RANDOM (1 - 5) has the bounds 1 and -5.
        SizedExpr low = expression_operand();
        SizedExpr high = expression_operand();
        tokens_.require(TokenKind::RParen);
        return {Tp2Expr{E::Random{std::move(low.expr), std::move(high.expr)}},
                1 + std::max(low.height, high.height)};
    }
    if (w == "STATE_WHICH_SAYS") {
        E::StateWhichSays node;
        node.text = string_source();
        // The IN part may be left out, whereas FROM and the dialogue after it are required.
        if (tokens_.accept_keyword("IN")) node.tra_file = text();
        tokens_.expect_keyword("FROM");
        node.dialogue = text();
        return {Tp2Expr{std::move(node)}, 1};
    }
    if (w == "VALID_SCRIPT_ACTIONS" || w == "VALID_SCRIPT_TRIGGERS")
        return {Tp2Expr{E::ValidScript{w == "VALID_SCRIPT_TRIGGERS", text()}}, 1};
    // Reached by a value word that has no branch above. A word added to kValueWords therefore
    // needs one, unless expression_operand() reads it itself, as it does EVAL.
    parse_error(std::string(w) + " is not supported");
}

}  // namespace mirel::installer::detail
