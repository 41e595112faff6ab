#pragma once

#include "Passes.h"
#include "Vectors.h"

// The orthogonal roads of the fit, on the stored √W-scaled design matrix:
// Householder QR, and where its triangular factor is too ill-conditioned to
// back-substitute, a complete orthogonal decomposition of that factor, whose
// core's singular values reveal the rank.
namespace Morvek::Vantra::Hardware::detail::fit {

// Up to this estimate a triangular factor is solved by substitution; above
// it, where the smallest singular value nears the rounding of the largest,
// the singular values decide the rank.
inline constexpr double kSubstitutionConditionLimit = 1e10;

// The taps minimising ‖[√W·(A·x − H); √lambda·x]‖: QR, or the SVD of its R.
// Real taps solve the real problem of the stacked real and imaginary parts;
// their imaginary parts are then zeros of either sign. `normalRow` is the
// first row of NormalEquations, which complex taps without lambda read to
// find a rank far below the taps.
Solution SolveByQR(FitPasses passes, const Points& points, double lambda, bool realTaps,
                   const Vector& normalRow);

// The least-norm taps of an under-determined fit (lambda = 0, fewer points of
// positive weight than taps): QR of the adjoint of their rows, or their SVD
// where those rows are close to dependent. The condition is infinite.
Solution SolveLeastNorm(FitPasses passes, const Points& points);

}  // namespace Morvek::Vantra::Hardware::detail::fit
