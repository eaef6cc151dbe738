#include "language/parser.h"

#include <utility>

#include "resources/game_context.h"

namespace mirel::dialogue {

namespace {
LiteralHookState literal_hook;
}

LiteralHookState& literal_hook_state() {
    return literal_hook;
}

const Token& TokenStream::peek_second() {
    peek();
    if (count_ < 2) {
        lexer_.next(slots_[head_ ^ 1]);
        count_ = 2;
    }
    return slots_[head_ ^ 1];
}

Token TokenStream::take() {
    peek();
    Token token = std::move(slots_[head_]);
    skip();
    return token;
}

void TokenStream::expect_keyword(std::string_view spelling) {
    if (!accept_keyword(spelling)) syntax_error();
}

Token TokenStream::expect(TokenKind kind) {
    if (!at(kind)) syntax_error();
    return take();
}

void TokenStream::syntax_error() {
    peek();
    parse_error("syntax error");
}

StringSource parse_string_source(TokenStream& tokens, TraRefMode mode) {
    // "!a !b source" forces b first, then a to a copy of b; read iteratively so that a long run
    // of forced numbers cannot exhaust the stack.
    std::vector<int> forced;
    while (tokens.at(TokenKind::ForcedStringRef)) forced.push_back(tokens.take().number);

    StringSource source;
    switch (tokens.peek().kind) {
        case TokenKind::String: {
            // Built in place: a literal is four texts, each moved again by every copy.
            LocalString& s = source.emplace<Literal>().value;
            s.text = tokens.take_text();
            if (tokens.at(TokenKind::Sound)) s.sound = tokens.take_text();
            if (tokens.at(TokenKind::String) && !tokens.at_reserved_word()) {
                s.female_text = tokens.take_text();
                if (tokens.at(TokenKind::Sound)) s.female_sound = tokens.take_text();
            } else {
                s.female_text = s.text;
                s.female_sound = s.sound;
            }
            if (literal_hook.collect) literal_hook.collect(s);
            break;
        }
        case TokenKind::StringRef:
            source = TlkIndex{tokens.take().number};
            break;
        case TokenKind::TransRef:
            // Resolved at once while a game is loaded, so later translations cannot change it.
            source = TraRef{tokens.take().number};
            if (resources::GameContext* game = resources::game_settings().loaded;
                game && mode == TraRefMode::ResolveWhenLoaded)
                source = resolve_string(*game, source);
            break;
        default:
            tokens.syntax_error();
    }
    for (auto n = forced.rbegin(); n != forced.rend(); ++n) {
        set_forced_string(*n, source);
        source = TlkIndex{*n};
    }
    return source;
}

std::vector<TraEntry> parse_tra(const std::shared_ptr<LexerBuffer>& buffer) {
    std::vector<TraEntry> entries;
    parse_tra_entries(buffer, [&](int number, StringSource&& value) {
        entries.push_back(TraEntry{number, std::move(value)});
    });
    return entries;
}

void parse_tra_entries(const std::shared_ptr<LexerBuffer>& buffer,
                       const std::function<void(int number, StringSource&& value)>& take) {
    TokenStream tokens(buffer);
    while (!tokens.at(TokenKind::Eof)) {
        if (!tokens.at(TokenKind::TransRef)) tokens.syntax_error();
        const int number = tokens.peek().number;
        tokens.accept(TokenKind::TransRef);
        if (!tokens.accept(TokenKind::Equals)) tokens.syntax_error();
        take(number, parse_string_source(tokens));
    }
}

std::vector<LogRecord> parse_log(const std::shared_ptr<LexerBuffer>& buffer) {
    TokenStream tokens(buffer);
    std::vector<LogRecord> records;
    while (!tokens.at(TokenKind::Eof)) {
        LogRecord record;
        record.tp2_file = tokens.expect_text(TokenKind::String);
        record.language = tokens.expect(TokenKind::StringRef).number;
        record.component = tokens.expect(TokenKind::StringRef).number;
        // An entry saved without a comment is followed directly by the next entry's file name,
        // which a string followed by a number gives away.
        if (tokens.at(TokenKind::String) && tokens.peek_second().kind != TokenKind::StringRef)
            record.comment = tokens.take_text();
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace mirel::dialogue
