#include "Minimax.h"

#include <cmath>
#include <limits>
#include <utility>

#include "Barrier.h"
#include "Passes.h"
#include "Vectors.h"

// Lawson's iteration, accelerated. Minimax weights v ≥ 0 over the points give
// the least-squares fit x(v) minimising Σ v[p]·ε[p]², ε[p] = W[p]·|R(F[p]) − H[p]|,
// and two bounds on the optimum ε*:
//
//   lower  Σ v·ε(x(v))² / Σ v·ε(x(v)) ≤ ε*   (≥ sqrt(Σ v·ε(x(v))² / Σ v))
//   upper  max ε(x) ≥ ε* for any taps x
//
// (the lower one the complex Chebyshev problem's dual bound: by the fit's
// normal equations Σ v·W²·conj(e(x(v)))·e(x') = Σ v·ε(x(v))² for every x',
// e = R − H, and that sum's magnitude is at most max ε(x')·Σ v·ε(x(v))),
// so that every fit says how far the best taps so far are from the optimum,
// whatever the weights. Lawson raises v where the error is large,
// v ← v·ε / max ε, and so ascends the lower bound toward ε* while the weights
// gather on the extremal points. Measured on lowpass, complex bandpass,
// channel-inverse and random designs up to 64 taps × 512 points, two changes
// cut the fits needed to certify 1 % from over 100 to 17 … 35 (where a
// barrier finishes, the first 8 of them are kept):
//
//   - a longer step with momentum on the logarithms of the weights,
//     log v += s with s ← 1.25·log(ε / max ε) + 0.6875·s, carried as a factor
//     m ← (ε / max ε)^1.25·m^0.6875 (r^1.25 = r·√√r and
//     m^0.6875 = √m·m^⅛·m^(1/16): only correctly rounded operations); of the
//     exponents and momenta formed so, these took the fewest fits, on the
//     test's designs and on random lowpass, bandpass and channel inverses;
//   - the best taps are not the last fit's but the best point on the line
//     through the best taps so far and the last fit, x_b + t·(x − x_b) for
//     t in [0, 2]: the maximum error is convex in t, and the residual of such
//     a point is the same combination of the two residuals, so a golden
//     section search costs no fit.
//
// A floor on the weights keeps every point of positive weight in the fit, and
// so the fits' conditioning within a factor of 1e3 of the unweighted one's.
namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

using Linalg::Complex;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The smallest weight, relative to the largest.
constexpr double kWeightFloor = 1e-6;
// The smallest error ratio ε / max ε the momentum takes, so that no factor
// vanishes and a point whose error grows again regains its weight.
constexpr double kSmallestRatio = 0x1p-40;
// The line search: t in [0, kLongestStep], this many golden-section steps
// (the interval shrinks to 2·0.618^30 ≈ 1e-6).
constexpr double kLongestStep = 2.0;
constexpr int kGoldenSteps = 30;
constexpr double kGolden = 0.6180339887498949;  // (√5 − 1) / 2
// An error this small relative to the largest weighted |H| is rounding.
constexpr double kNegligible = 0x1p-45;
// The rounding of a finished fit's error, relative to the size of its terms.
constexpr double kRounding = 0x1p-40;

double Squared(const Complex& z) { return z.Real() * z.Real() + z.Imag() * z.Imag(); }

bool Finite(const Complex& z) { return std::isfinite(z.Real()) && std::isfinite(z.Imag()); }

// The points' error weights over the largest one, 0 for a dropped point.
struct Scale {
    std::vector<double> w;
    double largest = 0.0;
};

Scale ScaleOf(std::size_t n, const double* W) {
    Scale scale{std::vector<double>(n, 1.0), 1.0};
    if (W == nullptr) {
        return scale;
    }
    scale.largest = 0.0;
    for (std::size_t p = 0; p < n; ++p) {
        scale.largest = W[p] > scale.largest ? W[p] : scale.largest;
    }
    for (std::size_t p = 0; p < n; ++p) {
        scale.w[p] = scale.largest > 0.0 ? W[p] / scale.largest : 0.0;
    }
    return scale;
}

// The best taps so far, their residual and (max ε)² in the scaled weights.
struct Best {
    std::vector<Complex> taps;
    std::vector<Complex> residual;
    double squared = 0.0;
};

// max over the points of (w·|base + t·step|)².
double LargestSquaredError(const std::vector<double>& w, const std::vector<Complex>& base,
                           const std::vector<Complex>& step, double t) {
    double largest = 0.0;
    for (std::size_t p = 0; p < w.size(); ++p) {
        if (w[p] > 0.0) {
            const double e = Squared(Scaled(base[p] + Scaled(step[p], t), w[p]));
            largest = e > largest ? e : largest;
        }
    }
    return largest;
}

// Moves the best taps to the best point on the line through them and the fit.
void Improve(const std::vector<double>& w, const WeightedFit& fit, Best& best) {
    std::vector<Complex> step(best.residual.size());
    for (std::size_t p = 0; p < step.size(); ++p) {
        step[p] = fit.residual[p] - best.residual[p];
    }
    const auto f = [&](double t) { return LargestSquaredError(w, best.residual, step, t); };
    double a = 0.0;
    double b = kLongestStep;
    double c = b - kGolden * (b - a);
    double d = a + kGolden * (b - a);
    double fc = f(c);
    double fd = f(d);
    for (int i = 0; i < kGoldenSteps; ++i) {
        if (fc <= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - kGolden * (b - a);
            fc = f(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + kGolden * (b - a);
            fd = f(d);
        }
    }
    double t = 0.5 * (a + b);
    double ft = f(t);
    const double fOne = f(1.0);  // the fit itself, should the search miss it
    if (fOne < ft) {
        t = 1.0;
        ft = fOne;
    }
    if (!(ft < best.squared)) {
        return;
    }
    for (std::size_t k = 0; k < best.taps.size(); ++k) {
        best.taps[k] += Scaled(fit.taps[k] - best.taps[k], t);
    }
    for (std::size_t p = 0; p < step.size(); ++p) {
        best.residual[p] += Scaled(step[p], t);
    }
    best.squared = ft;
}

bool FiniteAt(const WeightedFit& fit, const std::vector<double>& w) {
    for (const Complex& x : fit.taps) {
        if (!Finite(x)) {
            return false;
        }
    }
    for (std::size_t p = 0; p < w.size(); ++p) {
        if (w[p] > 0.0 && !Finite(fit.residual[p])) {
            return false;
        }
    }
    return true;
}

// The dual bound of a fit with the minimax weights v (u = v·w²):
// Σ v·ε² / Σ v·ε, or 0 when the fit cannot vouch for its residual.
double BoundOf(const std::vector<double>& w, const std::vector<double>& v,
               const std::vector<double>& u, const WeightedFit& fit) {
    double fitted = 0.0;
    double total = 0.0;
    for (std::size_t p = 0; p < w.size(); ++p) {
        if (w[p] > 0.0) {
            const double squared = Squared(fit.residual[p]);
            fitted += u[p] * squared;
            total += v[p] * (w[p] * std::sqrt(squared));
        }
    }
    return fit.exact && total > 0.0 && std::isfinite(fitted) ? fitted / total : 0.0;
}

// What rounding alone leaves of the weighted error R − H of the taps:
// kRounding of the largest W·(|H| + Σ |taps|), a bound on each response's
// terms. Where the optimum is below it (a design the taps meet exactly, up
// to an ill-conditioned basis), no bound can certify the taps, and none
// need to.
double RoundingOf(std::size_t n, const Complex* H, const double* W,
                  const std::vector<Complex>& taps) {
    double sum = 0.0;
    for (const Complex& x : taps) {
        sum += Magnitude(x);
    }
    double largest = 0.0;
    for (std::size_t p = 0; p < n; ++p) {
        const double weight = W == nullptr ? 1.0 : W[p];
        if (weight > 0.0) {
            const double e = weight * (Magnitude(H[p]) + sum);
            largest = e > largest ? e : largest;
        }
    }
    return kRounding * largest;
}

// R(F[p]) − H[p] of the taps.
std::vector<Complex> Residual(std::size_t n, const Complex* H, const ChebyshevDesign& design,
                              const std::vector<Complex>& taps) {
    const Points points{design.fs, design.nTaps, n, H, design.F, nullptr, design.stop};
    std::vector<Complex> residual = Response(FitPasses::Fast, points, taps.data());
    for (std::size_t p = 0; p < n; ++p) {
        residual[p] = residual[p] - H[p];
    }
    return residual;
}

}  // namespace

MinimaxResult FitMinimax(std::size_t n, const Complex* H, const double* W,
                         const WeightedLeastSquares& solve, const ChebyshevDesign* design,
                         const MinimaxSettings& settings) {
    const Scale scale = ScaleOf(n, W);
    const std::vector<double>& w = scale.w;
    double negligible = 0.0;
    for (std::size_t p = 0; p < n; ++p) {
        const double e = w[p] * Magnitude(H[p]);
        negligible = e > negligible ? e : negligible;
    }
    negligible *= kNegligible;
    // The minimax weights v, the momentum factors m and the least-squares
    // weights u = v·w² that the fits take.
    std::vector<double> v(n);
    std::vector<double> m(n, 1.0);
    std::vector<double> u(n);
    for (std::size_t p = 0; p < n; ++p) {
        v[p] = w[p] > 0.0 ? 1.0 : 0.0;
        u[p] = v[p] * (w[p] * w[p]);
    }
    std::vector<double> error(n);

    MinimaxResult result;
    Best best;
    double lower = 0.0;
    const bool finishing = design != nullptr && BarrierAffordable(n, *design);
    const int budget = finishing ? settings.startIterations : settings.maxIterations;
    const int most = budget > 1 ? budget : 1;
    int inexact = 0;
    while (result.iterations < most && inexact < settings.maxInexactIterations) {
        WeightedFit fit = solve(u);
        ++result.iterations;
        inexact += fit.exact ? 0 : 1;
        if (!FiniteAt(fit, w)) {
            if (result.iterations == 1) {
                result.taps = std::move(fit.taps);
                result.residual = std::move(fit.residual);
                result.maxError = kNaN;
                return result;
            }
            break;
        }
        double largest = 0.0;
        for (std::size_t p = 0; p < n; ++p) {
            if (w[p] > 0.0) {
                error[p] = w[p] * std::sqrt(Squared(fit.residual[p]));
                largest = error[p] > largest ? error[p] : largest;
            }
        }
        const double bound = BoundOf(w, v, u, fit);
        lower = bound > lower ? bound : lower;
        if (result.iterations == 1) {
            best.taps = std::move(fit.taps);
            best.residual = std::move(fit.residual);
            best.squared = LargestSquaredError(w, best.residual, best.residual, 0.0);
        } else {
            Improve(w, fit, best);
        }
        const double upper = std::sqrt(best.squared);
        if (upper <= (1.0 + settings.tolerance) * lower || upper <= negligible) {
            result.converged = true;
            break;
        }
        double heaviest = 0.0;
        for (std::size_t p = 0; p < n; ++p) {
            if (w[p] > 0.0) {
                const double ratio = error[p] / largest;
                const double r = ratio > kSmallestRatio ? ratio : kSmallestRatio;
                const double quarter = std::sqrt(std::sqrt(r));
                const double half = std::sqrt(m[p]);
                const double eighth = std::sqrt(std::sqrt(half));
                const double sixteenth = std::sqrt(eighth);
                m[p] = (r * quarter) * (half * (eighth * sixteenth));
                v[p] *= m[p];
                heaviest = v[p] > heaviest ? v[p] : heaviest;
            }
        }
        for (std::size_t p = 0; p < n; ++p) {
            if (w[p] > 0.0) {
                const double relative = v[p] / heaviest;
                v[p] = relative > kWeightFloor ? relative : kWeightFloor;
                u[p] = v[p] * (w[p] * w[p]);
            }
        }
    }

    if (!result.converged && finishing) {
        const auto barrierBound = [&](const std::vector<double>& dual) {
            for (std::size_t p = 0; p < n; ++p) {
                u[p] = dual[p] * (w[p] * w[p]);
            }
            const WeightedFit fit = solve(u);
            ++result.iterations;
            return FiniteAt(fit, w) ? BoundOf(w, dual, u, fit) : 0.0;
        };
        BarrierResult finished =
            SolveByBarrier(n, H, w, *design, best.taps, lower, settings.tolerance, barrierBound);
        result.newtonSteps = finished.steps;
        lower = finished.lower;
        result.converged = finished.upper <= (1.0 + settings.tolerance) * finished.lower;
        if (finished.upper < std::sqrt(best.squared)) {
            best.taps = std::move(finished.taps);
            best.residual = Residual(n, H, *design, best.taps);
        }
    }
    result.lowerBound = scale.largest * lower;
    for (std::size_t p = 0; p < n; ++p) {
        if (w[p] > 0.0) {
            const double e =
                W == nullptr ? Magnitude(best.residual[p]) : W[p] * Magnitude(best.residual[p]);
            result.maxError = e > result.maxError ? e : result.maxError;
        }
    }
    if (!result.converged && finishing) {
        result.converged = result.maxError <= RoundingOf(n, H, W, best.taps);
    }
    result.taps = std::move(best.taps);
    result.residual = std::move(best.residual);
    return result;
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
