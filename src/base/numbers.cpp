/*
 * Reads an integer from the whole of a text in one pass: sign, base prefix, then digits gathered
 * in a 128-bit value that is checked against a limit after each one.
 */
#include "base/numbers.h"

namespace mirel {

std::optional<int64_t> parse_integer(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    unsigned base = 10;
    // A lone "0" has no second character and stays a decimal digit.
    if (i + 1 < text.size() && text[i] == '0') {
        switch (text[i + 1]) {
            case 'x': case 'X': base = 16; break;
            case 'o': case 'O': base = 8; break;
            case 'b': case 'B': base = 2; break;
            case 'u': case 'U': base = 10; break;
            default: break;
        }
        if (text[i + 1] == 'x' || text[i + 1] == 'X' || text[i + 1] == 'o' || text[i + 1] == 'O' ||
            text[i + 1] == 'b' || text[i + 1] == 'B' || text[i + 1] == 'u' || text[i + 1] == 'U')
            i += 2;
    }
    // Turns away an empty text, a bare sign or prefix, and a leading "_"; later ones are skipped,
    // so "1_" is 1.
    if (i >= text.size() || text[i] == '_') return std::nullopt;
    unsigned __int128 value = 0;
    // The extra 1 admits INT64_MIN, whose magnitude is one above INT64_MAX.
    const unsigned __int128 limit = base == 10 ? (unsigned __int128)INT64_MAX + (negative ? 1 : 0)
                                               : (unsigned __int128)UINT64_MAX;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') continue;
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        if (d >= base) return std::nullopt;
        value = value * base + d;
        if (value > limit) return std::nullopt;
    }
    uint64_t bits = static_cast<uint64_t>(value);
    // Negating as unsigned is defined for every value: "-9223372036854775808" reaches INT64_MIN,
    // and "-0xFFFFFFFFFFFFFFFF" gives 1.
    if (negative) bits = ~bits + 1;
    return static_cast<int64_t>(bits);
}

}  // namespace mirel
