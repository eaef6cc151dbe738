// Evaluation of TP2 expressions (signed 32-bit integers) and of the predicates of ACTION_IF.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

// A number as expression values write it: an optional sign, then decimal digits, or 0x, 0o or 0b
// followed by hexadecimal, octal or binary digits. Decimals must lie in the 32-bit range; the
// other notations give a pattern of up to 32 bits. Nothing when the text is not such a number.
std::optional<int32_t> read_tp2_integer(std::string_view text);

// Values are substituted (variables, then constants) and read as numbers; arithmetic wraps
// modulo 2^32 and a division by 0 gives 0. AND, OR and ?: evaluate only the operands they need.
// A value that is not a number prints an ERROR line and fails.
int32_t eval_expr(const Tp2Expr& expr);
inline bool expr_is_true(int32_t value) {
    return value != 0;
}

// Missing files make FILE_EXISTS, FILE_SIZE, FILE_MD5 and FILE_EXISTS_IN_GAME false (a missing
// file has size 0); FILE_CONTAINS fails when its file cannot be read.
bool eval_predicate(resources::GameContext& game, const Tp2Predicate& predicate);

}  // namespace mirel::installer
