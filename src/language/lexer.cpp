/*
 * Turns the text of a buffer into tokens, one for each call of Lexer::next. A call starts at the
 * buffer's position, skips blanks and comments, and then reads a word, a quoted form, a marked
 * number or an operator. In the TP2 dialect tp2_token is tried before the common forms, and when
 * it declines it has taken nothing, so the common switch starts again from the same character.
 * Text that is read passes through take, take_line or the blank, tab and line-feed steps, which
 * keep the position for messages in step with the text. Keywords come from a shared table and,
 * where the dialect has one, a table of its own.
 */
#include "language/lexer.h"

#include <array>
#include <cstring>
#include <string>

#include "base/text.h"
#include "language/word_table.h"

namespace mirel::dialogue {

namespace {

// Built once, never changed.
constexpr std::string_view kKeywordSpellings[] = {
#define MIREL_KEYWORD_SPELLING(token, spelling) spelling,
    MIREL_KEYWORD_TOKENS(MIREL_KEYWORD_SPELLING) MIREL_KEYWORD_ALTERNATIVES(MIREL_KEYWORD_SPELLING)
#undef MIREL_KEYWORD_SPELLING
};
// Filled from the same macro lists in the same order as the spellings, so an index into one array
// fits the other. A list added to or moved in just one of them would give keywords the wrong
// kinds.
constexpr TokenKind kKeywordKinds[] = {
#define MIREL_KEYWORD_KIND(token, spelling) TokenKind::token,
    MIREL_KEYWORD_TOKENS(MIREL_KEYWORD_KIND) MIREL_KEYWORD_ALTERNATIVES(MIREL_KEYWORD_KIND)
#undef MIREL_KEYWORD_KIND
};
// Numbers its words from 1 in the order of the spellings, with 0 for a word it doesn't hold; hence
// the "number - 1" wherever kKeywordKinds is indexed.
const WordTable keyword_table{kKeywordSpellings};

// What may follow the first character of a word. Since "-" and "." belong to it, "a-b" and "x.tp2"
// are one word each, and a minus sign needs a blank before it to stand apart from a name.
const std::array<bool, 256> word_chars = [] {
    std::array<bool, 256> chars{};
    for (int c = 0; c < 256; ++c)
        chars[c] = is_letter(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '_' ||
                   c == '#' || c == '-' || c == '.';
    return chars;
}();

// What may begin a word in every dialect. "#" and "-" are left out because they begin a string
// reference and an operator; "_" is left to next, which accepts it for TP2 only.
const std::array<bool, 256> word_starts = [] {
    std::array<bool, 256> starts{};
    for (int c = 0; c < 256; ++c)
        starts[c] = is_letter(static_cast<char>(c)) || is_digit(static_cast<char>(c));
    return starts;
}();

bool is_word_char(char c) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would index
    // before the array.
    return word_chars[static_cast<unsigned char>(c)];
}

// The characters "%name%" outside a string may not hold.
bool ends_percent_name(char c) {
    // Blanks and line ends are among them, so a stray "%" can't swallow the text up to a distant
    // one, and the lexeme stays within one line.
    return c == '%' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '~' || c == '"';
}

// The first characters tp2_token reads a token from.
bool may_begin_tp2_token(char c) {
    // Has to list every character that tp2_token has a case for: one missing here never gets
    // there, and its TP2 forms would be read as common tokens or refused.
    switch (c) {
        case '<': case '>': case '~': case '%': case '!': case '&': case '|': case '^':
        case '*': case '/': case '+': case '-': case '=': case ';': case ',': case '$':
        case '`':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string_view token_name(TokenKind kind) {
    switch (kind) {
#define MIREL_NAME_CASE(token, name) \
    case TokenKind::token:           \
        return name;
        MIREL_OTHER_TOKENS(MIREL_NAME_CASE)
        MIREL_KEYWORD_TOKENS(MIREL_NAME_CASE)
#undef MIREL_NAME_CASE
    }
    // Reached only by a value that none of the listed kinds has.
    return "?";
}

std::optional<TokenKind> keyword_token(std::string_view word) {
    const uint16_t number = keyword_table.find(word);
    if (number == 0) return std::nullopt;
    return kKeywordKinds[number - 1];
}

void Lexer::take(size_t start, size_t end) {
    // The lexeme is set before the position is counted and before any error is raised, so that a
    // message can point at it. `end` is exclusive.
    buffer_->set_lexeme(start, end);
    // A lexeme that spans lines leaves the column and length counted from its last line break.
    if (std::memchr(buffer_->text.data() + start, '\n', end - start)) {
        advance_multiline(buffer_);
    } else {
        count_lexeme(current_context(), buffer_, end - start);
    }
}

// Doesn't return: callers go on to use the result of a failed search, such as a null `close`, on
// the strength of lex_error leaving by an exception.
void Lexer::invalid_character(size_t at) {
    take(at, at + 1);
    lex_error("invalid character [" + buffer_->text.substr(at, 1) + "]");
}

// "#", "!" or "@" at start, then an optional "-" when allowed, then at least one digit.
void Lexer::number_token(Token& token, TokenKind kind, size_t start, bool allow_minus) {
    const std::string& text = buffer_->text;
    size_t i = start + 1;
    bool negative = allow_minus && i < text.size() && text[i] == '-';
    if (negative) ++i;
    size_t digits = i;
    int64_t value = 0;
    bool too_large = false;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // One more than INT32_MAX is let through because the sign is applied later: 2147483648 is
        // good after "-" and refused below without it. Going back to 0 keeps `value` from
        // overflowing on a long run of digits, while too_large remembers the failure.
        if (value > int64_t{INT32_MAX} + 1) {
            too_large = true;
            value = 0;
        }
    }
    // No digit followed, as in "#x" or "#-": the mark itself is reported, not what comes after it.
    if (i == digits) invalid_character(start);
    // Taken before the range check, whose message quotes the lexeme.
    take_line(start, i);
    if (negative) value = -value;
    if (too_large || value > INT32_MAX || value < INT32_MIN)
        lex_error("number out of range [" + std::string(buffer_->lexeme()) + "]");
    token.kind = kind;
    token.number = static_cast<int32_t>(value);
}

// A word: a keyword of either table, or a bare STRING.
void Lexer::word(size_t pos, Token& token) {
    const std::string& text = buffer_->text;
    const size_t size = text.size();
    // The caller has checked the first character. Digits alone make a word too: "42" comes out as
    // a bare String, and a number token needs its mark in front.
    size_t end = pos + 1;
    while (end < size && is_word_char(text[end])) ++end;
    take_line(pos, end);
    const std::string_view word(text.data() + pos, end - pos);
    // Most words are names, which both tables turn away by their first character; a keyword is
    // hashed once for both.
    const bool shared = keyword_table.may_hold(word);
    const bool own = dialect_.keywords && dialect_.keywords->may_hold(word);
    // The 0 is never looked up, as both searches below are skipped when neither table may hold the
    // word.
    const size_t hash = shared || own ? WordTable::hash(word) : 0;
    uint16_t number = 0;
    // The shared table goes first, so a word in both tables gets its shared kind. Its text stays
    // empty, as next cleared it.
    if (shared && (number = keyword_table.find(word, hash)) != 0) {
        token.kind = kKeywordKinds[number - 1];
    } else if (own && (number = dialect_.keywords->find(word, hash)) != 0) {
        token.kind = TokenKind::Keyword;
        token.text.assign(word);
        // The word's number in the dialect's own table, by which keywords of the one kind Keyword
        // are told apart.
        token.word = number;
    } else {
        token.kind = TokenKind::String;
        token.text.assign(word);
        // Sets a bare word apart from a quoted string with the same text.
        token.bare = true;
    }
}


void Lexer::next(Token& token) {
    // The caller may pass the same token again, so every field is reset; the branches below set
    // just those their form needs. Eof stands if the text ends first.
    token.kind = TokenKind::Eof;
    token.text.clear();
    token.number = 0;
    token.bare = false;
    token.word = 0;
    const std::string& text = buffer_->text;
    const size_t size = text.size();
    size_t pos = buffer_->pos;
    for (;;) {
        if (pos >= size) {
            // An empty lexeme at the end of the text, so a further call gives Eof again.
            take(size, size);
            return;
        }
        char c = text[pos];
        // Words, the commonest tokens, skip every other form.
        if (word_starts[static_cast<unsigned char>(c)] || (c == '_' && dialect_.tp2)) {
            word(pos, token);
            return;
        }
        switch (c) {
            case ' ':
            case '\r':
            case '\f': {
                // A run of blanks moves the column by its length; each counts as a lexeme of one.
                size_t end = pos + 1;
                while (end < size && (text[end] == ' ' || text[end] == '\r' || text[end] == '\f'))
                    ++end;
                ParseContext& context = current_context();
                context.column += static_cast<int>(end - pos);
                context.last_length = 1;
                pos = end;
                continue;
            }
            case '\t':
                tab();
                ++pos;
                continue;
            case '\n':
                newline();
                ++pos;
                continue;
            default:
                break;
        }
        if (c == '/' && pos + 1 < size && text[pos + 1] == '/') {
            const void* lf = std::memchr(text.data() + pos, '\n', size - pos);
            size_t end =
                lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) : size;
            // Stops before the line feed, which the next round of the loop counts as a new line.
            take_line(pos, end);
            pos = end;
            continue;
        }
        if (c == '/' && pos + 1 < size && text[pos + 1] == '*') {
            // Each "/*" opens a level that needs its own "*/".
            int depth = 1;
            size_t i = pos + 2;
            while (depth > 0 && i + 1 < size) {
                if (text[i] == '/' && text[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else if (text[i] == '*' && text[i + 1] == '/') {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            if (depth > 0) {
                // Reported at the opening mark, where the reader can find it.
                take(pos, pos + 2);
                lex_error("unterminated comment");
            }
            take(pos, i);
            pos = i;
            continue;
        }
        break;
    }

    // TP2 forms go first because they are the longer or the different reading: "<<" would
    // otherwise be two Lt tokens, and "!" would demand a number.
    if (dialect_.tp2 && may_begin_tp2_token(text[pos]))
        if (tp2_token(pos, token)) return;

    const char c = text[pos];
    auto single = [&](TokenKind kind, size_t length) {
        take_line(pos, pos + length);
        token.kind = kind;
    };
    switch (c) {
        case '~':
        case '"': {
            // Only the character that opened the string closes it, so ~say "hi"~ holds its quotes.
            // There is no escape, and the string may run over several lines, hence take rather
            // than take_line.
            const void* close = std::memchr(text.data() + pos + 1, c, size - pos - 1);
            if (!close) invalid_character(pos);
            size_t end = static_cast<size_t>(static_cast<const char*>(close) - text.data()) + 1;
            take(pos, end);
            token.kind = TokenKind::String;
            token.text.assign(text, pos + 1, end - pos - 2);
            return;
        }
        case '[': {
            const void* close = std::memchr(text.data() + pos + 1, ']', size - pos - 1);
            if (!close) invalid_character(pos);
            size_t end = static_cast<size_t>(static_cast<const char*>(close) - text.data()) + 1;
            take(pos, end);
            token.kind = TokenKind::Sound;
            token.text.assign(text, pos + 1, end - pos - 2);
            return;
        }
        case '#':
            return number_token(token, TokenKind::StringRef, pos, true);
        // In TP2 this is reached only with a digit, or "-" and a digit, after the "!"; tp2_token
        // has read the other uses.
        case '!':
            return number_token(token, TokenKind::ForcedStringRef, pos, true);
        case '@':
            return number_token(token, TokenKind::TransRef, pos, false);
        case '(':
            return single(TokenKind::LParen, 1);
        case ')':
            return single(TokenKind::RParen, 1);
        case '?':
            return single(TokenKind::Question, 1);
        case ':':
            return single(TokenKind::Colon, 1);
        case '+':
            return single(TokenKind::Plus, 1);
        case '-':
            return single(TokenKind::Minus, 1);
        case '*':
            return single(TokenKind::Times, 1);
        case '/':
            return single(TokenKind::Divide, 1);
        case '=':
            if (pos + 1 < size && text[pos + 1] == '=') return single(TokenKind::EqualsEquals, 2);
            return single(TokenKind::Equals, 1);
        case '>':
            if (pos + 1 < size && text[pos + 1] == '=') return single(TokenKind::Gte, 2);
            return single(TokenKind::Gt, 1);
        case '<':
            if (pos + 1 < size && text[pos + 1] == '=') return single(TokenKind::Lte, 2);
            return single(TokenKind::Lt, 1);
        default:
            break;
    }
    // Words were read above: nothing else begins with what is left.
    invalid_character(pos);
}

// <<<<<<<< name, then every byte of the next lines up to the closing marker; the rest of the
// marker's line is skipped.
void Lexer::inline_file(size_t pos, Token& token) {
    const std::string& text = buffer_->text;
    size_t name_end = text.find('\n', pos);
    if (name_end == std::string::npos) name_end = text.size();
    // The search starts on the line after the name, so a closing marker on the name's own line
    // doesn't count. Further on it is found anywhere in a line, not just at its start.
    const size_t close = name_end == text.size() ? std::string::npos : text.find(">>>>>>>>", name_end + 1);
    if (close == std::string::npos) {
        take(pos, pos + 8);
        lex_error("unterminated inline file");
    }
    size_t end = text.find('\n', close);
    end = end == std::string::npos ? text.size() : end;
    take(pos, end);
    std::string_view name(text.data() + pos + 8, name_end - pos - 8);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r'))
        name.remove_suffix(1);
    token.kind = TokenKind::InlineFile;
    // Name and content share the text, split at its first line feed, which the name can't contain.
    // A name line "<<<<<<<< a.txt" followed by a line "hi" and the closing marker gives "a.txt", a
    // line feed, "hi" and a line feed.
    token.text.assign(name);
    token.text += '\n';
    token.text.append(text, name_end + 1, close - name_end - 1);
}

// True when a token was read. False leaves buffer and token untouched, which next relies on to try
// the common forms.
bool Lexer::tp2_token(size_t pos, Token& token) {
    const std::string& text = buffer_->text;
    const size_t size = text.size();
    auto next_is = [&](size_t at, char c) { return at < size && text[at] == c; };
    auto single = [&](TokenKind kind, size_t length) {
        take_line(pos, pos + length);
        token.kind = kind;
        return true;
    };
    const char c = text[pos];
    // At the end of the text the NUL matches none of the second characters below, so the
    // one-character form is chosen.
    const char d = pos + 1 < size ? text[pos + 1] : '\0';
    if (c == '<' && text.compare(pos, 8, "<<<<<<<<") == 0) {
        // An inline file opens only with nothing but blanks before it on its line; elsewhere the
        // eight characters are read as four Shl tokens.
        size_t line_start = pos;
        while (line_start > 0 && (text[line_start - 1] == ' ' || text[line_start - 1] == '\t'))
            --line_start;
        if (line_start == 0 || text[line_start - 1] == '\n') {
            inline_file(pos, token);
            return true;
        }
    }
    switch (c) {
        case '~':
            // Five tildes enclose text that may itself hold "~" and quotes. This has to come
            // before the plain "~" form, which would see an empty string in the first two.
            if (text.compare(pos, 5, "~~~~~") == 0) {
                size_t close = text.find("~~~~~", pos + 5);
                if (close == std::string::npos) invalid_character(pos);
                take(pos, close + 5);
                token.kind = TokenKind::String;
                token.text.assign(text, pos + 5, close - pos - 5);
                return true;
            }
            return false;
        case '%': {
            size_t end = pos + 1;
            while (end < size && !ends_percent_name(text[end])) ++end;
            if (end == pos + 1 || !next_is(end, '%')) invalid_character(pos);
            take_line(pos, end + 1);
            token.kind = TokenKind::String;
            // The percent signs stay in the text, unlike the marks of a quoted string: %name%
            // gives "%name%". An empty "%%" was refused above.
            token.text.assign(text, pos, end + 1 - pos);
            return true;
        }
        case '!':
            if (d == '=') return single(TokenKind::NotEquals, 2);
            if (is_digit(d) || (d == '-' && pos + 2 < size && is_digit(text[pos + 2])))
                return false;  // a forced string reference
            return single(TokenKind::Bang, 1);
        case '&':
            if (d == '&') return single(TokenKind::AmpAmp, 2);
            if (d == '=') return single(TokenKind::AndEq, 2);
            return single(TokenKind::Amp, 1);
        case '|':
            if (d == '|') return single(TokenKind::BarBar, 2);
            if (d == '=') return single(TokenKind::OrEq, 2);
            return single(TokenKind::Bar, 1);
        case '^':
            return single(TokenKind::Caret, 1);
        case '<':
            if (d == '<') return single(TokenKind::Shl, 2);
            // "<=" and "<" are left to the common switch, as are the other one-character forms for
            // which a case here returns false.
            return false;
        case '>':
            if (d == '>') return single(TokenKind::Shr, 2);
            return false;
        case '*':
            if (d == '*') return single(TokenKind::Power, 2);
            if (d == '=') return single(TokenKind::TimesEq, 2);
            return false;
        case '/':
            if (d == '=') return single(TokenKind::DivEq, 2);
            return false;
        case '+':
            if (d == '+') return single(TokenKind::Incr, 2);
            if (d == '=') return single(TokenKind::PlusEq, 2);
            return false;
        case '-':
            if (d == '-') return single(TokenKind::Decr, 2);
            if (d == '=') return single(TokenKind::MinusEq, 2);
            return false;
        case '=':
            if (d == '>') return single(TokenKind::Arrow, 2);
            return false;
        case ';':
            return single(TokenKind::Semi, 1);
        case ',':
            return single(TokenKind::Comma, 1);
        case '$':
            return single(TokenKind::Dollar, 1);
        case '`':
            return single(TokenKind::Backquote, 1);
        default:
            return false;
    }
}

}  // namespace mirel::dialogue
