/*
 * Checks the lexer by comparing token dumps, keyword lookups, positions and error reports with
 * expected text, mostly from tables of cases. Lexing works on a program-wide parse context that
 * start_from_text sets up and that keeps the position of the last token. A failing input leaves
 * that context in place, so the fixture resets the program state around each test, and loops that
 * go on after a failure reset or pop it themselves.
 */
#include "language/lexer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/failure.h"
#include "base/parse_context.h"
#include "support/temp_dir.h"

namespace mirel::dialogue {
namespace {

class LexerTest : public ::testing::Test {
  protected:
    // Resetting on both sides keeps a test independent of what ran before it and clears what its
    // own lexing left behind.
    void SetUp() override { mirel::testing::reset_program_state(); }
    void TearDown() override { mirel::testing::reset_program_state(); }

    // "KIND" or "KIND:value" per token up to and including EOF, separated by blanks.
    static std::string dump(const std::string& text, LexerDialect dialect = {}) {
        // No pop_context follows here, on success or failure; the callers rely on
        // reset_program_state for that.
        auto buffer = start_from_text("t.d", text);
        Lexer lexer(buffer, dialect);
        std::string out;
        for (;;) {
            Token t = lexer.next();
            if (!out.empty()) out += ' ';
            out += token_name(t.kind);
            // Only these kinds show their text, so "~~" dumps as "STRING:" with nothing after the
            // colon, while a plain keyword such as BEGIN shows its name alone.
            if (t.kind == TokenKind::String || t.kind == TokenKind::Sound ||
                t.kind == TokenKind::Keyword)
                out += ":" + t.text;
            if (t.kind == TokenKind::StringRef || t.kind == TokenKind::TransRef ||
                t.kind == TokenKind::ForcedStringRef)
                out += ":" + std::to_string(t.number);
            // Tested after the name is appended, so every complete dump ends in EOF and empty
            // input gives just "EOF".
            if (t.kind == TokenKind::Eof) return out;
        }
    }
};

// Reads with the default dialect. Keywords match whole words in exact case: "begin" and "BEGIN_X"
// are strings. A sign before plain digits is a token of its own, so "-1" is MINUS and STRING:1,
// whereas "#-1" is a single reference.
TEST_F(LexerTest, Tokens) {
    struct Case {
        const char* in;
        const char* tokens;
    };
    const Case cases[] = {
        {"begin Begin BEGIN", "STRING:begin STRING:Begin BEGIN EOF"},
        {"CHAIN CHAIN3 EXTEND I_C_T R_B_B_RE",
         "CHAIN3 CHAIN3 EXTEND_BOTTOM INTERJECT_COPY_TRANS "
         "REPLACE_BCS_BLOCK_REGEXP EOF"},
        {"123 foo.d A_B-C.TXT x#1 BEGIN_X",
         "STRING:123 STRING:foo.d STRING:A_B-C.TXT STRING:x#1 "
         "STRING:BEGIN_X EOF"},
        {"~a \"q\"\nb~ \"x~y\" ~~", "STRING:a \"q\"\nb STRING:x~y STRING: EOF"},
        {"~a~[snd]~b~ [c\nd]", "STRING:a SOUND:snd STRING:b SOUND:c\nd EOF"},
        {"#-1 #42 !-7 !0 @0 @12 #2147483647 #-2147483648",
         "STRING_REF:-1 STRING_REF:42 FORCED_STRING_REF:-7 FORCED_STRING_REF:0 TRANS_REF:0 "
         "TRANS_REF:12 STRING_REF:2147483647 STRING_REF:-2147483648 EOF"},
        {"#12ab", "STRING_REF:12 STRING:ab EOF"},
        {"-1", "MINUS STRING:1 EOF"},
        {"== = = >= > <= < ===",
         "EQUALSEQUALS EQUALS EQUALS GTE GT LTE LT EQUALSEQUALS EQUALS EOF"},
        {"()?:+-*/", "LPAREN RPAREN QUESTION COLON PLUS MINUS TIMES DIVIDE EOF"},
        {"a/b */", "STRING:a DIVIDE STRING:b TIMES DIVIDE EOF"},
        {"x /* a /* b */ c */ y", "STRING:x STRING:y EOF"},
        {"/* // ~ */ z /**/", "STRING:z EOF"},
        {"a//c\nb", "STRING:a STRING:b EOF"},
        {"x // no line end", "STRING:x EOF"},
        {" \t\r\f\n", "EOF"},
        {"", "EOF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(dump(c.in), c.tokens);
    }
}

// TP2 sources have operators, "%name%" words, five-tilde strings, words that begin with "_" and
// keywords of their own; the other languages keep reading them as before.
TEST_F(LexerTest, Tp2Lexemes) {
    constexpr std::string_view kOwnWords[] = {"OUTER_SET", "BAND"};
    const WordTable own_words{kOwnWords};
    // The dialect holds a pointer to own_words, so the table must outlive every Lexer that uses
    // it.
    const LexerDialect tp2{true, &own_words};
    struct Case {
        const char* in;
        const char* tp2;
        const char* shared;  // nullptr: an invalid character outside TP2
    };
    // A "%name%" word ends at its second percent sign, so "%x%%y%" is two words. Five tildes open
    // a string that may contain "~b~"; the shared dialect reads the same five as two empty strings
    // and the start of a third. A "!" with no number after it is BANG.
    const Case cases[] = {
        {"a!=b", "STRING:a NOT_EQUALS STRING:b EOF", nullptr},
        {"`BIT0 _x _", "BACKQUOTE STRING:BIT0 STRING:_x STRING:_ EOF", nullptr},
        {"!is_ee !5 !-2", "BANG STRING:is_ee FORCED_STRING_REF:5 FORCED_STRING_REF:-2 EOF",
         nullptr},
        {"%x%%y% x%y%", "STRING:%x% STRING:%y% STRING:x STRING:%y% EOF", nullptr},
        {"~~~~~a ~b~ \"c\"\nd~~~~~ ~~", "STRING:a ~b~ \"c\"\nd STRING: EOF",
         "STRING: STRING: STRING:a  STRING:b STRING: \"c\"\nd STRING: STRING: STRING: EOF"},
        {"&& & || | ^ << >> ** ; , => $", "AMPAMP AMP BARBAR BAR CARET SHL SHR POWER SEMI COMMA ARROW DOLLAR EOF",
         nullptr},
        {"+= -= *= /= &= |= ++ --",
         "PLUS_EQ MINUS_EQ TIMES_EQ DIV_EQ AND_EQ OR_EQ INCR DECR EOF", nullptr},
        {"<= >= < > - 5 -5", "LTE GTE LT GT MINUS STRING:5 MINUS STRING:5 EOF",
         "LTE GTE LT GT MINUS STRING:5 MINUS STRING:5 EOF"},
        {"OUTER_SET BAND band", "KEYWORD:OUTER_SET KEYWORD:BAND STRING:band EOF",
         "STRING:OUTER_SET STRING:BAND STRING:band EOF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(dump(c.in, tp2), c.tp2);
        if (c.shared) {
            EXPECT_EQ(dump(c.in), c.shared);
        } else {
            // Drops the context left by the TP2 dump above before the same text is read again with
            // the default dialect.
            mirel::testing::reset_program_state();
            EXPECT_THROW(dump(c.in), ParseFailure);
        }
        mirel::testing::reset_program_state();
    }
    // A "%" that opens no "%name%", and five tildes that are never closed, stay errors.
    for (const char* in : {"100%", "% x%", "~~~~~a~~~~"}) {
        SCOPED_TRACE(in);
        // In the last input the four closing tildes are one short of five, and its nine tildes
        // could not pair up as ordinary strings either.
        EXPECT_THROW(dump(in, tp2), ParseFailure);
        mirel::testing::reset_program_state();
    }
}

// Every keyword spelling, typed out here, is its token; the same word in other letter cases is a
// STRING.
TEST_F(LexerTest, KeywordSpellings) {
    // These are the words whose token name equals their spelling. The literals are joined as they
    // stand, so the blank at the end of a line matters: without it AND and APPEND would become one
    // unknown word.
    const std::string own_names =
        "ACTION_IF ADD_KIT ADD_MUSIC ADD_STATE_TRIGGER ADD_TRANS_TRIGGER ALLOW_MISSING ALWAYS AND "
        "APPEND APPENDI APPEND_COL APPLY_BCS_PATCH ASK_EVERY_COMPONENT AT_EXIT AT_INTERACTIVE_EXIT "
        "AT_INTERACTIVE_UNINSTALL AT_UNINSTALL AUTHOR AUTO_TRA BACKUP BEGIN CHAIN2 CHAIN3 COMPILE "
        "COPY COPY_EXISTING COPY_EXISTING_REGEXP COPY_RANDOM COPY_TRANS DELETE_BYTES DEPRECATED DO "
        "ELSE END EXIT EXTEND_BOTTOM EXTEND_BOTTOM_REGEXP EXTEND_TOP EXTEND_TOP_REGEXP EXTERN FAIL "
        "FILE_CONTAINS FILE_EXISTS FILE_EXISTS_IN_GAME FILE_MD5 FILE_SIZE FLAGS FORBID_FILE GLOB "
        "GOTO IF IF_EVAL IF_SIZE_IS INSERT_BYTES INTERJECT INTERJECT_COPY_TRANS JOURNAL LANGUAGE "
        "MENU_STYLE MKDIR NOT OR PRINT RANDOM_SEED READ_BYTE READ_LONG READ_SHORT REPLACE "
        "REPLACE_ACTION_TEXT REPLACE_ACTION_TEXT_PROCESS REPLACE_BCS_BLOCK "
        "REPLACE_BCS_BLOCK_REGEXP "
        "REPLACE_SAY REPLACE_STATE_TRIGGER REPLACE_TEXTUALLY REPLACE_TRIGGER_TEXT REPLY "
        "REQUIRE_COMPONENT REQUIRE_FILE SAY SET SET_2DA_ENTRY SET_WEIGHT SOLVED_JOURNAL STRING_SET "
        "THEN UNINSTALL UNLESS UNSOLVED_JOURNAL USING WEIGHT WHILE WRITE_ASCII WRITE_BYTE "
        "WRITE_LONG WRITE_SHORT";
    std::istringstream words(own_names);
    std::string word;
    int seen = 0;
    while (words >> word) {
        SCOPED_TRACE(word);
        ++seen;
        auto kind = keyword_token(word);
        // Fatal, because the next check dereferences kind.
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(token_name(*kind), word);
        std::string lower = word;
        // The cast matters because std::tolower is undefined for negative values other than EOF.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_FALSE(keyword_token(lower).has_value());
    }
    // Catches a word that was dropped from the list; the number has to change along with the list.
    EXPECT_EQ(seen, 96);

    // Second spellings of tokens that also have a long one. Both give the same kind, so A_S_T is
    // named ADD_STATE_TRIGGER in a dump.
    const std::pair<const char*, const char*> alternatives[] = {
        {"CHAIN", "CHAIN3"},
        {"EXTEND", "EXTEND_BOTTOM"},
        {"A_S_T", "ADD_STATE_TRIGGER"},
        {"A_T_T", "ADD_TRANS_TRIGGER"},
        {"R_S_T", "REPLACE_STATE_TRIGGER"},
        {"R_T_T", "REPLACE_TRIGGER_TEXT"},
        {"R_A_T", "REPLACE_ACTION_TEXT"},
        {"I_C_T", "INTERJECT_COPY_TRANS"},
        {"I_S_I", "IF_SIZE_IS"},
        {"R_B_B", "REPLACE_BCS_BLOCK"},
        {"R_B_B_RE", "REPLACE_BCS_BLOCK_REGEXP"},
        {"A_B_P", "APPLY_BCS_PATCH"}};
    for (auto [spelling, token] : alternatives) {
        SCOPED_TRACE(spelling);
        auto kind = keyword_token(spelling);
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(token_name(*kind), token);
    }
    // Near misses. EOF and STRING are names of token kinds, not words of the language.
    for (const char* not_keyword : {"Chain", "COPY_", "CHAIN4", "A_S_T_", "EOF", "STRING"}) {
        SCOPED_TRACE(not_keyword);
        EXPECT_FALSE(keyword_token(not_keyword).has_value());
    }
}

// The line and column span of a token, as a report prints it.
std::string span() {
    // The column is the one just after the token and the printed end is inclusive: BEGIN at the
    // start of a text leaves column 5 and length 5, which gives "1:0-4".
    const ParseContext& c = current_context();
    return std::to_string(c.line) + ":" + std::to_string(c.column - c.last_length) + "-" +
           std::to_string(c.column - 1);
}

TEST_F(LexerTest, PositionsOfTheLastToken) {
    struct Case {
        const char* in;
        const char* span;
    };
    // Columns count from 0 on the first line and from 1 after a newline. A tab moves to the next
    // multiple of 8, so X is at 8 after "abc\t" and at 16 after eight digits and a tab. A carriage
    // return is one ordinary column. For a string over two lines only the part on its last line is
    // spanned: "bc~" is 2:1-3.
    const Case cases[] = {
        {"BEGIN", "1:0-4"},         {"\nBEGIN", "2:1-5"},       {"a BEGIN", "1:2-6"},
        {"\tX", "1:8-8"},           {"\n\tX", "2:8-8"},         {"abc\tX", "1:8-8"},
        {"12345678\tX", "1:16-16"}, {"x\ry", "1:2-2"},          {"~a\nbc~", "2:1-3"},
        {"/* x\ny */ Z", "2:6-6"},  {"// c\n// d\nZ", "3:1-1"}, {"@1 ~s~ [snd]", "1:7-11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        auto buffer = start_from_text("t.d", c.in);
        Lexer lexer(buffer);
        // Not updated for EOF, so it ends up with the span of the last real token.
        std::string last;
        while (lexer.next().kind != TokenKind::Eof) last = span();
        EXPECT_EQ(last, c.span);
        pop_context();
    }
    // End of input is an empty lexeme after the last column.
    auto buffer = start_from_text("t.d", "ab ");
    Lexer lexer(buffer);
    lexer.next();
    EXPECT_EQ(lexer.next().kind, TokenKind::Eof);
    // The trailing blank moves the column to 3 and the length is 0, so the end, 3 - 1 = 2, comes
    // before the start.
    EXPECT_EQ(span(), "1:3-2");
    EXPECT_EQ(buffer->lexeme(), "");
}

TEST_F(LexerTest, ErrorsAreReportedWhereTheyOccur) {
    struct Case {
        const char* in;
        const char* report;
    };
    const Case cases[] = {
        {"a $", "[t.d] LEXER ERROR at line 1 column 2-2\nNear Text: $\n\tinvalid character [$]"},
        {"x\n  ~abc",
         "[t.d] LEXER ERROR at line 2 column 3-3\nNear Text: ~\n\tinvalid character [~]"},
        {"\"abc",
         "[t.d] LEXER ERROR at line 1 column 0-0\nNear Text: \"\n\tinvalid character [\"]"},
        {"~a~ [snd",
         "[t.d] LEXER ERROR at line 1 column 4-4\nNear Text: [\n\tinvalid character [[]"},
        {"@-1", "[t.d] LEXER ERROR at line 1 column 0-0\nNear Text: @\n\tinvalid character [@]"},
        {"#x", "[t.d] LEXER ERROR at line 1 column 0-0\nNear Text: #\n\tinvalid character [#]"},
        {"! 1", "[t.d] LEXER ERROR at line 1 column 0-0\nNear Text: !\n\tinvalid character [!]"},
        {"_a", "[t.d] LEXER ERROR at line 1 column 0-0\nNear Text: _\n\tinvalid character [_]"},
        {"a\n\xe9",
         "[t.d] LEXER ERROR at line 2 column 1-1\nNear Text: \xe9\n\tinvalid character [\xe9]"},
        {"x\n  /* a /* b */ c",
         "[t.d] LEXER ERROR at line 2 column 3-4\nNear Text: /*\n\tunterminated comment"},
        {"/*/", "[t.d] LEXER ERROR at line 1 column 0-1\nNear Text: /*\n\tunterminated comment"},
        {"#2147483648",
         "[t.d] LEXER ERROR at line 1 column 0-10\nNear Text: #2147483648\n\t"
         "number out of range [#2147483648]"},
        {"@1 @99999999999999999999999",
         "[t.d] LEXER ERROR at line 1 column 3-26\nNear Text: @99999999999999999999999\n\t"
         "number out of range [@99999999999999999999999]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        auto buffer = start_from_text("t.d", c.in);
        Lexer lexer(buffer);
        ::testing::internal::CaptureStdout();
        // Keeps the outcome until the captured output has been fetched, which must happen in
        // either case because gtest allows only one stdout capture at a time.
        bool failed = false;
        try {
            while (lexer.next().kind != TokenKind::Eof) {
            }
        } catch (const ParseFailure&) {
            failed = true;
        }
        // The report is printed with a newline before and after it.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n" + std::string(c.report) + "\n");
        EXPECT_TRUE(failed);
        // Reached after a failure as well, since the exception is caught above and the context is
        // still there.
        pop_context();
    }
}

}  // namespace
}  // namespace mirel::dialogue
