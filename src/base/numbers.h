// The integer notation of the program's readers: an optional sign, then decimal digits or
// 0x / 0o / 0b followed by hexadecimal, octal or binary digits; "_" may separate digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirel {

// The value of text, or nothing when it is not an integer. Decimal values must fit in 64 bits;
// the other notations wrap around into the signed range.
std::optional<int64_t> parse_integer(std::string_view text);

}  // namespace mirel
