#pragma once

#include <linalg/Complex.h>

#include <vector>

#include "Passes.h"
#include "Vectors.h"

// The weighted, regularised least-squares FIR fit behind IPMath::CreateFIRFit
// and the response evaluator behind IPMath::CalculateFIRResponse: the choice
// of road and the report. Arguments are checked by the caller.
namespace Morvek::Vantra::Hardware::detail::fit {

// What CreateFIRFit may be asked beyond the points.
struct FitOptions {
    double lambda = 0.0;
    // Tap t at delay t − delay samples; the centre tap when not `delayed`.
    bool delayed = false;
    double delay = 0.0;
    bool realTaps = false;
    // The minimax fit (lambda 0) rather than least squares.
    bool minimax = false;
};

struct FitResult {
    std::vector<Linalg::Complex> taps;
    std::vector<Linalg::Complex> residual;
    double maxError;
    double rmsError;
    double condition;
    int rank;
    double tapNorm;
    Solver solver;
    bool converged;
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
//
// A delay other than the centre tap's rotates H by E(ω·(c − delay)) and
// solves for the centre's convention; real taps solve the stacked real and
// imaginary parts and are exactly real (+0.0). The minimax fit is Lawson's
// iteration (Minimax.h) over these least-squares fits, finished by a barrier
// method on the cone program (Barrier.h); its MaxError is the
// largest W[p]·|R(F[p]) − H[p]| over the points of positive weight.
FitResult CreateFIRFit(FitPasses passes, const Points& points, const FitOptions& options);
FitResult CreateFIRFit(FitPasses passes, const Points& points, double lambda);

// Whether zero taps fit better than `taps`, whose responses are `response`:
// Σ W·|response − H|² + lambda·‖taps‖² above Σ W·|H|², the objective of
// zero taps. Only rounding can make a solver's answer so.
bool WorseThanZeroTaps(const Points& points, const Vector& response, const Vector& taps,
                       double lambda);

// R(F[p]) for the taps of `points.nTaps` taps, with the unit values of the fit,
// at the centre tap's delay, or at `delay` when `delayed`.
std::vector<Linalg::Complex> CalculateFIRResponse(FitPasses passes, const Points& points,
                                                  const Linalg::Complex* taps);
std::vector<Linalg::Complex> CalculateFIRResponse(FitPasses passes, const Points& points,
                                                  const Linalg::Complex* taps, bool delayed,
                                                  double delay);

}  // namespace Morvek::Vantra::Hardware::detail::fit
