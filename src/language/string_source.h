// How a source names a player-visible text: a talk-table number, a literal, or a translation
// reference still to be looked up.
#pragma once

#include <cstdint>
#include <variant>

#include "resources/local_string.h"

namespace mirel::dialogue {

using resources::LocalString;
using resources::LocalStringHash;
using resources::single_local_string;

// A talk-table index, used as is.
struct TlkIndex {
    int32_t strref = 0;
    bool operator==(const TlkIndex&) const = default;
};
struct Literal {
    LocalString value;
    bool operator==(const Literal&) const = default;
};
// Translation number n (written @n), not yet looked up.
struct TraRef {
    int32_t number = 0;
    bool operator==(const TraRef&) const = default;
};
using StringSource = std::variant<TlkIndex, Literal, TraRef>;

}  // namespace mirel::dialogue
