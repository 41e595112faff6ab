#pragma once

#include <cmath>
#include <cstddef>

#include "Vectors.h"

// The condition estimate of the Toeplitz and QR roads: power iteration on an
// operator and on its inverse.
namespace Morvek::Vantra::Hardware::detail::fit {

// The largest eigenvalue of a Hermitian positive definite operator, by power
// iteration from a fixed start. Loose on purpose: the condition number is an
// estimate that must hold within a factor of 10.
template <class Operator>
double LargestEigenvalue(std::size_t N, Operator apply) {
    Vector v(N);
    for (std::size_t t = 0; t < N; ++t) {
        v[t] = Linalg::Complex(1.0 + 0.125 * static_cast<double>(t % 7),
                               0.25 * static_cast<double>(t % 5));
    }
    const double start = Norm(v);
    for (Linalg::Complex& z : v) {
        z = Scaled(z, 1.0 / start);
    }
    double estimate = 0.0;
    for (int i = 0; i < 30; ++i) {
        const Vector y = apply(v);
        const double e = Norm(y);
        if (!(e > 0.0) || !(e < kInfinity)) {
            return e;
        }
        for (std::size_t t = 0; t < N; ++t) {
            v[t] = Scaled(y[t], 1.0 / e);
        }
        const bool settled = std::fabs(e - estimate) <= 0.01 * e;
        estimate = e;
        if (settled) {
            break;
        }
    }
    return estimate;
}

// cond₂ of a matrix M from the operators M^H·M and its inverse.
template <class Operator, class Inverse>
double Condition(std::size_t N, Operator apply, Inverse inverse) {
    const double largest = LargestEigenvalue(N, apply);
    const double inverseOfSmallest = LargestEigenvalue(N, inverse);
    return std::sqrt(largest * inverseOfSmallest);
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
