#pragma once

#include "Passes.h"
#include "Vectors.h"

// The Toeplitz road of the fit: the normal equations, whose matrix is
// Hermitian Toeplitz, by Levinson's recursion, refined against the true
// residual. It stores no n × nTaps matrix.
namespace Morvek::Vantra::Hardware::detail::fit {

// Above this estimate the refinement converges too slowly, or not at all.
inline constexpr double kToeplitzConditionLimit = 1e7;

// Levinson's solution refined against the true residual, with the response
// of the final taps; false when the design is too ill-conditioned for it.
// `normal` is NormalEquations of the points, which it reads, lambda added to
// the diagonal as it goes; real taps solve its real parts, which it leaves
// there.
bool SolveByToeplitz(FitPasses passes, const Points& points, Sums& normal, double lambda,
                     bool realTaps, Solution& solution);

}  // namespace Morvek::Vantra::Hardware::detail::fit
