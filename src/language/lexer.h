// The one tokenizer of D, TRA, TP2 and the installation log. It reads a LexerBuffer from memory
// in one pass and keeps the position of the current parse context up to date, so that every
// report points at the token last read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "language/token.h"
#include "language/word_table.h"
#include "base/parse_context.h"

namespace mirel::dialogue {

// The keyword token spelled exactly `word` (case-sensitive), if any. All 108 spellings are
// reserved in every language, since the table is shared.
std::optional<TokenKind> keyword_token(std::string_view word);

// What a language adds to the shared lexemes. TP2 sources also have the operators of their
// expressions, "%name%" and five-tilde strings, words that begin with "_", and keywords of their
// own, which no other language reserves.
struct LexerDialect {
    bool tp2 = false;
    // The language's own keywords; a KEYWORD token's `word` is its number there.
    const WordTable* keywords = nullptr;
};

class Lexer {
  public:
    explicit Lexer(std::shared_ptr<LexerBuffer> buffer, LexerDialect dialect = {})
        : buffer_(std::move(buffer)), dialect_(dialect) {}
    // Reads the next token, skipping blanks and comments. The token becomes the buffer's current
    // lexeme and the current context moves past it. A lexical error is reported with the kind
    // "LEXER" and aborts the parse (ParseFailure).
    Token next() {
        Token token;
        next(token);
        return token;
    }
    // The same into a token whose text's storage is reused.
    void next(Token& token);

  private:
    // Makes [start, end) the lexeme and moves the position past it.
    void take(size_t start, size_t end);
    // The same for a lexeme known to hold no line break.
    void take_line(size_t start, size_t end) {
        buffer_->set_lexeme(start, end);
        count_lexeme(current_context(), buffer_, end - start);
    }
    void word(size_t pos, Token& token);
    [[noreturn]] void invalid_character(size_t at);
    void number_token(Token& token, TokenKind kind, size_t start, bool allow_minus);
    // Reads the TP2 operator or string at pos into token; false, leaving token as it is, when
    // there is none.
    bool tp2_token(size_t pos, Token& token);
    void inline_file(size_t pos, Token& token);

    std::shared_ptr<LexerBuffer> buffer_;
    LexerDialect dialect_;
};

}  // namespace mirel::dialogue
