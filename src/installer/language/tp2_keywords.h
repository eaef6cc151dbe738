// The words that only TP2 sources (and the files they include) reserve, beside the keywords every
// source language shares. D, TRA and log sources read them as plain words.
#pragma once

#include <cstdint>
#include <string_view>

#include "language/word_table.h"

namespace mirel::installer {

bool is_tp2_keyword(std::string_view word);
// The table the TP2 lexer reads them from.
const dialogue::WordTable& tp2_keyword_table();
// The keyword's number (from 1), the KEYWORD token's `word`; 0 for any other word.
uint16_t tp2_keyword_number(std::string_view word);
// The spelling of a keyword's number; it lives as long as the program.
std::string_view tp2_keyword_spelling(uint16_t number);

}  // namespace mirel::installer
