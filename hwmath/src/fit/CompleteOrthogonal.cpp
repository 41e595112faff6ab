#include "CompleteOrthogonal.h"

#include <cmath>
#include <cstddef>

#include "common/MemoryLimit.h"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

// The pivoted QR stops where every remaining column is this far below the
// rank's threshold: the singular values they hold are then among those
// dropped, and leaving them out moves the kept ones by about that fraction
// of the threshold, near the rounding of R itself (ε·√rows·‖R‖). Stopping
// there rather than at the rounding spares the core its noise, on which
// Jacobi settles slowly.
constexpr double kNegligible = 1e-2;

}  // namespace

CompleteOrthogonal::Pivoted CompleteOrthogonal::Pivot(const Householder& qr, std::size_t T,
                                                      std::size_t lstsqSize) {
    // The copy of R, the second QR and the core, each at most T × T.
    fir::RequireMemory(2 * Householder::WorkingBytes(T, T) + Jacobi::Bytes(T, T));
    Pivoted p{Householder(T, T, qr.Stopper(), qr.VectorKernels()), {}, 0};
    for (std::size_t j = 0; j < T; ++j) {
        for (std::size_t i = 0; i <= j; ++i) {
            p.qr.At(i, j) = qr.At(i, j);
        }
    }
    // The first pivot's norm is at most the largest singular value, so the
    // threshold taken from it is at most lstsq's.
    const double negligible = kNegligible * kEpsilon * static_cast<double>(lstsqSize);
    p.kept = p.qr.FactorPivoted(p.order, negligible);
    return p;
}

Householder CompleteOrthogonal::Adjoint(const Pivoted& pivoted, std::size_t T) {
    // The leading rows of the pivoted factor, upper trapezoidal: below their
    // diagonal the storage holds the reflectors, which count as zeros.
    const std::size_t k = pivoted.kept;
    Householder adjoint(T, k, pivoted.qr.Stopper(), pivoted.qr.VectorKernels());
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t t = i; t < T; ++t) {
            adjoint.At(t, i) = pivoted.qr.At(i, t).Conjugate();
        }
    }
    adjoint.Factor();
    return adjoint;
}

Jacobi CompleteOrthogonal::Core(const Householder& adjoint, std::size_t k) {
    // Lᴴ, lower triangular, from the second QR's triangle L.
    Jacobi jacobi(k, k, adjoint.Stopper());
    for (std::size_t j = 0; j < k; ++j) {
        for (std::size_t i = j; i < k; ++i) {
            jacobi.X(i, j) = adjoint.At(j, i).Conjugate();
        }
    }
    jacobi.Orthogonalise();
    return jacobi;
}

CompleteOrthogonal::CompleteOrthogonal(const Householder& qr, std::size_t T, std::size_t lstsqSize)
    : T(T),
      pivoted(Pivot(qr, T, lstsqSize)),
      adjoint(Adjoint(pivoted, T)),
      jacobi(Core(adjoint, pivoted.kept)) {
    const std::size_t k = pivoted.kept;
    sigma.resize(k);
    for (std::size_t j = 0; j < k; ++j) {
        sigma[j] = jacobi.ColumnNorm(j);
        largest = sigma[j] > largest ? sigma[j] : largest;
        smallest = sigma[j] < smallest ? sigma[j] : smallest;
    }
    if (k < T) {
        double squares = 0.0;
        for (std::size_t j = k; j < T; ++j) {
            for (std::size_t i = k; i < T; ++i) {
                squares += pivoted.qr.At(i, j).SquaredMagnitude();
            }
        }
        smallest = std::sqrt(squares);
    }
    threshold = kEpsilon * static_cast<double>(lstsqSize) * largest;
    for (std::size_t j = 0; j < k; ++j) {
        rank += sigma[j] > threshold ? 1 : 0;
    }
}

bool CompleteOrthogonal::DropNearThreshold() {
    const double raised = 2.0 * threshold;
    int kept = 0;
    for (const double s : sigma) {
        kept += s > raised ? 1 : 0;
    }
    if (kept == rank) {
        return false;
    }
    threshold = raised;
    rank = kept;
    return true;
}

Vector CompleteOrthogonal::Solve(const Vector& z) const {
    // With R·P ≈ Q₂·[R₁; 0], R₁ᴴ = Q₃·[L; 0] and Lᴴ·V = U·Σ (Jacobi's X = U·Σ):
    // R₁ = U·Σ·(Q₃·[V; 0])ᴴ, so x = P·Q₃·[V·Σ⁻¹·Uᴴ·c; 0] with c = (Q₂ᴴ·z)₁.
    const std::size_t k = pivoted.kept;
    Vector c(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(T));
    pivoted.qr.ApplyAdjoint(c);
    Vector w(T);
    for (std::size_t j = 0; j < k; ++j) {
        if (!(sigma[j] > threshold)) {
            continue;
        }
        Complex projection;
        for (std::size_t i = 0; i < k; ++i) {
            projection += jacobi.X(i, j).ConjugateTimes(c[i]);
        }
        // (u_j^H·c)/σ_j with u_j = X_j/σ_j, in two scalings so that no
        // square of σ_j enters.
        const double r = 1.0 / sigma[j];
        const Complex coefficient = Scaled(Scaled(projection, r), r);
        for (std::size_t i = 0; i < k; ++i) {
            w[i] += jacobi.V(i, j) * coefficient;
        }
    }
    adjoint.Apply(w);
    Vector x(T);
    for (std::size_t i = 0; i < T; ++i) {
        x[pivoted.order[i]] = w[i];
    }
    return x;
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
