#pragma once

// What each kind of golden record computes: the same code writes the golden
// file and checks it. Complex values are flattened as (real, imaginary) pairs,
// matrices row by row.
//
//   kind       sizes           in                       results
//   complex    -               a, c                     kComplexResults, below
//   product    m k n           A (m x k), B (k x n)     A * B
//   transpose  m n             A (m x n)                A^H
//   inverse    n               A (n x n)                A^-1
//   pinv       m n             A (m x n)                (A^H A)^-1 A^H
//   fir        nTaps n nF      fs, H (n), F (nF >= n)   libm: the design matrix,
//                                                       marked: the taps
//   fit        nTaps n w       fs, Lambda, H (n), F (n), libm: each point's unit
//                              W (n if w is 1)          value tables (powers, then
//                                                       anchors), marked: the taps,
//                                                       the residual, MaxError,
//                                                       RmsError, Condition
//   cancel     n               Power (n), Phase (n),    libm: each setting's
//                              P (n)                    pow, cos and sin, then
//                                                       each reading's pow;
//                                                       marked: Power, Phase,
//                                                       Residual, Gain, RmsError
//                                                       of CreateCancelSetting
//   iqpair     -               beta, theta              libm: cos θ, sin θ, log10
//                                                       of the power ratio,
//                                                       marked: the image
//                                                       rejection, the coefficient
//   iqcorr     nTaps n w       fs, Lambda, F, I, Q, IQ  libm: each point's β, θ and
//                              (n each), W (n if w      its iqpair libm, the fit's
//                              is 1)                    tables, log10|R − Wanted|,
//                                                       marked: Taps, Wanted,
//                                                       ImageRejection,
//                                                       Uncorrected, Worst…, Fit
//                                                       as a fit record's results
#include <cstddef>
#include <vector>

#include "GoldenFile.h"
#include "fir/FIRDesign.h"

namespace Morvek::Vantra::Golden {

// The results of a complex record, in this order: a * c, a / c, a + c, a - c;
// a *= c, a /= c, a += c, a -= c; a *= a, a /= a (complex values);
// a.Conjugate(); a.Magnitude(), c.Magnitude() (doubles).
inline constexpr std::size_t kComplexResults = 2 * 11 + 2;

// What computes an fir record's taps: the shared library's public entry point,
// which takes the fastest road this processor runs, or one named road of the
// computing function. The golden file was written on the plain road. A fit
// record has the plain road of its passes and the fast one, which every vector
// road names.
struct FIRCall {
    bool publicEntry = false;
    Hardware::detail::FIRKernelSet set = Hardware::detail::FIRKernelSet::Automatic;
};
inline constexpr FIRCall kPublicEntry{true};
inline constexpr FIRCall kPlainKernelSet{false, Hardware::detail::FIRKernelSet::Plain};
// The public entry point, then every named road.
std::vector<FIRCall> AllFIRCalls();
const char* Name(FIRCall call);
// Whether this build on this processor has the road.
bool Available(FIRCall call);

// The results of a record's inputs on this platform, in the record's layout.
Record Evaluate(const Record& inputs, FIRCall fir = kPublicEntry);

// The results of an iqpair or iqcorr record from the library's public entry
// points alone, with no platform function of the test's own: what Evaluate
// gives as `out`.
std::vector<double> CalibrationResults(const Record& inputs);

// The FIR taps computed from this platform's design matrix (Evaluate's libm)
// with the core's PseudoInverse and product: the FIR design must give exactly
// these, whatever its sin and cos gave.
std::vector<double> TapsFromDesignMatrix(const Record& inputs, const std::vector<double>& A);

}  // namespace Morvek::Vantra::Golden
