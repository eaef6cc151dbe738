// How a source names a player-visible text: a talk-table number, a literal, or a translation
// reference still to be looked up.
#pragma once

#include <cstdint>
#include <memory>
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
// A number a source language computes when a reference is used rather than when it is read.
class ComputedNumber {
  public:
    virtual ~ComputedNumber() = default;
    virtual int32_t value() const = 0;
    virtual bool same_as(const ComputedNumber& other) const = 0;
};

// Translation number n (written @n), not yet looked up. A computed reference's number is the
// value of `computed` at the moment it is looked up.
struct TraRef {
    int32_t number = 0;
    std::shared_ptr<const ComputedNumber> computed{};
    int32_t value() const { return computed ? computed->value() : number; }
    bool operator==(const TraRef& other) const {
        if (!computed || !other.computed) return !computed && !other.computed && number == other.number;
        return computed->same_as(*other.computed);
    }
};
using StringSource = std::variant<TlkIndex, Literal, TraRef>;

}  // namespace mirel::dialogue
