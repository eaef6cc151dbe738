// Tokens of BAF, the script source. Keywords are recognised ignoring case; every other word is a
// symbol kept as written. "0x" is followed by the digits 0 to 9 only, read as hexadecimal, so
// 0x1A is the integer 1 followed by the word A.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/parse_context.h"

namespace mirel::scripts {

enum class BafToken {
    End,
    If,
    Then,
    EndKeyword,
    Response,
    Anyone,
    ActionOverride,
    Word,
    Integer,
    String,       // "double-quoted"
    TildeString,  // ~tilde~
    TraRef,       // @n
    LeftParen,
    RightParen,
    Bang,
    Hash,
    Comma,
    Dot,
    LeftBracket,
    RightBracket,
};

struct BafLexeme {
    BafToken kind = BafToken::End;
    int32_t value = 0;      // Integer, TraRef
    std::string_view text;  // Word as written; strings without their delimiters
};

// Reads tokens from the buffer of the current parse context, keeping its position.
class BafLexer {
  public:
    explicit BafLexer(std::shared_ptr<LexerBuffer> buffer);
    // Fails with "lexing: empty token" on a character that starts no token, and with the lexer
    // report "unterminated comment".
    BafLexeme next();

  private:
    void take(size_t start, size_t end);
    BafLexeme single(size_t pos, BafToken kind);
    BafLexeme integer(size_t start);
    BafLexeme word(size_t start);
    BafLexeme string(size_t start, char delimiter);
    [[noreturn]] void empty_token(size_t pos);

    std::shared_ptr<LexerBuffer> buffer;
    std::string_view text;
};

}  // namespace mirel::scripts
