/*
 * Translates the reserved words of TP2 sources to numbers and back. A constant list of spellings
 * feeds one word table, which is built on first use and serves both directions. A lookup first
 * tests that the word begins with a letter from A to Z and only then asks the table; a
 * compile-time check over the list keeps that shortcut valid. The yes-or-no query is the same
 * lookup compared with 0.
 */
#include "installer/language/tp2_keywords.h"

#include <string_view>

#include "language/word_table.h"

namespace mirel::installer {

namespace {

// Words that begin an action, a patch, a header item, a component flag, a copy condition or
// modifier, or a value form; the word operators; and the words that separate the parts of a
// construct. Words a form only recognises in one position (CASE_INSENSITIVE, FIRST, ...) stay
// plain words.
constexpr std::string_view kWords[] = {
    // header and component flags
    "SUPPORT", "VERSION", "README", "AUTO_EVAL_STRINGS", "NO_IF_EVAL_BUG", "MODDER", "QUICK_MENU",
    "DESIGNATED", "LABEL", "REQUIRE_PREDICATE", "SUBCOMPONENT", "GROUP", "FORBID_COMPONENT",
    "NO_LOG_RECORD", "INSTALL_BY_DEFAULT", "METADATA",
    // separators
    "WITH", "DEFAULT", "WHEN", "AS", "IN", "FROM", "INT_VAR", "STR_VAR", "RET", "RET_ARRAY",
    // word operators
    "BOR", "BXOR", "BAND", "BLSL", "BLSR", "BASR", "MODULO", "REM", "BNOT", "EVAL",
    "EVALUATE_BUFFER", "STRING_EQUAL", "STRING_EQUAL_CASE", "STR_EQ", "STRING_COMPARE",
    "STRING_COMPARE_CASE", "STR_CMP", "STRING_MATCHES_REGEXP", "STRING_COMPARE_REGEXP",
    "STRING_CONTAINS_REGEXP",
    // value forms
    "GAME_IS", "GAME_INCLUDES", "ENGINE_IS", "MOD_IS_INSTALLED", "DIRECTORY_EXISTS",
    "FILE_CONTAINS_EVALUATED", "RESOURCE_CONTAINS", "SOURCE_SIZE", "BUFFER_LENGTH", "BYTE_AT",
    "SHORT_AT", "LONG_AT", "SBYTE_AT", "SSHORT_AT", "SLONG_AT", "THIS", "INDEX_BUFFER",
    "RINDEX_BUFFER", "STRING_LENGTH", "INDEX", "RINDEX", "IS_AN_INT", "VARIABLE_IS_SET",
    "IDS_OF_SYMBOL", "RESOLVE_STR_REF", "STATE_WHICH_SAYS", "NEXT_STRREF", "RANDOM",
    "VALID_SCRIPT_ACTIONS", "VALID_SCRIPT_TRIGGERS",
    // variables, text and arrays
    "OUTER_SET", "OUTER_SPRINT", "SPRINT", "OUTER_TEXT_SPRINT", "TEXT_SPRINT", "OUTER_SNPRINT",
    "SNPRINT", "SPRINTF", "OUTER_SPRINTF", "LOCAL_SET", "LOCAL_SPRINT", "TO_LOWER", "TO_UPPER",
    "ACTION_TO_LOWER", "ACTION_TO_UPPER", "ACTION_DEFINE_ARRAY", "DEFINE_ARRAY",
    "ACTION_DEFINE_ASSOCIATIVE_ARRAY", "DEFINE_ASSOCIATIVE_ARRAY", "ACTION_CLEAR_ARRAY",
    "CLEAR_ARRAY", "ACTION_PHP_EACH", "PHP_EACH", "PATCH_PHP_EACH", "ACTION_FOR_EACH",
    "PATCH_FOR_EACH", "ACTION_BASH_FOR", "PATCH_BASH_FOR", "SORT_ARRAY_INDICES",
    "ACTION_SORT_ARRAY_INDICES",
    // control flow and messages
    "PATCH_IF", "OUTER_WHILE", "FOR", "OUTER_FOR", "ACTION_MATCH", "PATCH_MATCH", "PATCH_FAIL",
    "WARN", "PATCH_WARN", "PATCH_PRINT", "LOG", "PATCH_LOG", "ABORT", "SILENT", "VERBOSE",
    "PATCH_SILENT", "PATCH_VERBOSE",
    // functions, inclusion, buffers and the further actions and patches
    "DEFINE_ACTION_FUNCTION", "DEFINE_PATCH_FUNCTION", "DEFINE_DIMORPHIC_FUNCTION",
    "DEFINE_ACTION_MACRO", "DEFINE_PATCH_MACRO", "LAUNCH_ACTION_FUNCTION", "LAF",
    "LAUNCH_PATCH_FUNCTION", "LPF", "LAUNCH_ACTION_MACRO", "LAM", "LAUNCH_PATCH_MACRO", "LPM",
    "INCLUDE", "ACTION_INCLUDE", "PATCH_INCLUDE", "REINCLUDE", "ACTION_REINCLUDE",
    "PATCH_REINCLUDE", "WITH_SCOPE", "PATCH_WITH_SCOPE", "LOAD_TRA", "WITH_TRA", "INNER_ACTION",
    "INNER_PATCH", "INNER_PATCH_SAVE", "INNER_PATCH_FILE", "OUTER_PATCH", "OUTER_PATCH_SAVE",
    "OUTER_INNER_PATCH", "OUTER_INNER_PATCH_SAVE", "BUT_ONLY", "BUT_ONLY_IF_IT_CHANGES",
    "IF_EXISTS", "COPY_LARGE", "CREATE", "DELETE", "MOVE", "APPEND_FILE", "APPEND_FILE_EVALUATE",
    "APPEND_OUTER", "CLEAR_EVERYTHING", "CLEAR_IDS_MAP", "DISABLE_FROM_KEY", "ACTION_READLN",
    "ACTION_GET_STRREF", "ACTION_GET_STRREF_F", "ACTION_GET_STRREF_S", "GET_STRREF",
    "GET_STRREF_F", "GET_STRREF_S", "READ_ASCII", "READ_SBYTE", "READ_SSHORT", "READ_SLONG",
    "READ_STRREF", "WRITE_ASCIIE", "WRITE_ASCIIT", "WRITE_EVALUATED_ASCII", "SAY_EVALUATED",
    "REPLACE_EVALUATE", "STRING_SET_EVALUATE", "GET_OFFSET_ARRAY", "GET_OFFSET_ARRAY2",
    "COUNT_2DA_ROWS", "COUNT_2DA_COLS", "READ_2DA_ENTRY", "READ_2DA_ENTRIES_NOW",
    "READ_2DA_ENTRY_FORMER", "SET_2DA_ENTRY_LATER", "SET_2DA_ENTRIES_NOW", "INSERT_2DA_ROW",
    "PRETTY_PRINT_2DA", "COUNT_REGEXP_INSTANCES", "ADD_CRE_ITEM", "REMOVE_CRE_ITEM",
    "REMOVE_CRE_ITEMS", "REPLACE_CRE_ITEM", "ADD_STORE_ITEM", "REMOVE_STORE_ITEM",
    "ADD_KNOWN_SPELL", "ADD_MEMORIZED_SPELL", "ADD_MAP_NOTE", "ADD_PROJECTILE", "ADD_SPELL",
    "ADD_JOURNAL", "DECOMPILE_AND_PATCH", "COMPILE_BAF_TO_BCS", "COMPILE_D_TO_DLG",
    "DECOMPILE_BCS_TO_BAF", "DECOMPILE_DLG_TO_D", "COMPRESS_REPLACE_FILE",
    "DECOMPRESS_REPLACE_FILE", "DECOMPRESS_INTO_VAR", "DECOMPRESS_BIFF", "LOOKUP_IDS_SYMBOL_OF_INT",
    "OUTER_LOOKUP_IDS_SYMBOL_OF_INT",
};

// Built at the first call, once even when several threads arrive together, and kept until the
// program exits. Holding it inside the function also means that code running during the start-up
// of another source file can look up a keyword without depending on the order in which globals are
// initialised.
const dialogue::WordTable& table() {
    static const dialogue::WordTable words{kWords};
    return words;
}

// Lets a lowercase name skip the hashing.
constexpr bool all_begin_upper() {
    // The empty test has to come first, since reading word[0] of an empty view is undefined.
    for (std::string_view word : kWords)
        if (word.empty() || word[0] < 'A' || word[0] > 'Z') return false;
    return true;
}
// Stops the build when an entry is added that begins with a digit, an underscore or a lowercase
// letter. tp2_keyword_number would turn such a word away before asking the table, so it would
// stand in the list and never be recognised.
static_assert(all_begin_upper());

}  // namespace

// "copy", "%name%" and the empty word give 0 here without touching the table. "Copy" passes the
// first-letter test, and the table then decides. The test must accept at least the first letters
// used in kWords.
uint16_t tp2_keyword_number(std::string_view word) {
    if (word.empty() || word[0] < 'A' || word[0] > 'Z') return 0;
    return table().find(word);
}

// A number has a meaning only against the table that gave it, so this goes through the same
// table() as tp2_keyword_number.
std::string_view tp2_keyword_spelling(uint16_t number) {
    return table().spelling(number);
}

// Relies on 0 being kept for words outside the list, with real numbers starting at 1.
bool is_tp2_keyword(std::string_view word) {
    return tp2_keyword_number(word) != 0;
}

}  // namespace mirel::installer
