#pragma once

#include <linalg/Complex.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "common/Stop.h"

// The small vector arithmetic that every road of the fit shares.
namespace Morvek::Vantra::Hardware::detail::fit {

using Vector = std::vector<Linalg::Complex>;

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Σ weight(i)·|v[i]|² over i < n, in order, as sum·4^exponent: the plain sum
// (exponent 0) unless a square overflowed or the sum is small enough to have
// lost digits to underflow; then the sum of v scaled exactly by the power of
// two that brings its largest part into [0.5, 1). Weights are at most 2^128.
template <class Weight>
struct SumOfSquares {
    SumOfSquares(const Linalg::Complex* v, std::size_t n, Weight weight) {
        for (std::size_t i = 0; i < n; ++i) {
            sum += weight(i) * v[i].SquaredMagnitude();
        }
        constexpr double kPlainLeast = 0x1p-800;
        if (std::isnan(sum) || (sum >= kPlainLeast && sum < kInfinity)) {
            return;
        }
        double largest = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double part = std::fmax(std::fabs(v[i].Real()), std::fabs(v[i].Imag()));
            largest = part > largest ? part : largest;
        }
        if (largest == 0.0 || !(largest < kInfinity)) {
            return;
        }
        std::frexp(largest, &exponent);
        sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const Linalg::Complex z(std::ldexp(v[i].Real(), -exponent),
                                    std::ldexp(v[i].Imag(), -exponent));
            sum += weight(i) * z.SquaredMagnitude();
        }
    }

    // √(Σ / divisor), scaled back.
    double Root(double divisor = 1.0) const {
        return std::ldexp(std::sqrt(sum / divisor), exponent);
    }

    double sum = 0.0;
    int exponent = 0;
};

// ‖v‖₂ with the squares summed in order, right across the range of doubles.
inline double Norm(const Vector& v) {
    return SumOfSquares(v.data(), v.size(), [](std::size_t) { return 1.0; }).Root();
}

// `size` zeros, filled in pieces with a check of `stop` between them: the
// fill touches every page of a matrix that may take seconds to fill.
template <class Storage = Vector>
Storage Zeros(std::size_t size, const Stop& stop) {
    constexpr std::size_t kPiece = std::size_t{1} << 19;
    Storage v;
    v.reserve(size);
    while (v.size() < size) {
        stop.Check();
        v.resize(v.size() + (size - v.size() < kPiece ? size - v.size() : kPiece));
    }
    return v;
}

inline Linalg::Complex Scaled(const Linalg::Complex& z, double s) {
    return {z.Real() * s, z.Imag() * s};
}

// |z| from IEEE operations and sqrt alone, which every platform rounds alike
// (hypot's last bit is the platform's), scaled by the larger part so that no
// square overflows or vanishes.
inline double Magnitude(const Linalg::Complex& z) {
    const double a = std::fabs(z.Real());
    const double b = std::fabs(z.Imag());
    if (std::isinf(a) || std::isinf(b)) {
        return kInfinity;
    }
    if (std::isnan(a) || std::isnan(b)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double m = a > b ? a : b;
    if (m == 0.0) {
        return 0.0;
    }
    const Linalg::Complex unit(a / m, b / m);
    return m * std::sqrt(unit.SquaredMagnitude());
}

// The solvers of the fit, in the order of IPMath::FIRFitRoad.
enum class Solver {
    Zero,       // zero taps: none asked for, or none fit better
    Toeplitz,   // Levinson on the normal equations, refined
    QR,         // Householder QR of the stored scaled matrix
    LeastNorm,  // QR of the adjoint: under-determined, full row rank
    SVD,        // singular values of the triangular factor: rank-revealing
};

// What a solver found.
struct Solution {
    Vector taps;
    double condition = 0.0;
    Vector response;  // of the taps at every point, when the solver has it
    int rank = 0;
    Solver solver = Solver::Zero;
};

}  // namespace Morvek::Vantra::Hardware::detail::fit
