#pragma once

// Bit-for-bit comparison of doubles: the sign of a zero counts, and any NaN
// matches any NaN.
#include <gtest/gtest.h>
#include <linalg/Complex.h>

#include <iomanip>

#include "BitIdentical.h"

namespace Morvek::Vantra::Testing {

inline testing::AssertionResult SameBits(double actual, double expected) {
    if (BitIdentical(actual, expected)) {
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
