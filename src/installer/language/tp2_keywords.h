// The words that only TP2 sources (and the files they include) reserve, beside the keywords every
// source language shares. D, TRA and log sources read them as plain words.
#pragma once

#include <string_view>

namespace mirel::installer {

bool is_tp2_keyword(std::string_view word);

}  // namespace mirel::installer
