#pragma once

#include <linalg/Complex.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "Barrier.h"

// The complex equiripple (minimax) FIR fit: the taps minimising
// max over p of W[p]·|R(F[p]) − H[p]|, started by a sequence of weighted
// least-squares fits that the caller carries out, so that the iteration works
// with whatever road the least-squares fit takes, and, given the design,
// finished by the barrier method of Barrier.h, which ends at the optimum.
namespace Morvek::Vantra::Hardware::detail::fit {

// One weighted least-squares fit: the taps minimising Σ u[p]·|R(F[p]) − H[p]|²
// for the weights u (one per point, finite and ≥ 0, some of them 0), and the
// residual R(F[p]) − H[p] of those taps at every point. `exact` says that the
// residual's weighted norm is the least-squares optimum's to far better than
// the tolerance (for the fit of CreateFIRFit: to 1e-6 relatively when its
// condition estimate is at most 1e12); only such fits bound the optimum from
// below, so a fit that cannot vouch for it certifies nothing.
struct WeightedFit {
    std::vector<Linalg::Complex> taps;
    std::vector<Linalg::Complex> residual;
    bool exact = true;
};
using WeightedLeastSquares = std::function<WeightedFit(const std::vector<double>& u)>;

struct MinimaxSettings {
    // Least-squares fits at most, the first included.
    int maxIterations = 40;
    // Fits that are not exact at most: they cannot certify the taps, and
    // each costs as much as a certifying one.
    int maxInexactIterations = 24;
    // Fits at most before the barrier takes over, where there is one: the
    // first fits close most of the gap, the later ones little of it.
    int startIterations = 8;
    // Converged once maxError ≤ (1 + tolerance)·lowerBound.
    double tolerance = 0.001;
};

struct MinimaxResult {
    std::vector<Linalg::Complex> taps;
    // R(F[p]) − H[p] of the taps, as the affine combination of the fits'
    // residuals that formed them: within rounding of the evaluated one.
    std::vector<Linalg::Complex> residual;
    // max of W[p]·|residual[p]| over the points of positive weight; 0 without
    // such points, NaN when the first fit's residual is not finite.
    double maxError = 0.0;
    // No taps have a smaller maxError than this (up to rounding): the bound
    // of the dual weights (Minimax.cpp) or of the barrier's path
    // (Barrier.cpp); 0 when neither gave one.
    double lowerBound = 0.0;
    // Least-squares fits made, and the barrier's Newton steps after them.
    int iterations = 0;
    int newtonSteps = 0;
    // maxError ≤ (1 + tolerance)·lowerBound, the taps certified within the
    // tolerance of the optimum, or maxError lost in rounding, where no bound
    // can be certified: at most 2⁻⁴⁵·max W[p]·|H[p]|, or, once the barrier
    // has run, 2⁻⁴⁰·max W[p]·(|H[p]| + Σ|taps|).
    bool converged = false;
};

// The minimax fit to the n responses H with the error weights W (null for all
// 1; finite and ≥ 0, checked by the caller; a weight of 0 drops the point).
// With `design` (its F, H rotated as the fits see it) and a design small
// enough (BarrierAffordable), the barrier finishes what at most
// startIterations fits begin. Deterministic: the same fits give the same
// bits. The taps are never NaN
// unless the first fit's are (NaN inputs); a later fit whose residual is not
// finite ends the iteration with the best taps found before it.
MinimaxResult FitMinimax(std::size_t n, const Linalg::Complex* H, const double* W,
                         const WeightedLeastSquares& solve, const ChebyshevDesign* design = nullptr,
                         const MinimaxSettings& settings = {});

}  // namespace Morvek::Vantra::Hardware::detail::fit
