/*
 * Checks the positions kept while lexing, the error reports built from them, and the integer
 * reader used on lexemes. The tests play the lexer by hand: they mark a lexeme in the buffer,
 * advance the current context past it and account for blanks, tabs and line ends themselves.
 * Contexts form a shared stack, where starting a text pushes one and pop_context() returns to the
 * one below. A report takes its columns from the current column and the length of the last lexeme,
 * so the calls must follow the order of the text.
 */
#include "base/parse_context.h"

#include <gtest/gtest.h>

#include "base/numbers.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Lexes [start, end) of the current buffer as the next lexeme.
void lex(const std::shared_ptr<LexerBuffer>& buffer, size_t start, size_t end) {
    // The lexeme has to be set first, because advancing moves the column by its length.
    buffer->set_lexeme(start, end);
    advance(buffer);
}

// Reporting prints and then throws, even where the text says WARNING, so the output is collected
// after the exception is caught.
std::string report_of(const std::string& kind, const std::string& message) {
    CaptureStdout();
    EXPECT_THROW(report_error(kind, message), ParseFailure);
    return GetCapturedStdout();
}

// Columns count from 0 on the first line and from 1 on later ones, so the same word BEGIN is
// reported at 0-4 and then at 1-5.
TEST(ParseContext, ColumnsOfLexemesAtLineStarts) {
    testing::TempDir dir;
    auto buffer = start_from_text("MYMOD.D", "BEGIN\nBEGIN  foo");
    lex(buffer, 0, 5);
    EXPECT_EQ(report_of("PARSE", "syntax error"),
              "\n[MYMOD.D] PARSE ERROR at line 1 column 0-4\nNear Text: BEGIN\n\tsyntax error\n");
    newline();
    lex(buffer, 6, 11);
    EXPECT_EQ(report_of("LEXER", "x"),
              "\n[MYMOD.D] LEXER ERROR at line 2 column 1-5\nNear Text: BEGIN\n\tx\n");
    current_context().column += 2;  // two blanks
    lex(buffer, 13, 16);
    EXPECT_EQ(report_of("", "y"),
              "\n[MYMOD.D]  ERROR at line 2 column 8-10\nNear Text: foo\n\ty\n");
    pop_context();
}

TEST(ParseContext, TabsAndMultilineLexemes) {
    testing::TempDir dir;
    start_from_text("t", "");
    // A tab moves to the next multiple of 8, a full 8 when already on one, and leaves the last
    // lexeme's length alone.
    for (auto [from, to] : {std::pair{0, 8}, {3, 8}, {7, 8}, {8, 16}, {15, 16}}) {
        current_context().column = from;
        current_context().last_length = 2;
        tab();
        EXPECT_EQ(current_context().column, to) << from;
        EXPECT_EQ(current_context().last_length, 2);
    }

    auto buffer = start_from_text("m", "~ab\ncd~ xyz");
    ParseContext& c = current_context();
    // Arbitrary old values, to show that a line break in the lexeme replaces them: the three
    // characters after the break, cd~, give column 1 + 3 = 4 and length 3.
    c.column = 5;
    c.last_length = 2;
    buffer->set_lexeme(0, 7);
    advance_multiline(buffer);
    EXPECT_EQ(c.line, 2);
    EXPECT_EQ(c.column, 4);
    EXPECT_EQ(c.last_length, 3);
    // Without a line break last_length keeps growing from its old value.
    buffer->set_lexeme(8, 11);
    // Adds the three characters of xyz to both values: column 4 + 3 = 7, length 3 + 3 = 6. The
    // blank between the lexemes is not counted, as the test does not step over it.
    advance_multiline(buffer);
    EXPECT_EQ(c.column, 7);
    EXPECT_EQ(c.last_length, 6);
}

TEST(ParseContext, NestedContextContinuesAtTheLexemeAndWarns) {
    testing::TempDir dir;
    auto outer = start_from_text("MYMOD.D", "IF ~Foo(\"x\")~");
    current_context().line = 4;
    lex(outer, 0, 2);
    current_context().column += 1;
    lex(outer, 3, 13);  // the string, columns 3-12 of line 4

    // The nested text starts at the first column of the outer lexeme, which is the column after it
    // less its length: 13 - 10 = 3. Its errors are printed as warnings.
    auto inner = start_nested("MYMOD.D", "Foo(\"x\")");
    EXPECT_EQ(current_context().line, 4);
    EXPECT_EQ(current_context().column, 3);
    lex(inner, 0, 3);
    EXPECT_EQ(
        report_of("PARSE", "unknown trigger"),
        "\n[MYMOD.D] PARSE WARNING at line 4 column 3-5\nNear Text: Foo\n\tunknown trigger\n");
    pop_context();
    // Lexing the nested text has not moved the outer context, which goes on right after the
    // string.
    EXPECT_FALSE(current_context().is_warning);
    EXPECT_EQ(current_context().column, 13);
}

// Popping an empty stack only prints an error, while asking it for the current context also
// throws.
TEST(ParseContext, EmptyStack) {
    testing::TempDir dir;
    CaptureStdout();
    pop_context();
    EXPECT_THROW(current_context(), Failure);
    EXPECT_EQ(GetCapturedStdout(),
              "ERROR: no current parsing context to pop!\nERROR: no current parsing context\n");
}

TEST(ParseFile, SuccessAndFailures) {
    testing::TempDir dir;
    // The file is read as text, so the CR is gone before the parser runs; otherwise it would be
    // taken for a letter and turn up in the result.
    dir.write("good.d", "A\r\nB");
    dir.write("bad.d", "A\nB C");
    // A tiny parser that returns the letters it meets. C raises a parse error and F a plain
    // Failure, both after the letter is lexed, so that reports point at it.
    auto words = [](const std::shared_ptr<LexerBuffer>& buffer) {
        std::string seen;
        for (size_t i = 0; i < buffer->text.size(); ++i) {
            char ch = buffer->text[i];
            if (ch == '\n') {
                newline();
            } else if (ch == ' ') {
                current_context().column += 1;
            } else {
                lex(buffer, i, i + 1);
                if (ch == 'C') parse_error("syntax error");
                if (ch == 'F') throw Failure("not found");
                seen += ch;
            }
        }
        return seen;
    };

    CaptureStdout();
    // The file is found whatever the case of its name, and messages show the name as the caller
    // wrote it.
    EXPECT_EQ(parse_file("GOOD.D", "parsing .d files", words), "AB");
    EXPECT_EQ(GetCapturedStdout(), "[GOOD.D] parsed\n");
    EXPECT_TRUE(parse_context_state().stack.empty());

    // A parse error is reported at its position, then once more by the file's own report.
    CaptureStdout();
    EXPECT_THROW(parse_file("bad.d", "parsing .d files", words), ParseFailure);
    EXPECT_EQ(GetCapturedStdout(),
              "\n[bad.d] PARSE ERROR at line 2 column 3-3\nNear Text: C\n\tsyntax error\n"
              "\n[bad.d]  ERROR at line 2 column 3-3\nNear Text: C\n\tsyntax error\n"
              "ERROR: parsing [bad.d]: syntax error\n");
    // parse_file removes its context on failure too, so a caller that catches the error does not
    // go on in the failed file's context.
    EXPECT_TRUE(parse_context_state().stack.empty());

    // Any other failure gets the report without a kind.
    dir.write("other.d", "AF");
    CaptureStdout();
    EXPECT_THROW(parse_file("other.d", "parsing .d files", words), Failure);
    EXPECT_EQ(GetCapturedStdout(),
              "\n[other.d]  ERROR at line 1 column 1-1\nNear Text: F\n\tnot found\n"
              "ERROR: parsing [other.d]: not found\n");

    // A file that cannot be loaded has no position to report, so only the loader's message
    // appears.
    CaptureStdout();
    EXPECT_THROW(parse_file("none.d", "parsing .d files", words), Failure);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: error loading [none.d]\n");
    EXPECT_TRUE(parse_context_state().stack.empty());
}

TEST(Integers, ParseIntegerTable) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    // Prefixed numbers may use all 64 bits and wrap, so sixteen F digits give -1, while decimal
    // ones must fit the signed range. An underscore may follow a digit but not come first, and
    // blanks or trailing characters refuse the whole text.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {"+5", 5},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", -16},
        {"0o17", 15},
        {"0b101", 5},
        {"1_000", 1000},
        {"0xFFFFFFFF", 4294967295},
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"12a", std::nullopt},
        {"0b2", std::nullopt},
        {"0o8", std::nullopt},
        {" 1", std::nullopt},
        {"_1", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_integer(c.text), c.value);
    }
}

TEST(Integers, CheckedIntReportsNotAnInteger) {
    testing::TempDir dir;
    auto buffer = start_from_text("x.d", "0x10 ten");
    lex(buffer, 0, 4);
    EXPECT_EQ(checked_int(buffer->lexeme()), 16);
    current_context().column += 1;
    lex(buffer, 5, 8);
    CaptureStdout();
    // The error is placed at the current lexeme, so the text must be lexed before it is converted:
    // column 4 plus one blank gives 5-7 for ten.
    EXPECT_THROW(checked_int(buffer->lexeme()), ParseFailure);
    EXPECT_EQ(GetCapturedStdout(),
              "\n[x.d] PARSE ERROR at line 1 column 5-7\nNear Text: ten\n\tNot An Integer\n");
}

}  // namespace
}  // namespace mirel
