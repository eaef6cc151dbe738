/*
 * Tracks where each source being lexed stands and reports errors at that place. Starting a source
 * pushes a context; the lexer then marks a lexeme in its buffer and advances the context on top of
 * the stack, whose position and lexeme the error report reads. Finishing a file, whether it parsed
 * or failed, pops its context, so the reports must come before the pop.
 */
#include "base/parse_context.h"

#include "base/files.h"
#include "base/numbers.h"
#include "base/output.h"

namespace mirel {

namespace detail {
ParseContextState parse_context_state;

// Called on an empty stack; by throwing, it keeps current_context() from returning a reference to
// nothing.
void no_current_context() {
    log_and_print("ERROR: no current parsing context\n");
    throw Failure("no current parsing context");
}
}  // namespace detail

namespace {
ParseContextState& state = detail::parse_context_state;
}

void push_context(const std::string& file_name, std::shared_ptr<LexerBuffer> buffer) {
    ParseContext context;
    context.file_name = file_name;
    context.buffer = std::move(buffer);
    state.stack.push_back(std::move(context));
}

std::shared_ptr<LexerBuffer> start_from_text(const std::string& file_name, std::string text) {
    auto buffer = std::make_shared<LexerBuffer>();
    buffer->text = std::move(text);
    push_context(file_name, buffer);
    return buffer;
}

std::shared_ptr<LexerBuffer> start_nested(const std::string& file_name, std::string text) {
    ParseContext& outer = current_context();
    auto buffer = std::make_shared<LexerBuffer>();
    buffer->text = std::move(text);
    ParseContext context;
    context.line = outer.line;
    // Steps back to where the outer lexeme began: with column 12 after a lexeme of length 5, the
    // nested text starts at column 7.
    context.column = outer.column - outer.last_length;
    context.last_length = 0;
    context.file_name = file_name;
    context.buffer = buffer;
    context.is_warning = true;
    // This may reallocate the stack and leave `outer` dangling, so its values are copied
    // beforehand.
    state.stack.push_back(std::move(context));
    return buffer;
}

// An empty stack is only logged here, not thrown as in current_context().
void pop_context() {
    if (state.stack.empty()) {
        log_and_print("ERROR: no current parsing context to pop!\n");
        return;
    }
    state.stack.pop_back();
}

void skip_block_comment(const std::shared_ptr<LexerBuffer>& buffer, size_t start) {
    const std::string& text = buffer->text;
    int depth = 0;
    size_t i = start;
    while (i + 1 < text.size()) {
        if (text[i] == '/' && text[i + 1] == '*') {
            ++depth;
            i += 2;
        } else if (text[i] == '*' && text[i + 1] == '/') {
            i += 2;
            if (--depth == 0) {
                buffer->set_lexeme(start, i);
                advance_multiline(buffer);
                return;
            }
        } else {
            ++i;
        }
    }
    // The rest of the text becomes the lexeme, so the error is reported at the end of the source.
    buffer->set_lexeme(start, text.size());
    advance_multiline(buffer);
    lex_error("unterminated comment");
}

bool skip_comment_here(const std::shared_ptr<LexerBuffer>& buffer) {
    const std::string& text = buffer->text;
    size_t pos = buffer->pos;
    if (pos + 1 >= text.size() || text[pos] != '/') return false;
    if (text[pos + 1] == '/') {
        // The line break is left unread, for the layout skipping to count as a new line.
        size_t end = text.find('\n', pos);
        buffer->set_lexeme(pos, end == std::string::npos ? text.size() : end);
        advance(buffer);
        return true;
    }
    if (text[pos + 1] != '*') return false;
    skip_block_comment(buffer, pos);
    return true;
}

void advance_multiline(const std::shared_ptr<LexerBuffer>& buffer) {
    ParseContext& c = current_context();
    if (c.buffer != buffer) c.buffer = buffer;
    for (char ch : buffer->lexeme()) {
        if (ch == '\n') {
            count_newline(c);
        } else {
            c.column += 1;
            c.last_length += 1;
        }
    }
}

void print_error_report(const std::string& kind, const std::string& message) {
    ParseContext& c = current_context();
    std::string lexeme = c.buffer ? std::string(c.buffer->lexeme()) : std::string();
    const char* level = c.is_warning ? "WARNING" : "ERROR";
    // The column lies just past the lexeme, so column 7 with last_length 3 prints as 4-6.
    log_and_print("\n[%s] %s %s at line %d column %d-%d\nNear Text: %s\n\t%s\n", c.file_name.c_str(),
                  kind.c_str(), level, c.line, c.column - c.last_length, c.column - 1,
                  lexeme.c_str(), message.c_str());
}

void report_error(const std::string& kind, const std::string& message) {
    print_error_report(kind, message);
    throw ParseFailure(message);
}

int64_t checked_int(std::string_view text) {
    auto value = parse_integer(text);
    if (!value) parse_error("Not An Integer");
    return *value;
}

std::string strip_ends(std::string_view text) {
    // Too short to have two ends; the subtraction below would wrap around for an empty text.
    if (text.size() < 2) return std::string();
    return std::string(text.substr(1, text.size() - 2));
}

namespace detail {

std::string load_source_text(const std::string& file_name) { return load_text_file(file_name); }

void parse_file_succeeded(const std::string& file_name) {
    pop_context();
    log_or_print("[%s] parsed\n", file_name.c_str());
}

void parse_file_failed(const std::string& file_name, const std::string& error_text) {
    // Every failure, a parse error included, is reported once more at the position the parse
    // had reached, with the failure's own text.
    try {
        // Called for its printed report alone: the exception it throws is swallowed, and
        // parse_file rethrows the original failure afterwards.
        report_error("", error_text);
    } catch (const Failure&) {
    }
    pop_context();
    log_and_print("ERROR: parsing [%s]: %s\n", file_name.c_str(), error_text.c_str());
}

}  // namespace detail
}  // namespace mirel
