// The IDS lexer (two variants of the word characters) and the line grammar:
//
//     file  := [word] line*
//     line  := INTEGER name [ "(" param* ")" ]
//     name  := word*                            (joined without separator)
//     param := type ":" name ["*"] name [","]   (type: A I O P S, or a number meaning O)

#include <algorithm>

#include "base/channel.h"
#include "base/output.h"
#include "base/parse_context.h"
#include "base/text.h"
#include "scripts/ids_table.h"
#include "base/stats.h"

namespace mirel::scripts {

namespace {

enum class TokenKind { End, Word, Integer, LeftParen, RightParen, Colon, Star, Comma };

// The text is a view into the lexer's buffer; the parser copies it into the names it builds.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text;  // a word, without its trailing spaces
    int32_t value = 0;      // an integer
    Token() = default;
    explicit Token(TokenKind k, std::string_view t = {}, int32_t v = 0)
        : kind(k), text(t), value(v) {}
};

// Gives -1 for anything that is not a hex digit, so callers must test the sign before they use the
// result as an unsigned value.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads words that may contain blanks, so a name of several words is normally a single token. The
// plain flag changes only which characters continue a word, not which ones start it.
class IdsLexer {
  public:
    IdsLexer(std::shared_ptr<LexerBuffer> buffer, bool plain)
        : buffer(std::move(buffer)), text(this->buffer->text), plain(plain) {}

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
                take(pos, pos + 1);
                return Token{TokenKind::LeftParen};
            case ')':
                take(pos, pos + 1);
                return Token{TokenKind::RightParen};
            case ':':
                take(pos, pos + 1);
                return Token{TokenKind::Colon};
            case '*':
                take(pos, pos + 1);
                return Token{TokenKind::Star};
            case ',':
                take(pos, pos + 1);
                return Token{TokenKind::Comma};
            default:
                break;
        }
        if (is_digit(c) || (c == '-' && pos + 1 < text.size() && is_digit(text[pos + 1]))) {
            return integer(pos);
        }
        // Other word characters, such as # or a full stop, can continue a word but not begin one.
        if (is_letter(c) || c == '_') return word(pos);
        take(pos, pos + 1);
        lex_error(format("invalid character [%c]", c));
    }

  private:
    void take(size_t start, size_t end) {
        buffer->set_lexeme(start, end);
        advance(buffer);
    }

    // Values wrap around into the signed 32-bit range.
    Token integer(size_t start) {
        size_t i = start;
        uint32_t value = 0;
        // The prefix counts only when a hex digit follows it; otherwise the 0 is read as a decimal
        // number and the x begins a word. 0xFFFFFFFF wraps to -1.
        if (text[i] == '0' && i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            hex_value(text[i + 2]) >= 0) {
            i += 2;
            while (i < text.size() && hex_value(text[i]) >= 0) {
                value = value * 16 + static_cast<uint32_t>(hex_value(text[i]));
                ++i;
            }
        } else {
            bool negative = text[i] == '-';
            if (negative) ++i;
            while (i < text.size() && is_digit(text[i])) {
                value = value * 10 + static_cast<uint32_t>(text[i] - '0');
                ++i;
            }
            if (negative) value = 0u - value;
        }
        take(start, i);
        return Token{TokenKind::Integer, {}, static_cast<int32_t>(value)};
    }

    // In the plain variant, parentheses and commas belong to the word, so "FOO(A,B)" is one name.
    // In the other variant they end the word and become tokens that introduce and separate
    // parameters, while an exclamation mark is part of the word.
    bool is_word_char(char c) const {
        if (is_letter(c) || is_digit(c)) return true;
        switch (c) {
            case '_':
            case ' ':
            case '#':
            case '\'':
            case '-':
            case '.':
            case '/':
                return true;
            case '!':
                return !plain;
            case '(':
            case ')':
            case ',':
                return plain;
            default:
                return false;
        }
    }

    Token word(size_t start) {
        size_t end = start + 1;
        while (end < text.size() && is_word_char(text[end])) ++end;
        take(start, end);
        // The blanks before a parenthesis or a line end were taken along as word characters and
        // are cut off here. The loop stops at the latest at the first character, which is a letter
        // or an underscore.
        size_t trimmed = end;
        while (text[trimmed - 1] == ' ') --trimmed;
        return Token{TokenKind::Word, std::string_view(text).substr(start, trimmed - start)};
    }

    std::shared_ptr<LexerBuffer> buffer;
    const std::string& text;
    bool plain;
};

// Works with one token of lookahead: except for type_letter(), which only looks at the current
// token, each rule returns with the token after its own part current.
class IdsParser {
  public:
    explicit IdsParser(IdsLexer& lexer) : lexer(lexer) { token = lexer.next(); }

    std::vector<IdsEntry> file(size_t expected_lines) {
        std::vector<IdsEntry> entries;
        // Only a size hint; more or fewer entries are fine.
        entries.reserve(expected_lines);
        // One word before the first number is skipped. After that each entry must begin with an
        // integer, and whatever else stops the loop before the end of the text is an error.
        if (token.kind == TokenKind::Word) shift();
        while (token.kind == TokenKind::Integer) entries.push_back(line());
        if (token.kind != TokenKind::End) parse_error("syntax error");
        return entries;
    }

  private:
    void shift() { token = lexer.next(); }

    void expect(TokenKind kind) {
        if (token.kind != kind) parse_error("syntax error");
        shift();
    }

    // Returns an empty string when no word is current. Line breaks are not tokens, so a next line
    // that starts with a letter is joined on: "AB" and then "CD" give "ABCD".
    std::string name() {
        std::string joined;
        while (token.kind == TokenKind::Word) {
            joined += token.text;
            shift();
        }
        return joined;
    }

    // Called only with an integer current, hence no check before its value is used.
    IdsEntry line() {
        IdsEntry entry;
        entry.number = token.value;
        shift();
        entry.name = name();
        if (token.kind == TokenKind::LeftParen) {
            shift();
            // Each round consumes at least a type and a colon or throws, so the loop cannot stall
            // on a malformed list.
            while (token.kind == TokenKind::Word || token.kind == TokenKind::Integer) {
                entry.params.push_back(param());
            }
            expect(TokenKind::RightParen);
        }
        return entry;
    }

    IdsParam param() {
        IdsParam param;
        // The type is examined before the shift, because type_letter() reads the current token and
        // an error should arise while that token is still current.
        param.type = type_letter();
        shift();
        expect(TokenKind::Colon);
        param.name = name();
        // The star is what separates the two names. Without it the first name() has already taken
        // all the words, and ids_file comes out empty.
        if (token.kind == TokenKind::Star) shift();
        param.ids_file = name();
        // The comma is optional, so parameters may follow each other without one, and one before
        // the closing parenthesis is accepted.
        if (token.kind == TokenKind::Comma) shift();
        return param;
    }

    // The caller guarantees a word or an integer, so past the first test the token is a word. Only
    // the exact capital letters match.
    ArgType type_letter() {
        if (token.kind == TokenKind::Integer) return ArgType::Object;
        std::string_view letter = token.text;
        if (letter == "A") return ArgType::Action;
        if (letter == "I") return ArgType::Integer;
        if (letter == "O") return ArgType::Object;
        if (letter == "P") return ArgType::Point;
        if (letter == "S") return ArgType::String;
        parse_error(
            format("unknown argument type [%.*s]", static_cast<int>(letter.size()), letter.data()));
    }

    IdsLexer& lexer;
    Token token;
};

struct ContextGuard {
    ~ContextGuard() { pop_context(); }
};

}  // namespace

IdsTable parse_ids(const std::string& upper_name, const std::string& text, bool has_subrace_ids) {
    std::string file_name = upper_name + ".IDS";
    size_t first_break = text.find('\n');
    // Checked before a parse context exists, so this failure is a plain one without a position.
    if (first_break == std::string::npos) {
        throw Failure(format("[%s] has no line break", file_name.c_str()));
    }
    return stats::time("parsing .ids files", [&] {
        // The header line is dropped unread; lexing starts at its line break, so that line
        // numbers in reports count it.
        auto buffer = start_from_text(file_name, text);
        ContextGuard guard;
        // Must be set before the parser is constructed, since its constructor already reads the
        // first token.
        buffer->pos = first_break;
        IdsLexer lexer(buffer, uses_plain_lexer(upper_name, has_subrace_ids));
        IdsParser parser(lexer);
        // Counts the header's line break too, which makes up for a last line without one.
        size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        IdsTable table(parser.file(lines));
        log_or_print("[%s] parsed\n", file_name.c_str());
        return table;
    });
}

}  // namespace mirel::scripts
