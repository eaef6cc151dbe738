/*
 * Holds the one settings object that the script compiler and printer share, keeps a duplicate-free
 * list of literals, and reads decimal text as a 32-bit integer.
 */
#include "scripts/baf_game.h"

namespace mirel::scripts {

namespace {
BafState state;
}

BafState& baf_state() {
    return state;
}

void LiteralCollection::add(const dialogue::LocalString& literal) {
    if (seen.insert(literal).second) list.push_back(literal);
}

std::optional<int32_t> decimal_value(std::string_view text) {
    size_t i = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    if (i == text.size()) return std::nullopt;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        // Unsigned arithmetic lets large numbers wrap instead of overflowing: "4294967295" comes
        // out as -1.
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

}  // namespace mirel::scripts
