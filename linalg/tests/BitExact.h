#pragma once

// Bit-for-bit comparison of doubles: the sign of a zero counts, and any NaN
// matches any NaN.
#include <gtest/gtest.h>
#include <linalg/Complex.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>

namespace Morvek::Vantra::Testing {

inline testing::AssertionResult SameBits(double actual, double expected) {
    const bool same = std::isnan(expected) ? std::isnan(actual)
                                           : std::bit_cast<std::uint64_t>(actual) ==
                                                 std::bit_cast<std::uint64_t>(expected);
    if (same) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << std::setprecision(17) << actual << " (" << std::hexfloat
                                       << actual << std::defaultfloat << ") is not " << expected
                                       << " (" << std::hexfloat << expected << ")";
}

inline testing::AssertionResult SameBits(const Linalg::Complex& actual,
                                         const Linalg::Complex& expected) {
    if (auto re = SameBits(actual.Real(), expected.Real()); !re) {
        return re << " in the real part";
    }
    if (auto im = SameBits(actual.Imag(), expected.Imag()); !im) {
        return im << " in the imaginary part";
    }
    return testing::AssertionSuccess();
}

}  // namespace Morvek::Vantra::Testing
