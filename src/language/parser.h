// The parse framework shared by the source languages: a token stream with one token of
// look-ahead over the shared lexer, the string-source grammar used by D, TRA and TP2, and the
// entry points of the TRA and installation-log languages. The D and TP2 grammars are entry points
// of their own beside these, built on the same TokenStream.
//
// Every entry point takes the lexer buffer of a source whose parse context is current (see
// parse_file) and returns the source's syntax tree; a syntax error is the positioned "PARSE"
// report "syntax error" at the token being looked at, and aborts the parse.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "language/lexer.h"
#include "language/token.h"
#include "language/translation.h"
#include "base/parse_context.h"

namespace mirel::dialogue {

class TokenStream {
  public:
    explicit TokenStream(const std::shared_ptr<LexerBuffer>& buffer, LexerDialect dialect = {})
        : lexer_(buffer, dialect) {}

    // The token being looked at (lexed when first needed).
    const Token& peek() {
        if (count_ == 0) {
            lexer_.next(slots_[head_]);
            count_ = 1;
        }
        return slots_[head_];
    }
    // The token after it. Lexing it moves the report position there, so use it only to decide,
    // never before reporting an error about peek().
    const Token& peek_second();
    bool at(TokenKind kind) { return peek().kind == kind; }
    // At the KEYWORD token of this spelling.
    bool at_keyword(std::string_view spelling) {
        return peek().kind == TokenKind::Keyword && peek().text == spelling;
    }
    bool accept_keyword(std::string_view spelling) {
        if (!at_keyword(spelling)) return false;
        skip();
        return true;
    }
    void expect_keyword(std::string_view spelling);
    // Consumes the token being looked at.
    Token take();
    // Consumes it, handing out only its text.
    std::string take_text() {
        peek();
        std::string text = std::move(slots_[head_].text);
        skip();
        return text;
    }
    // Consumes it when it is of `kind`.
    bool accept(TokenKind kind) {
        if (!at(kind)) return false;
        skip();
        return true;
    }
    // Consumes the token being looked at without handing it out, so that its slot keeps its
    // text's storage.
    void drop() {
        peek();
        skip();
    }
    // Consumes a token of `kind`, or reports a syntax error.
    Token expect(TokenKind kind);
    void require(TokenKind kind) {
        if (!at(kind)) syntax_error();
        skip();
    }
    std::string expect_text(TokenKind kind) {
        if (!at(kind)) syntax_error();
        return take_text();
    }
    // Reports "syntax error" at the token being looked at.
    [[noreturn]] void syntax_error();
    // Bare words that a grammar takes as its own keywords although the shared lexer reads them
    // as STRING: a string source never takes one as its female text.
    std::function<bool(const Token&)> reserved_word;
    bool at_reserved_word() { return reserved_word && reserved_word(peek()); }

  private:
    // Consumes the token being looked at, which has been lexed, without handing it out.
    void skip() {
        head_ ^= 1;
        --count_;
    }

    Lexer lexer_;
    // The look-ahead: count_ tokens from slots_[head_] on. Each slot is lexed into again once it
    // has been consumed, reusing its text's storage.
    Token slots_[2];
    uint8_t head_ = 0;
    uint8_t count_ = 0;
};

// What @n read while a game is loaded becomes: its strref at once (D and TRA sources, whose
// translations are loaded before they are read), or @n kept for a later lookup (TP2, whose
// translations are loaded only once a language has been chosen).
enum class TraRefMode { ResolveWhenLoaded, Keep };

// While `collect` is set, every literal read as a string source (forms STRING [SOUND] and
// STRING [SOUND] STRING [SOUND]) is handed to it; TRAify and forceify gather the texts they
// rewrite this way.
struct LiteralHookState {
    std::function<void(const LocalString&)> collect;
    void reset() { collect = nullptr; }
};
LiteralHookState& literal_hook_state();

// A string source: STRING [SOUND] [STRING [SOUND]], #n, @n, or !n followed by a string source
// (carried out at once with set_forced_string, giving #n).
StringSource parse_string_source(TokenStream& tokens,
                                 TraRefMode mode = TraRefMode::ResolveWhenLoaded);

struct TraEntry {
    int number = 0;
    StringSource value;
};

// TRA: any number of "@n = string-source" entries.
std::vector<TraEntry> parse_tra(const std::shared_ptr<LexerBuffer>& buffer);
// The same, each entry handed to `take` as soon as it is read, in file order.
void parse_tra_entries(const std::shared_ptr<LexerBuffer>& buffer,
                       const std::function<void(int number, StringSource&& value)>& take);

// One line of the installation log as written: ~file~ #language #component [~comment~].
struct LogRecord {
    std::string tp2_file;
    int language = 0;
    int component = 0;
    std::optional<std::string> comment;
};

std::vector<LogRecord> parse_log(const std::shared_ptr<LexerBuffer>& buffer);

}  // namespace mirel::dialogue
