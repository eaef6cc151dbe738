/*
 * Turns script text into tokens on demand, one for each call of next. A call first moves past
 * layout and comments, then picks a scanning routine from the character it finds. Each routine
 * records the span it consumed in the shared LexerBuffer before it returns or throws, so the
 * buffer's position keeps up with the scan. The texts handed back are views into the buffer's
 * text, not copies.
 */
#include "scripts/baf_lexer.h"

#include <array>
#include <utility>

#include "base/failure.h"
#include "base/text.h"

namespace mirel::scripts {

namespace {

constexpr std::array<std::pair<std::string_view, BafToken>, 6> keywords{{
    {"IF", BafToken::If},
    {"THEN", BafToken::Then},
    {"END", BafToken::EndKeyword},
    {"RESPONSE", BafToken::Response},
    {"ANYONE", BafToken::Anyone},
    {"ACTIONOVERRIDE", BafToken::ActionOverride},
}};

// Holds for the second character of a word onwards; next demands a letter at the start. As #
// belongs here, RESPONSE #100 needs its blank: RESPONSE#100 is one plain word.
bool is_word_char(char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '#' || c == '-';
}

// Only word is raised to capitals, so upper, and with it the keyword table, must already be in
// capitals.
bool equal_ignoring_case(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (ascii_upper(word[i]) != upper[i]) return false;
    }
    return true;
}

}  // namespace

// The parameter has been moved from by the time text is set, hence this->buffer. This relies on
// buffer being declared before text; the shared pointer also keeps the viewed text alive.
BafLexer::BafLexer(std::shared_ptr<LexerBuffer> buffer)
    : buffer(std::move(buffer)), text(this->buffer->text) {}

BafLexeme BafLexer::next() {
    skip_layout_and_comments(buffer);
    size_t pos = buffer->pos;
    if (pos >= text.size()) {
        take(pos, pos);
        return BafLexeme{};
    }
    char c = text[pos];
    switch (c) {
        case '(':
            return single(pos, BafToken::LeftParen);
        case ')':
            return single(pos, BafToken::RightParen);
        case '!':
            return single(pos, BafToken::Bang);
        case '#':
            return single(pos, BafToken::Hash);
        case ',':
            return single(pos, BafToken::Comma);
        case '.':
            return single(pos, BafToken::Dot);
        case '[':
            return single(pos, BafToken::LeftBracket);
        case ']':
            return single(pos, BafToken::RightBracket);
        case '"':
        case '~':
            return string(pos, c);
        default:
            break;
    }
    if (c == '@' && pos + 1 < text.size() && is_digit(text[pos + 1])) {
        size_t end = pos + 1;
        uint32_t value = 0;
        while (end < text.size() && is_digit(text[end])) {
            value = value * 10 + static_cast<uint32_t>(text[end] - '0');
            ++end;
        }
        take(pos, end);
        return BafLexeme{BafToken::TraRef, static_cast<int32_t>(value),
                         text.substr(pos, end - pos)};
    }
    // A minus is a sign only directly before a digit, so 5-3 gives the integers 5 and -3.
    if (is_digit(c) || (c == '-' && pos + 1 < text.size() && is_digit(text[pos + 1]))) {
        return integer(pos);
    }
    if (is_letter(c)) return word(pos);
    empty_token(pos);
}

void BafLexer::take(size_t start, size_t end) {
    buffer->set_lexeme(start, end);
    advance(buffer);
}

BafLexeme BafLexer::single(size_t pos, BafToken kind) {
    take(pos, pos + 1);
    return BafLexeme{kind, 0, text.substr(pos, 1)};
}

// Values wrap around modulo 2^32, as the engine's own numbers do.
BafLexeme BafLexer::integer(size_t start) {
    size_t i = start;
    bool negative = text[i] == '-';
    if (negative) ++i;
    uint32_t value = 0;
    uint32_t base = 10;
    // For -0x10, i goes from 1 to 3 and the loop reads 1 * 16 + 0 = 16, negated to -16. The prefix
    // counts only with a digit after it: 0xFF gives the integer 0, then the word xFF.
    if (text[i] == '0' && i + 2 < text.size() && text[i + 1] == 'x' && is_digit(text[i + 2])) {
        base = 16;
        i += 2;
    }
    while (i < text.size() && is_digit(text[i])) {
        value = value * base + static_cast<uint32_t>(text[i] - '0');
        ++i;
    }
    if (negative) value = 0u - value;
    take(start, i);
    return BafLexeme{BafToken::Integer, static_cast<int32_t>(value), text.substr(start, i - start)};
}

BafLexeme BafLexer::word(size_t start) {
    size_t end = start + 1;
    while (end < text.size() && is_word_char(text[end])) ++end;
    take(start, end);
    std::string_view w = text.substr(start, end - start);
    for (const auto& [name, kind] : keywords) {
        if (equal_ignoring_case(w, name)) return BafLexeme{kind, 0, w};
    }
    return BafLexeme{BafToken::Word, 0, w};
}

BafLexeme BafLexer::string(size_t start, char delimiter) {
    // There are no escapes: the first matching delimiter closes the string, and the other kind may
    // stand inside. An empty string has close at start + 1 and so length 0. The text may run over
    // several lines.
    size_t close = text.find(delimiter, start + 1);
    if (close == std::string_view::npos) empty_token(start);
    buffer->set_lexeme(start, close + 1);
    advance_multiline(buffer);
    return BafLexeme{delimiter == '"' ? BafToken::String : BafToken::TildeString, 0,
                     text.substr(start + 1, close - start - 1)};
}

// A character that starts no token, an unclosed string or a lone @ or -.
void BafLexer::empty_token(size_t pos) {
    // Consumed before the throw, so that the buffer's current lexeme is the offending character.
    take(pos, pos + 1);
    throw Failure("lexing: empty token");
}

}  // namespace mirel::scripts
