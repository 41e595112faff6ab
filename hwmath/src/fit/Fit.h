#pragma once

#include <linalg/Complex.h>

#include <vector>

#include "Passes.h"
#include "Vectors.h"

// The weighted, regularised least-squares FIR fit behind IPMath::CreateFIRFit
// and the response evaluator behind IPMath::CalculateFIRResponse: the choice
// of road and the report. Arguments are checked by the caller.
namespace Morvek::Vantra::Hardware::detail::fit {

struct FitResult {
    std::vector<Linalg::Complex> taps;
    std::vector<Linalg::Complex> residual;
    double maxError;
    double rmsError;
    double condition;
    int rank;
    double tapNorm;
    Solver solver;
};

// The taps x minimising Σ W[p]·|R(F[p]) − H[p]|² + lambda·Σ |x[t]|².
//
// Well-conditioned designs (an estimated condition number up to 1e7) take the
// Toeplitz road, which stores no n × nTaps matrix. The others take Householder
// QR of the stored √W-scaled design matrix (with √lambda·I below it), and
// where its factor is worse than 1e10 the singular values of that factor,
// truncated as numpy.linalg.lstsq truncates. With lambda = 0 and fewer points
// of positive weight than taps, the answer is the one of least norm and the
// condition is infinite. No answer fits worse than zero taps.
FitResult CreateFIRFit(FitRoad road, const Points& points, double lambda);

// R(F[p]) for the taps of `points.nTaps` taps, with the unit values of the fit.
std::vector<Linalg::Complex> CalculateFIRResponse(FitRoad road, const Points& points,
                                                  const Linalg::Complex* taps);

}  // namespace Morvek::Vantra::Hardware::detail::fit
