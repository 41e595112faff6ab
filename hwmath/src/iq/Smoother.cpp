#include "iq/Smoother.h"

#include <linalg/Complex.h>

#include <cmath>

#include "fit/Fit.h"

namespace Morvek::Vantra::Hardware::detail {
namespace {

using Linalg::Complex;

// A square complex matrix, row-major.
class Square {
public:
    explicit Square(std::size_t size) : size(size), values(size * size) {}
    Complex& operator()(std::size_t row, std::size_t column) { return values[row * size + column]; }
    const Complex& operator()(std::size_t row, std::size_t column) const {
        return values[row * size + column];
    }

private:
    std::size_t size;
    std::vector<Complex> values;
};

// A[p][t], the response at F[p] of tap t alone, from the fit's own evaluator
// so that its conventions hold here: column t is stored at t·n.
std::vector<Complex> UnitResponses(const SmootherPoints& points, int nTaps) {
    const std::size_t n = points.F.size();
    const auto taps = static_cast<std::size_t>(nTaps);
    std::vector<Complex> A;
    A.reserve(n * taps);
    std::vector<Complex> unit(taps);
    const fit::Points at{points.fs, nTaps, n, nullptr, points.F.data(), nullptr};
    for (std::size_t t = 0; t < taps; ++t) {
        unit[t] = Complex(1.0, 0.0);
        const std::vector<Complex> column =
            fit::CalculateFIRResponse(fit::FitPasses::Fast, at, unit.data());
        A.insert(A.end(), column.begin(), column.end());
        unit[t] = Complex();
    }
    return A;
}

// Σ_p c[p]·conj(A[p][t])·A[p][u].
Square Gram(const std::vector<Complex>& A, std::size_t n, std::size_t taps,
            std::span<const double> c) {
    Square G(taps);
    for (std::size_t t = 0; t < taps; ++t) {
        for (std::size_t u = 0; u < taps; ++u) {
            Complex sum;
            for (std::size_t p = 0; p < n; ++p) {
                sum += A[t * n + p].ConjugateTimes(A[u * n + p]) * Complex(c[p], 0.0);
            }
            G(t, u) = sum;
        }
    }
    return G;
}

// The lower factor L of G = L·Lᴴ; empty when a pivot is not positive.
std::optional<Square> Cholesky(const Square& G, std::size_t taps) {
    Square L(taps);
    for (std::size_t j = 0; j < taps; ++j) {
        double pivot = G(j, j).Real();
        for (std::size_t k = 0; k < j; ++k) {
            pivot -= L(j, k).SquaredMagnitude();
        }
        if (!(pivot > 0.0) || !std::isfinite(pivot)) {
            return std::nullopt;
        }
        const double root = std::sqrt(pivot);
        L(j, j) = Complex(root, 0.0);
        for (std::size_t i = j + 1; i < taps; ++i) {
            Complex sum = G(i, j);
            for (std::size_t k = 0; k < j; ++k) {
                sum -= L(i, k) * L(j, k).Conjugate();
            }
            L(i, j) = sum * Complex(1.0 / root, 0.0);
        }
    }
    return L;
}

// u = G⁻¹·b from G's factor: L·z = b, then Lᴴ·u = z. Also gives bᴴ·G⁻¹·b = |z|².
std::vector<Complex> Solve(const Square& L, std::vector<Complex> b, double& quadratic) {
    const std::size_t taps = b.size();
    quadratic = 0.0;
    for (std::size_t i = 0; i < taps; ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            b[i] -= L(i, k) * b[k];
        }
        b[i] = b[i] * Complex(1.0 / L(i, i).Real(), 0.0);
        quadratic += b[i].SquaredMagnitude();
    }
    for (std::size_t i = taps; i-- > 0;) {
        for (std::size_t k = i + 1; k < taps; ++k) {
            b[i] -= L(k, i).ConjugateTimes(b[k]);
        }
        b[i] = b[i] * Complex(1.0 / L(i, i).Real(), 0.0);
    }
    return b;
}

}  // namespace

std::optional<Leverage> CalculateLeverage(const SmootherPoints& points, int nTaps, double lambda) {
    const std::size_t n = points.F.size();
    const auto taps = static_cast<std::size_t>(nTaps);
    const std::vector<Complex> A = UnitResponses(points, nTaps);

    Square G = Gram(A, n, taps, points.weights);
    for (std::size_t t = 0; t < taps; ++t) {
        G(t, t) += Complex(lambda, 0.0);
    }
    const std::optional<Square> L = Cholesky(G, taps);
    if (!L.has_value()) {
        return std::nullopt;
    }
    // δR = S·δH weighs the noise of point q by W'[q]²·variance[q].
    std::vector<double> noise(n);
    for (std::size_t q = 0; q < n; ++q) {
        noise[q] = points.weights[q] > 0.0
                       ? (points.weights[q] * points.weights[q]) * points.variance[q]
                       : 0.0;
    }
    const Square M = Gram(A, n, taps, noise);

    Leverage result{std::vector<double>(n), std::vector<double>(n)};
    std::vector<Complex> row(taps);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t t = 0; t < taps; ++t) {
            row[t] = A[t * n + p].Conjugate();
        }
        double quadratic = 0.0;
        const std::vector<Complex> u = Solve(*L, row, quadratic);
        result.hat[p] = points.weights[p] * quadratic;
        double spread = 0.0;
        for (std::size_t t = 0; t < taps; ++t) {
            Complex mu;
            for (std::size_t s = 0; s < taps; ++s) {
                mu += M(t, s) * u[s];
            }
            spread += u[t].ConjugateTimes(mu).Real();
        }
        result.spread[p] = spread > 0.0 ? spread : 0.0;
    }
    return result;
}

}  // namespace Morvek::Vantra::Hardware::detail
