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

// ‖v‖₂ with the squares summed in order.
inline double Norm(const Vector& v) {
    double sum = 0.0;
    for (const Linalg::Complex& z : v) {
        sum += z.SquaredMagnitude();
    }
    return std::sqrt(sum);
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
