#pragma once

// Bit-for-bit comparison of doubles: the sign of a zero counts, and any NaN
// matches any NaN.
#include <gtest/gtest.h>
#include <linalg/Complex.h>

#include <cstddef>
#include <iomanip>
#include <type_traits>
#include <vector>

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

// A tap of the public interface, as its complex value.
template <typename T>
requires requires(const T& tap) {
    tap.Real + 0.0;
    tap.Imaginary + 0.0;
}
testing::AssertionResult SameBits(const T& actual, const T& expected) {
    return SameBits(Linalg::Complex(actual.Real, actual.Imaginary),
                    Linalg::Complex(expected.Real, expected.Imaginary));
}

// Two sequences element by element; the first difference names what the
// elements are and its index.
template <typename T>
testing::AssertionResult SameBits(const std::vector<T>& actual,
                                  const std::type_identity_t<std::vector<T>>& expected,
                                  const char* what = "value") {
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure()
               << what << ": " << actual.size() << " values, not " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (auto same = SameBits(actual[i], expected[i]); !same) {
            return same << " at " << what << " " << i;
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace Morvek::Vantra::Testing
