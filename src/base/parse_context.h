// Positions of the sources being lexed, kept on a stack, and the positioned error report shared
// by every source language.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/stats.h"

namespace mirel {

// The text a lexer reads from and its current lexeme (the "Near Text" of reports).
struct LexerBuffer {
    std::string text;
    size_t pos = 0;  // next unread byte
    size_t lexeme_start = 0;
    size_t lexeme_end = 0;
    std::string_view lexeme() const {
        return std::string_view(text).substr(lexeme_start, lexeme_end - lexeme_start);
    }
    // Makes [start, end) the current lexeme and moves past it.
    void set_lexeme(size_t start, size_t end) {
        lexeme_start = start;
        lexeme_end = end;
        pos = end;
    }
};

struct ParseContext {
    int line = 1;
    int column = 0;  // after the last lexeme: 0 at the start of line 1, 1 at the start of others
    int last_length = 0;
    std::string file_name;
    std::shared_ptr<LexerBuffer> buffer;
    bool is_warning = false;
};

struct ParseContextState {
    std::vector<ParseContext> stack;
    void reset() { stack.clear(); }
};
namespace detail {
extern ParseContextState parse_context_state;
[[noreturn]] void no_current_context();
}  // namespace detail
inline ParseContextState& parse_context_state() {
    return detail::parse_context_state;
}

void push_context(const std::string& file_name, std::shared_ptr<LexerBuffer> buffer);
std::shared_ptr<LexerBuffer> start_from_text(const std::string& file_name, std::string text);
// A context continuing the current one at its current lexeme; its problems are warnings.
std::shared_ptr<LexerBuffer> start_nested(const std::string& file_name, std::string text);
void pop_context();
// The lexers call these for every lexeme, so they are defined here, to be inlined.
inline ParseContext& current_context() {
    std::vector<ParseContext>& stack = detail::parse_context_state.stack;
    if (stack.empty()) detail::no_current_context();
    return stack.back();
}

// How each kind of lexeme moves a position: a line break, a tab, and a lexeme of one line.
inline void count_newline(ParseContext& c) {
    c.line += 1;
    c.column = 1;
    c.last_length = 0;
}

inline void count_tab(ParseContext& c) {
    c.column = c.column - (c.column % 8) + 8;
}

inline void count_lexeme(ParseContext& c, const std::shared_ptr<LexerBuffer>& buffer,
                         size_t length) {
    // Compared first: a copy of the pointer counts references atomically, on every lexeme.
    if (c.buffer != buffer) c.buffer = buffer;
    c.last_length = static_cast<int>(length);
    c.column += c.last_length;
}

inline void newline() {
    count_newline(current_context());
}
inline void tab() {
    count_tab(current_context());
}
inline void advance(const std::shared_ptr<LexerBuffer>& buffer) {
    count_lexeme(current_context(), buffer, buffer->lexeme().size());
}

// Consumes all the layout at the buffer's position: runs of blanks, form feeds and carriage
// returns (each run one lexeme), tabs and line breaks, keeping the position up to date. False when
// there is none.
inline bool skip_layout(const std::shared_ptr<LexerBuffer>& buffer) {
    LexerBuffer& b = *buffer;
    const std::string& text = b.text;
    const size_t n = text.size();
    size_t pos = b.pos;
    auto blank = [](char c) { return c == ' ' || c == '\f' || c == '\r'; };
    ParseContext* c = nullptr;
    while (pos < n) {
        char ch = text[pos];
        size_t end = pos + 1;
        if (blank(ch)) {
            while (end < n && blank(text[end])) ++end;
        } else if (ch != '\t' && ch != '\n') {
            break;
        }
        if (!c) c = &current_context();
        b.set_lexeme(pos, end);
        if (ch == '\n')
            count_newline(*c);
        else if (ch == '\t')
            count_tab(*c);
        else
            count_lexeme(*c, buffer, end - pos);
        pos = end;
    }
    return c != nullptr;
}
// Consumes the block comment opening at `start` ("/*", nesting), keeping the position up to
// date; an unterminated comment is a lexical error.
void skip_block_comment(const std::shared_ptr<LexerBuffer>& buffer, size_t start);
// Consumes a comment at the buffer's position: "//" to the end of its line, or a nested block
// comment. False when no comment starts there.
bool skip_comment_here(const std::shared_ptr<LexerBuffer>& buffer);
inline bool skip_comment(const std::shared_ptr<LexerBuffer>& buffer) {
    const LexerBuffer& b = *buffer;
    if (b.pos + 1 >= b.text.size() || b.text[b.pos] != '/') return false;
    return skip_comment_here(buffer);
}
void advance_multiline(const std::shared_ptr<LexerBuffer>& buffer);
// The layout and the comments at the buffer's position, all of them, with the positions kept.
inline void skip_layout_and_comments(const std::shared_ptr<LexerBuffer>& buffer) {
    do {
        skip_layout(buffer);
    } while (skip_comment(buffer));
}

// Prints the positioned report and aborts the parse with a ParseFailure.
[[noreturn]] void report_error(const std::string& kind, const std::string& message);
[[noreturn]] inline void lex_error(const std::string& message) { report_error("LEXER", message); }
[[noreturn]] inline void parse_error(const std::string& message) { report_error("PARSE", message); }
// Prints the report without raising (used where a parse recovers).
void print_error_report(const std::string& kind, const std::string& message);

// The integer value of text; parse_error("Not An Integer") otherwise.
int64_t checked_int(std::string_view text);
// text without its first and last character.
std::string strip_ends(std::string_view text);

// Reads file_name (text mode), runs parser on its buffer under the timing label, and pops the
// context; a failure is reported with the file name and passed on.
template <typename Parser>
auto parse_file(const std::string& file_name, const std::string& timing_label, Parser&& parser)
    -> decltype(parser(std::declval<const std::shared_ptr<LexerBuffer>&>()));

namespace detail {
std::string load_source_text(const std::string& file_name);
void parse_file_succeeded(const std::string& file_name);
void parse_file_failed(const std::string& file_name, const std::string& error_text);
}  // namespace detail

template <typename Parser>
auto parse_file(const std::string& file_name, const std::string& timing_label, Parser&& parser)
    -> decltype(parser(std::declval<const std::shared_ptr<LexerBuffer>&>())) {
    auto buffer = start_from_text(file_name, detail::load_source_text(file_name));
    try {
        auto result = stats::time(timing_label, [&] { return parser(buffer); });
        detail::parse_file_succeeded(file_name);
        return result;
    } catch (const Failure& failure) {
        detail::parse_file_failed(file_name, failure.what());
        throw;
    }
}

}  // namespace mirel
