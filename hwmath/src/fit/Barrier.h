#pragma once

#include <linalg/Complex.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "common/Stop.h"

// The complex Chebyshev problem as a second-order cone program, solved by a
// barrier method: minimise t over the taps and t subject to
// w[p]·|R(F[p]) − H[p]| ≤ t at every point of positive weight. It finishes
// what the weighted least-squares iteration of Minimax.cpp starts, and ends
// at the optimum with a dual bound that proves it.
namespace Morvek::Vantra::Hardware::detail::fit {

// What the barrier needs of the design beyond H and the weights.
struct ChebyshevDesign {
    double fs = 0.0;
    int nTaps = 0;
    const double* F = nullptr;
    bool realTaps = false;
    Stop stop = {};
};

struct BarrierResult {
    std::vector<Linalg::Complex> taps;
    // The largest w[p]·|R(F[p]) − H[p]| of the taps, and a bound no taps beat.
    double upper = 0.0;
    double lower = 0.0;
    int steps = 0;   // Newton steps taken
    int bounds = 0;  // dual bounds asked for
};

// A lower bound on the optimum from dual weights over the points (≥ 0, 0 at
// a dropped point): for the weights' least-squares taps x, Σ v·ε(x)² / Σ v·ε(x)
// with ε = w·|R(F) − H|, or 0 where that fit cannot vouch for its residual.
using DualBound = std::function<double(const std::vector<double>& v)>;

// Whether the barrier's dense Newton systems are affordable for the design:
// its steps cost about n·m² operations, m the taps' real coordinates.
bool BarrierAffordable(std::size_t n, const ChebyshevDesign& design);

// The taps from `start` (nTaps of them) to the optimum, in the weights w
// (largest 1, 0 for a dropped point), until the upper bound is within
// (1 + tolerance) of the larger of the lower bound and `known` (a bound
// found before). The barrier's weights at each centred point are its dual
// weights, which `bound` turns into a lower bound. Deterministic; checks
// design.stop once a step.
BarrierResult SolveByBarrier(std::size_t n, const Linalg::Complex* H, const std::vector<double>& w,
                             const ChebyshevDesign& design,
                             const std::vector<Linalg::Complex>& start, double known,
                             double tolerance, const DualBound& bound);

}  // namespace Morvek::Vantra::Hardware::detail::fit
