// The lenient BCS reader:
//
//   script   := SC condresp* SC | nothing
//   condresp := CR CO trigger* CO RS response* RS CR
//   trigger  := TR number number [number number number string string] object TR
//   response := RE number action* RE
//   action   := AC number object object object number number number number [number]
//               [string] [string] AC
//   object   := OB number* [region] string number* OB
//   region   := "[" number "." number "." number "." number "]"

#include <array>

#include "base/channel.h"
#include "base/parse_context.h"
#include "base/text.h"
#include "scripts/bcs_script.h"
#include "base/stats.h"

namespace mirel::scripts {

namespace {

enum class TokenKind {
    End,
    SC,
    CR,
    CO,
    TR,
    RS,
    RE,
    AC,
    OB,
    Number,
    String,
    LeftParen,
    RightParen,
    LeftBracket,
    RightBracket,
    Dot,
    Bang
};

// The text is a view into the lexer's buffer, not a copy, so a token must not outlive that buffer.
struct Token {
    TokenKind kind = TokenKind::End;
    int32_t value = 0;      // a number
    std::string_view text;  // a string, without its delimiters
    Token() = default;
    explicit Token(TokenKind k, int32_t v = 0, std::string_view t = {})
        : kind(k), value(v), text(t) {}
};

// Compared case-sensitively. Every entry must be two letters long, because next_simple() cuts
// exactly two characters from the text before it searches here.
constexpr std::array<std::pair<std::string_view, TokenKind>, 8> keywords{{
    {"SC", TokenKind::SC},
    {"CR", TokenKind::CR},
    {"CO", TokenKind::CO},
    {"TR", TokenKind::TR},
    {"RS", TokenKind::RS},
    {"RE", TokenKind::RE},
    {"AC", TokenKind::AC},
    {"OB", TokenKind::OB},
}};

// Characters that continue a word once a letter has begun it. The set is wider than the keywords
// need, so that "RE100" is reported as one invalid keyword instead of being split into RE and 100.
bool is_keyword_char(char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '#' || c == '-' || c == '.';
}

// Hands out one token per call and keeps its position in the shared LexerBuffer, not in itself.
// next() and next_simple() can therefore be mixed freely, provided both leave the buffer and the
// position counts in the same state.
class BcsLexer {
  public:
    explicit BcsLexer(std::shared_ptr<LexerBuffer> buffer)
        : buffer(std::move(buffer)), text(this->buffer->text) {}

    Token next() {
        skip_layout_and_comments(buffer);
        size_t pos = buffer->pos;
        if (pos >= text.size()) {
            take(pos, pos);
            return Token{};
        }
        char c = text[pos];
        switch (c) {
            case '(':
                return single(pos, TokenKind::LeftParen);
            case ')':
                return single(pos, TokenKind::RightParen);
            case '[':
                return single(pos, TokenKind::LeftBracket);
            case ']':
                return single(pos, TokenKind::RightBracket);
            case '.':
                return single(pos, TokenKind::Dot);
            case '!':
                return single(pos, TokenKind::Bang);
            case '"':
            case '~':
                return string(pos, c);
            default:
                break;
        }
        // A minus sign belongs to a number only when a digit follows; otherwise it ends up below
        // as an invalid character.
        if (is_digit(c) || (c == '-' && pos + 1 < text.size() && is_digit(text[pos + 1]))) {
            return number(pos);
        }
        if (is_letter(c)) return keyword(pos);
        // The bad character becomes the current lexeme before the error is raised.
        take(pos, pos + 1);
        lex_error(format("invalid character [%c]", c));
    }

    // The two commonest steps of a BCS text, done without the general loop: one blank and a
    // number, or one line break and a keyword. Each has exactly the effect next() would have on
    // the position and gives the same token; a text that does not have that shape here is left
    // untouched (false) for next().
    bool next_simple(Token& token) {
        LexerBuffer& b = *buffer;
        const size_t n = text.size();
        const size_t pos = b.pos;
        // Both shapes may now look at the two characters after the first. A token that ends the
        // text this early, such as a blank and a last single digit, is left to next().
        if (pos + 2 >= n) return false;
        const char first = text[pos];
        if (first == ' ') {
            size_t start = pos + 1;
            size_t i = start;
            bool negative = text[i] == '-';
            if (negative) ++i;
            // Nothing in the buffer or the context has changed yet, so next() can start again from
            // the same position. Two blanks in a row leave here, for example.
            if (i >= n || !is_digit(text[i])) return false;
            uint32_t value = 0;
            for (; i < n && is_digit(text[i]); ++i)
                value = value * 10 + static_cast<uint32_t>(text[i] - '0');
            if (negative) value = 0u - value;
            ParseContext& c = current_context();
            // The blank is counted on its own before the digits, just as next() passes over layout
            // before it takes a token. The lexeme itself covers only the sign and the digits.
            count_lexeme(c, buffer, 1);
            b.set_lexeme(start, i);
            count_lexeme(c, buffer, i - start);
            token = Token{TokenKind::Number, static_cast<int32_t>(value)};
            return true;
        }
        if (first == '\n') {
            size_t start = pos + 1;
            if (start + 2 > n || !is_letter(text[start]) || !is_letter(text[start + 1]))
                return false;
            // A third word character means a longer word: "SCX" must not be taken as SC followed
            // by X, so keyword() gets to read and report all of it.
            if (start + 2 < n && is_keyword_char(text[start + 2])) return false;
            std::string_view word = std::string_view(text).substr(start, 2);
            for (const auto& [name, kind] : keywords) {
                if (word != name) continue;
                ParseContext& c = current_context();
                // The line break is counted as a new line and not as part of a lexeme, which keeps
                // the line numbers of later reports right.
                count_newline(c);
                b.set_lexeme(start, start + 2);
                count_lexeme(c, buffer, 2);
                token = Token{kind};
                return true;
            }
        }
        // Two letters that match no keyword also arrive here, with the buffer untouched; next()
        // then reads them again and raises the error.
        return false;
    }

  private:
    // For tokens that lie within one line; string() does its own advance because its text may hold
    // line breaks.
    void take(size_t start, size_t end) {
        buffer->set_lexeme(start, end);
        advance(buffer);
    }
    Token single(size_t pos, TokenKind kind) {
        take(pos, pos + 1);
        return Token{kind};
    }


    // Other tools write some fields unsigned, so values wrap around into the signed range.
    Token number(size_t start) {
        size_t i = start;
        bool negative = text[i] == '-';
        if (negative) ++i;
        // Unsigned arithmetic makes the overflow well defined: 4294967295 becomes -1, and
        // -2147483648 is read as 2147483648, which negation leaves as the same bits.
        uint32_t value = 0;
        while (i < text.size() && is_digit(text[i])) {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
        }
        if (negative) value = 0u - value;
        take(start, i);
        return Token{TokenKind::Number, static_cast<int32_t>(value)};
    }

    // Takes the longest run of word characters first and compares it afterwards, so an error names
    // the whole word.
    Token keyword(size_t start) {
        size_t end = start + 1;
        while (end < text.size() && is_keyword_char(text[end])) ++end;
        take(start, end);
        std::string_view word = std::string_view(text).substr(start, end - start);
        for (const auto& [name, kind] : keywords) {
            if (word == name) return Token{kind};
        }
        lex_error(format("invalid keyword [%.*s]", static_cast<int>(word.size()), word.data()));
    }

    // Only the delimiter that opened the string closes it, so a ~string~ may contain double quotes
    // and the other way round. There are no escapes.
    Token string(size_t start, char delimiter) {
        size_t close = text.find(delimiter, start + 1);
        // Without its closing delimiter the quote starts no token at all.
        if (close == std::string::npos) {
            take(start, start + 1);
            lex_error(format("invalid character [%c]", delimiter));
        }
        // The lexeme includes both delimiters while the token leaves them out: with quotes at 10
        // and 13 the text is the 2 characters from 11.
        buffer->set_lexeme(start, close + 1);
        advance_multiline(buffer);
        return Token{TokenKind::String, 0,
                     std::string_view(text).substr(start + 1, close - start - 1)};
    }

    // Must stay declared before text: members are initialised in this order, and text refers into
    // the object held here.
    std::shared_ptr<LexerBuffer> buffer;
    const std::string& text;
};

// A recursive descent parser with one token of lookahead. Each rule starts with its first token
// current and returns with the token after its last one current. Opening and closing keywords are
// the same, so only the place in the grammar tells them apart.
class BcsParser {
  public:
    // Reads the first token at once, so a lexical error can already be thrown from here, and the
    // lexer must outlive the parser.
    explicit BcsParser(BcsLexer& lexer) : lexer(lexer) { token = lexer.next(); }

    BcsScript script() {
        BcsScript script;
        // A text with nothing but layout and comments is an empty script, not an error.
        if (token.kind == TokenKind::End) return script;
        expect(TokenKind::SC);
        while (token.kind == TokenKind::CR) script.push_back(cond_response());
        expect(TokenKind::SC);
        if (token.kind != TokenKind::End) syntax_error();
        return script;
    }

  private:
    [[noreturn]] void syntax_error() { parse_error("syntax error"); }
    // next_simple() assigns the token only when it succeeds, so next() is the complete fallback
    // for every other shape.
    void shift() {
        if (!lexer.next_simple(token)) token = lexer.next();
    }
    void expect(TokenKind kind) {
        if (token.kind != kind) syntax_error();
        shift();
    }
    int32_t number() {
        if (token.kind != TokenKind::Number) syntax_error();
        int32_t value = token.value;
        shift();
        return value;
    }
    // Copies the text out of the buffer, so the finished script does not depend on it.
    std::string string() {
        if (token.kind != TokenKind::String) syntax_error();
        std::string value(token.text);
        shift();
        return value;
    }

    // Both lists may be empty: each loop ends at the first token that does not open another item,
    // and the expect() after it checks that this is the closing keyword.
    CondResponse cond_response() {
        CondResponse block;
        expect(TokenKind::CR);
        expect(TokenKind::CO);
        while (token.kind == TokenKind::TR) block.triggers.push_back(trigger());
        expect(TokenKind::CO);
        expect(TokenKind::RS);
        while (token.kind == TokenKind::RE) block.responses.push_back(response());
        expect(TokenKind::RS);
        expect(TokenKind::CR);
        return block;
    }

    BcsTrigger trigger() {
        BcsTrigger t;
        expect(TokenKind::TR);
        t.id = number();
        t.int1 = number();
        // The token after int1 decides the form. OB means the short one, whose remaining fields
        // keep their defaults, not negated; a number commits to all five further fields.
        if (token.kind == TokenKind::Number) {
            // Only 1 negates; any other number reads as false.
            t.negated = number() == 1;
            t.int2 = number();
            t.int3 = number();
            t.str1 = string();
            t.str2 = string();
        }
        t.object = object();
        expect(TokenKind::TR);
        return t;
    }

    BcsResponse response() {
        BcsResponse r;
        expect(TokenKind::RE);
        // The digits may run straight into the first action: in "100AC" the number stops at the A,
        // and AC is the next token.
        r.weight = number();
        while (token.kind == TokenKind::AC) r.actions.push_back(action());
        expect(TokenKind::RE);
        return r;
    }

    BcsAction action() {
        BcsAction a;
        expect(TokenKind::AC);
        a.id = number();
        a.actor = object();
        a.object2 = object();
        a.object3 = object();
        a.int1 = number();
        a.point.x = number();
        a.point.y = number();
        a.int2 = number();
        // After int2 only a string or the closing AC can follow when int3 is left out, so one
        // token settles it. The omission is reported but parsing goes on, with int3 still 0.
        if (token.kind == TokenKind::Number) {
            a.int3 = number();
        } else {
            print_error_report("PARSE", "non-optional ACTION parameter omitted, defaulting to 0");
        }
        // Scripts that leave out the strings keep them in the names of the objects.
        a.str1 = token.kind == TokenKind::String ? string() : a.object2.name;
        // Each string falls back on its own: with a single string present, str1 takes it and str2
        // takes the name of object3.
        a.str2 = token.kind == TokenKind::String ? string() : a.object3.name;
        expect(TokenKind::AC);
        return a;
    }

    BcsObject object() {
        expect(TokenKind::OB);
        std::array<int32_t, 13> numbers{};
        int count = 0;
        while (token.kind == TokenKind::Number) {
            // Surplus numbers are counted but not stored, so the array cannot overflow and the
            // error below can still give the true count.
            if (count < 13) numbers[count] = token.value;
            ++count;
            shift();
        }
        BcsObject o;
        // Without brackets the region keeps its default of four times -1.
        if (token.kind == TokenKind::LeftBracket) {
            shift();
            for (int i = 0; i < 4; ++i) {
                if (i > 0) expect(TokenKind::Dot);
                o.region[i] = number();
            }
            expect(TokenKind::RightBracket);
        }
        o.name = string();
        // Read for either layout but kept only for the extended one; numbers after the second are
        // dropped.
        std::array<int32_t, 2> extras{};
        int extra_count = 0;
        while (token.kind == TokenKind::Number) {
            if (extra_count < 2) extras[extra_count++] = token.value;
            shift();
        }
        // Only checked here, not consumed, so that a wrong count is reported while the closing OB
        // is still the current token.
        if (token.kind != TokenKind::OB) syntax_error();
        // The count alone selects the layout: 7 specifiers and 5 identifiers make 12, while 13
        // adds the subrace in fourth place and moves the class to the end of the specifiers.
        if (count == 12) {
            o.ea = numbers[0];
            o.general = numbers[1];
            o.race = numbers[2];
            o.class_ = numbers[3];
            o.specific = numbers[4];
            o.gender = numbers[5];
            o.alignment = numbers[6];
        } else if (count == 13) {
            o.ea = numbers[0];
            o.general = numbers[1];
            o.race = numbers[2];
            o.subrace = numbers[3];
            o.specific = numbers[4];
            o.gender = numbers[5];
            o.alignment = numbers[6];
            o.class_ = numbers[7];
            // Missing extras stay 0, as for the short layout.
            o.extra1 = extras[0];
            o.extra2 = extras[1];
        } else {
            parse_error(format("OB list has %d entries", count));
        }
        // The identifiers are the last five numbers in both layouts: indices 7 to 11 of 12, or 8
        // to 12 of 13.
        for (int i = 0; i < 5; ++i) o.identifiers[i] = numbers[count - 5 + i];
        shift();
        return o;
    }

    BcsLexer& lexer;
    Token token;
};

// Pops the parse context on every way out of the scope, including an exception from a syntax
// error.
struct ContextGuard {
    ~ContextGuard() { pop_context(); }
};

}  // namespace

BcsScript parse_bcs(const std::string& file_name, std::string text) {
    return stats::time("parsing .bcs files", [&] {
        auto buffer = start_from_text(file_name, std::move(text));
        // Created after start_from_text() has returned, so that a failure in there does not lead
        // to a pop.
        ContextGuard guard;
        BcsLexer lexer(buffer);
        return BcsParser(lexer).script();
    });
}

}  // namespace mirel::scripts
