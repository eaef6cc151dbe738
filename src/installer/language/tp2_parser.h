// The TP2 entry point of the shared parse framework: the grammar of mod descriptions over the
// shared lexer, yielding a Tp2File.
//
// Any token sequence outside the grammar is the positioned "PARSE" report "syntax error" at the
// token being looked at; a number the grammar converts while parsing (component numbers, seeds,
// sizes) that is not an integer is the report "Not An Integer" at that number. Either aborts the
// parse (ParseFailure).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/parse_context.h"
#include "installer/language/tp2_ast.h"

namespace mirel::installer {

// Parses the TP2 text of a buffer whose parse context is current.
Tp2File parse_tp2(const std::shared_ptr<LexerBuffer>& buffer);

// Reads and parses a TP2 file under the timing label "parsing .tp2 files"; errors are reported
// with the file's name and position.
Tp2File parse_tp2_file(const std::string& file);

// The whole of an included file as a list of actions (INCLUDE) or of patches (PATCH_INCLUDE),
// under the timing label "parsing .tpa files". `text` is the file's content, read by the caller
// (an inline file or the file on disk).
std::vector<Tp2Action> parse_tpa_text(const std::string& file, std::string text);
std::vector<Tp2Patch> parse_tpp_text(const std::string& file, std::string text);

// The values of a column written as one text: the words between runs of blanks and tabs, a word
// that is exactly "$" standing for the empty value.
std::vector<std::string> split_column_values(std::string_view text);

}  // namespace mirel::installer
