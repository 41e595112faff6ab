#pragma once

// Bit-for-bit equality of doubles: the sign of a zero counts, and any NaN
// matches any NaN. Free of any test framework, so that the unit tests, the
// fuzzers and the golden file all hold results to the same rule.
#include <bit>
#include <cmath>
#include <cstdint>

namespace Morvek::Vantra::Testing {

inline bool BitIdentical(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A double that compares by the rule above, for results kept in containers
// and structures that compare with ==.
struct Bits {
    double value;
    bool operator==(const Bits& other) const { return BitIdentical(value, other.value); }
};

}  // namespace Morvek::Vantra::Testing
