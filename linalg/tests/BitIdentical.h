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

}  // namespace Morvek::Vantra::Testing
