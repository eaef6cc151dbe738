// The tokens of the source languages that share one lexer: D, TRA, TP2 and the installation log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mirel::dialogue {

// clang-format off
// Keyword tokens named after their own spelling: X(token, spelling).
#define MIREL_KEYWORD_TOKENS(X)                                                              \
    X(ActionIf, "ACTION_IF") X(AddKit, "ADD_KIT") X(AddMusic, "ADD_MUSIC")                   \
    X(AddStateTrigger, "ADD_STATE_TRIGGER") X(AddTransTrigger, "ADD_TRANS_TRIGGER")          \
    X(AllowMissing, "ALLOW_MISSING") X(Always, "ALWAYS") X(And, "AND") X(Append, "APPEND")   \
    X(Appendi, "APPENDI") X(AppendCol, "APPEND_COL") X(ApplyBcsPatch, "APPLY_BCS_PATCH")     \
    X(AskEveryComponent, "ASK_EVERY_COMPONENT") X(AtExit, "AT_EXIT")                         \
    X(AtInteractiveExit, "AT_INTERACTIVE_EXIT")                                              \
    X(AtInteractiveUninstall, "AT_INTERACTIVE_UNINSTALL") X(AtUninstall, "AT_UNINSTALL")     \
    X(Author, "AUTHOR") X(AutoTra, "AUTO_TRA") X(Backup, "BACKUP") X(Begin, "BEGIN")         \
    X(Chain2, "CHAIN2") X(Chain3, "CHAIN3") X(Compile, "COMPILE") X(Copy, "COPY")            \
    X(CopyExisting, "COPY_EXISTING") X(CopyExistingRegexp, "COPY_EXISTING_REGEXP")           \
    X(CopyRandom, "COPY_RANDOM") X(CopyTrans, "COPY_TRANS") X(DeleteBytes, "DELETE_BYTES")   \
    X(Deprecated, "DEPRECATED") X(Do, "DO") X(Else, "ELSE") X(End, "END") X(Exit, "EXIT")    \
    X(ExtendBottom, "EXTEND_BOTTOM") X(ExtendBottomRegexp, "EXTEND_BOTTOM_REGEXP")           \
    X(ExtendTop, "EXTEND_TOP") X(ExtendTopRegexp, "EXTEND_TOP_REGEXP") X(Extern, "EXTERN")   \
    X(Fail, "FAIL") X(FileContains, "FILE_CONTAINS") X(FileExists, "FILE_EXISTS")            \
    X(FileExistsInGame, "FILE_EXISTS_IN_GAME") X(FileMd5, "FILE_MD5") X(FileSize, "FILE_SIZE") \
    X(Flags, "FLAGS") X(ForbidFile, "FORBID_FILE") X(Glob, "GLOB") X(Goto, "GOTO") X(If, "IF") \
    X(IfEval, "IF_EVAL") X(IfSizeIs, "IF_SIZE_IS") X(InsertBytes, "INSERT_BYTES")            \
    X(Interject, "INTERJECT") X(InterjectCopyTrans, "INTERJECT_COPY_TRANS")                  \
    X(Journal, "JOURNAL") X(Language, "LANGUAGE") X(MenuStyle, "MENU_STYLE") X(Mkdir, "MKDIR") \
    X(Not, "NOT") X(Or, "OR") X(Print, "PRINT") X(RandomSeed, "RANDOM_SEED")                 \
    X(ReadByte, "READ_BYTE") X(ReadLong, "READ_LONG") X(ReadShort, "READ_SHORT")             \
    X(Replace, "REPLACE") X(ReplaceActionText, "REPLACE_ACTION_TEXT")                        \
    X(ReplaceActionTextProcess, "REPLACE_ACTION_TEXT_PROCESS")                               \
    X(ReplaceBcsBlock, "REPLACE_BCS_BLOCK") X(ReplaceBcsBlockRegexp, "REPLACE_BCS_BLOCK_REGEXP") \
    X(ReplaceSay, "REPLACE_SAY") X(ReplaceStateTrigger, "REPLACE_STATE_TRIGGER")             \
    X(ReplaceTextually, "REPLACE_TEXTUALLY") X(ReplaceTriggerText, "REPLACE_TRIGGER_TEXT")   \
    X(Reply, "REPLY") X(RequireComponent, "REQUIRE_COMPONENT") X(RequireFile, "REQUIRE_FILE") \
    X(Say, "SAY") X(Set, "SET") X(Set2daEntry, "SET_2DA_ENTRY") X(SetWeight, "SET_WEIGHT")   \
    X(SolvedJournal, "SOLVED_JOURNAL") X(StringSet, "STRING_SET") X(Then, "THEN")            \
    X(Uninstall, "UNINSTALL") X(Unless, "UNLESS") X(UnsolvedJournal, "UNSOLVED_JOURNAL")     \
    X(Using, "USING") X(Weight, "WEIGHT") X(While, "WHILE") X(WriteAscii, "WRITE_ASCII")     \
    X(WriteByte, "WRITE_BYTE") X(WriteLong, "WRITE_LONG") X(WriteShort, "WRITE_SHORT")

// Second spellings of keyword tokens: X(token, spelling).
#define MIREL_KEYWORD_ALTERNATIVES(X)                                                        \
    X(Chain3, "CHAIN") X(ExtendBottom, "EXTEND") X(AddStateTrigger, "A_S_T")                 \
    X(AddTransTrigger, "A_T_T") X(ReplaceStateTrigger, "R_S_T")                              \
    X(ReplaceTriggerText, "R_T_T") X(ReplaceActionText, "R_A_T")                             \
    X(InterjectCopyTrans, "I_C_T") X(IfSizeIs, "I_S_I") X(ReplaceBcsBlock, "R_B_B")          \
    X(ReplaceBcsBlockRegexp, "R_B_B_RE") X(ApplyBcsPatch, "A_B_P")

// Tokens that are not keywords: X(token, name as the grammars call it).
#define MIREL_OTHER_TOKENS(X)                                                                \
    X(String, "STRING") X(Sound, "SOUND") X(StringRef, "STRING_REF") X(TransRef, "TRANS_REF") \
    X(ForcedStringRef, "FORCED_STRING_REF") X(LParen, "LPAREN") X(RParen, "RPAREN")          \
    X(Question, "QUESTION") X(Colon, "COLON") X(Plus, "PLUS") X(Minus, "MINUS")              \
    X(Times, "TIMES") X(Divide, "DIVIDE") X(Equals, "EQUALS") X(EqualsEquals, "EQUALSEQUALS") \
    X(Gt, "GT") X(Gte, "GTE") X(Lt, "LT") X(Lte, "LTE") X(Eof, "EOF")                      \
    X(NotEquals, "NOT_EQUALS") X(Bang, "BANG") X(AmpAmp, "AMPAMP") X(BarBar, "BARBAR")      \
    X(Amp, "AMP") X(Bar, "BAR") X(Caret, "CARET") X(Shl, "SHL") X(Shr, "SHR")              \
    X(Power, "POWER") X(PlusEq, "PLUS_EQ") X(MinusEq, "MINUS_EQ") X(TimesEq, "TIMES_EQ")    \
    X(DivEq, "DIV_EQ") X(AndEq, "AND_EQ") X(OrEq, "OR_EQ") X(Incr, "INCR") X(Decr, "DECR")  \
    X(Semi, "SEMI") X(Comma, "COMMA") X(Arrow, "ARROW") X(Dollar, "DOLLAR")                 \
    X(Backquote, "BACKQUOTE") X(Keyword, "KEYWORD") X(InlineFile, "INLINE_FILE")

// clang-format on

enum class TokenKind : uint8_t {
#define MIREL_ENUM_CASE(token, name) token,
    MIREL_OTHER_TOKENS(MIREL_ENUM_CASE) MIREL_KEYWORD_TOKENS(MIREL_ENUM_CASE)
#undef MIREL_ENUM_CASE
};

// Only TP2 sources yield the tokens from NOT_EQUALS on: they are invalid characters (or other
// tokens) elsewhere. KEYWORD is a word that only one language reserves; its text is its spelling.
struct Token {
    TokenKind kind = TokenKind::Eof;
    std::string text;    // STRING, SOUND and KEYWORD: the value, delimiters dropped; INLINE_FILE:
                         // the name, a line feed, the content
    int32_t number = 0;  // STRING_REF, TRANS_REF and FORCED_STRING_REF
    bool bare = false;   // a STRING written as a bare word, without delimiters
    uint16_t word = 0;   // KEYWORD: its number in the language's own keyword table
};

// The token's name as the grammars call it ("STRING", "EQUALSEQUALS", "ACTION_IF").
std::string_view token_name(TokenKind kind);

}  // namespace mirel::dialogue
