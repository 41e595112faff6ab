#include "Fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Minimax.h"
#include "Orthogonal.h"
#include "Passes.h"
#include "Toeplitz.h"
#include "common/MemoryLimit.h"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

using Linalg::Complex;

// Up to this condition a least-squares fit's misfit is the optimum's to 1e-6.
constexpr double kExactConditionLimit = 1e12;
// The largest table of unit values the minimax fit keeps for its fits.
constexpr std::uint64_t kMinimaxUnitBytes = std::uint64_t{1} << 22;

std::size_t PointsOfPositiveWeight(const Points& points) {
    if (points.W == nullptr) {
        return points.n;
    }
    std::size_t count = 0;
    for (std::size_t p = 0; p < points.n; ++p) {
        count += points.W[p] > 0.0 ? 1 : 0;
    }
    return count;
}

// Only the weights' ratios matter. Weights far from 1 are scaled by a power of
// four (exactly, and exactly so in their square roots) to bring the largest
// into [1, 4); lambda with them. Weights within 2^±128 of 1 are left as they
// are: no sum of the fit can overflow or vanish from them.
class Normalised {
public:
    Normalised(const Points& given, double lambda) : points(given), lambda(lambda) {
        if (given.W == nullptr) {
            return;
        }
        double largest = 0.0;
        for (std::size_t p = 0; p < given.n; ++p) {
            largest = given.W[p] > largest ? given.W[p] : largest;
        }
        constexpr double kHigh = 0x1p128;
        constexpr double kLow = 0x1p-128;
        if (!(largest > 0.0) || (largest <= kHigh && largest >= kLow)) {
            return;
        }
        int exponent = 0;
        std::frexp(largest, &exponent);           // largest = m·2^exponent, 0.5 ≤ m < 1
        const int quarter = (exponent - 1) >> 1;  // largest·4^−quarter in [1, 4)
        weights.resize(given.n);
        for (std::size_t p = 0; p < given.n; ++p) {
            weights[p] = std::ldexp(given.W[p], -2 * quarter);
        }
        points.W = weights.data();
        this->lambda = std::ldexp(lambda, -2 * quarter);
    }

    Points points;
    double lambda;

private:
    std::vector<double> weights;
};

bool IsFinite(const Complex& z) { return std::isfinite(z.Real()) && std::isfinite(z.Imag()); }

// Responses far from 1 are scaled by a power of two, which brings the largest
// part into [0.5, 1), for the solve, and the taps scaled back exactly, the fit
// being linear in H: none of the solvers' sums, nor the minimax barrier's
// squares, can then overflow or vanish. Responses within 2^±100 of 1 are left
// as they are, as are non-finite ones.
class ResponseScale {
public:
    explicit ResponseScale(const Points& given) : H(given.H) {
        double largest = 0.0;
        for (std::size_t p = 0; p < given.n; ++p) {
            const double part =
                std::fmax(std::fabs(given.H[p].Real()), std::fabs(given.H[p].Imag()));
            largest = part > largest ? part : largest;
        }
        constexpr double kHigh = 0x1p100;
        constexpr double kLow = 0x1p-100;
        if (!(largest < kInfinity) || largest == 0.0 || (largest <= kHigh && largest >= kLow)) {
            return;
        }
        std::frexp(largest, &exponent);
        scaled.resize(given.n);
        for (std::size_t p = 0; p < given.n; ++p) {
            scaled[p] = ScaledBy(given.H[p], -exponent);
        }
        H = scaled.data();
    }

    static Complex ScaledBy(const Complex& z, int exponent) {
        return {std::ldexp(z.Real(), exponent), std::ldexp(z.Imag(), exponent)};
    }

    const Complex* H;
    int exponent = 0;

private:
    Vector scaled;
};

// The factor R(F[p]) gains when the taps move from the centre's delay c to
// `delay`: E(−ω·(c − delay)), from its own cosine and sine.
Complex DelayRotation(const Points& points, std::size_t p, double delay) {
    const double shift = static_cast<double>(CentreTap(points.nTaps)) - delay;
    return UnitAt(-(shift * AngleStep(points.fs, points.F[p])));
}

// Whether the fit's delay differs from the centre tap's; exactly the centre
// keeps the centre's bits.
bool Delayed(const Points& points, bool delayed, double delay) {
    return delayed && delay != static_cast<double>(CentreTap(points.nTaps));
}

// The points' unit values up to the last tap, made into `table` where the
// fast passes read them and they take at most `limit` bytes; null elsewhere.
const UnitTable* MakeUnitTable(FitPasses passes, const Points& points, std::uint64_t limit,
                               std::optional<UnitTable>& table) {
    const int last = points.nTaps - 1;
    if (passes != FitPasses::Fast || UnitTable::Bytes(points.n, last) > limit) {
        return nullptr;
    }
    fir::RequireMemory(UnitTable::Bytes(points.n, last));
    table.emplace(points, last, WidestKernels());
    return &*table;
}

// A gap between the points wider than this many times 1/nTaps of the circle
// leaves the normal matrix eigenvalues far below its largest, those of the
// gap's frequencies: the Toeplitz attempt then all but always gives way.
constexpr double kWideGapTaps = 4.0;

// Whether the points, folded onto the circle, leave such a gap. Only where
// the roads' unit values are made matters it; their bits are the same.
bool LeavesWideGap(const Points& points) {
    std::vector<double> w(points.n);
    for (std::size_t p = 0; p < points.n; ++p) {
        w[p] = FoldedAngleStep(points.fs, points.F[p]);
        if (!std::isfinite(w[p])) {
            return false;
        }
    }
    if (w.empty()) {
        return false;
    }
    std::sort(w.begin(), w.end());
    double gap = kTwoPi - (w.back() - w.front());
    for (std::size_t p = 1; p < w.size(); ++p) {
        gap = w[p] - w[p - 1] > gap ? w[p] - w[p - 1] : gap;
    }
    return gap * points.nTaps > kWideGapTaps * kTwoPi;
}

Solution Solve(FitPasses passes, const Points& points, double lambda, bool realTaps) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    Solution solution;
    if (T == 0) {
        solution.condition = 1.0;
        return solution;
    }
    const std::size_t positive = PointsOfPositiveWeight(points);
    if (!realTaps && lambda == 0.0 && positive < T) {
        return SolveLeastNorm(passes, points);
    }
    // Every pass of the QR and SVD roads reads the points' unit values from
    // one table, where it is small: the stored matrix, the rank test and each
    // refinement. Where the points leave a wide gap the normal equations read
    // it too, the Toeplitz attempt being all but sure to give way; elsewhere
    // the Toeplitz road holds no n × nTaps array. A caller's table (the
    // minimax fit's, over the same points) serves them all.
    std::optional<UnitTable> table;
    Points tabled = points;
    if (tabled.units != nullptr && tabled.units->Last() < points.nTaps - 1) {
        tabled.units = nullptr;
    }
    const auto makeTable = [&] {
        if (tabled.units == nullptr) {
            tabled.units = MakeUnitTable(passes, points, kUnitTableBytes, table);
        }
    };
    // Real taps are under-determined with fewer than T real equations; the
    // singular values of the stacked problem find their least norm.
    const bool underDetermined = realTaps && lambda == 0.0 && 2 * positive < T;
    if (underDetermined) {
        makeTable();
        solution = SolveByQR(passes, tabled, lambda, realTaps, {});
        solution.condition = kInfinity;
    } else {
        if (LeavesWideGap(points)) {
            makeTable();
        }
        Sums normal = NormalEquations(passes, tabled);
        if (!SolveByToeplitz(passes, tabled, normal, lambda, realTaps, solution)) {
            makeTable();
            solution = SolveByQR(passes, tabled, lambda, realTaps, normal.first);
        }
    }
    if (realTaps) {
        for (Complex& x : solution.taps) {
            x = Complex(x.Real(), 0.0);
        }
        solution.response.clear();  // of the taps before their zeros were made +0.0
    }
    return solution;
}

// The least-squares fit in the centre's convention (H already rotated), with
// the response of its taps, none worse than zero taps.
Solution LeastSquares(FitPasses passes, const Points& points, double lambda, bool realTaps) {
    Solution solution = Solve(passes, points, lambda, realTaps);
    if (solution.response.empty()) {
        solution.response = CalculateFIRResponse(passes, points, solution.taps.data());
    }
    if (solution.solver != Solver::SVD) {
        return solution;
    }
    // Rounding alone cannot make a solver's taps fit worse than none; should
    // one, zero taps are the better answer.
    if (WorseThanZeroTaps(points, solution.response, solution.taps, lambda)) {
        solution.taps.assign(solution.taps.size(), Complex());
        solution.response.assign(points.n, Complex());
        solution.solver = Solver::Zero;
        solution.rank = 0;
    }
    return solution;
}

}  // namespace

bool WorseThanZeroTaps(const Points& points, const Vector& response, const Vector& taps,
                       double lambda) {
    double weighted = 0.0;
    double wanted = 0.0;
    for (std::size_t p = 0; p < points.n; ++p) {
        const double weight = points.W == nullptr ? 1.0 : points.W[p];
        weighted += weight * (response[p] - points.H[p]).SquaredMagnitude();
        wanted += weight * points.H[p].SquaredMagnitude();
    }
    const double norm = Norm(taps);
    return weighted + lambda * norm * norm > wanted;
}

FitResult CreateFIRFit(FitPasses passes, const Points& given, const FitOptions& options) {
    given.stop.Check();
    const Normalised normalised(given, options.lambda);
    Points points = normalised.points;
    const double lambda = normalised.lambda;
    const ResponseScale responses(given);
    points.H = responses.H;
    const bool delayed = Delayed(points, options.delayed, options.delay);
    // In the centre's convention the wanted responses are H·E(ω·(c − delay))⁻¹.
    Vector rotated;
    if (delayed) {
        rotated.resize(points.n);
        for (std::size_t p = 0; p < points.n; ++p) {
            rotated[p] = points.H[p] * DelayRotation(points, p, options.delay).Conjugate();
        }
        points.H = rotated.data();
    }

    FitResult result{};
    result.converged = true;
    Solution solution;
    std::optional<UnitTable> units;  // outlives every pass that reads points.units
    if (options.minimax) {
        Solution last;
        const ChebyshevDesign design{points.fs, points.nTaps, points.F, options.realTaps,
                                     points.stop};
        // Every fit of the iteration is over the same points: their unit
        // values made once (the same bits as each pass would make them).
        if (points.nTaps > 0) {
            points.units = MakeUnitTable(passes, points, kMinimaxUnitBytes, units);
        }
        const MinimaxResult minimax = FitMinimax(
            points.n, points.H, given.W,
            [&](const std::vector<double>& u) {
                points.stop.Check();  // once an iteration; the fit checks its own work
                Points weighted = points;
                weighted.W = u.data();
                const Normalised scaled(weighted, 0.0);
                last = LeastSquares(passes, scaled.points, 0.0, options.realTaps);
                // Only a substituted fit of condition up to 1e12 vouches for
                // its misfit to far better than the iteration's tolerance; a
                // truncated one or zero taps do not.
                const bool substituted =
                    last.solver == Solver::Toeplitz || last.solver == Solver::QR;
                WeightedFit fit{last.taps, std::move(last.response),
                                substituted && last.condition <= kExactConditionLimit};
                for (std::size_t p = 0; p < points.n; ++p) {
                    fit.residual[p] = fit.residual[p] - points.H[p];
                }
                return fit;
            },
            &design);
        solution = std::move(last);
        solution.taps = minimax.taps;
        solution.response.clear();
        // With no taps the one answer there is, is the optimum.
        result.converged = minimax.converged || points.nTaps == 0;
    } else {
        solution = LeastSquares(passes, points, lambda, options.realTaps);
    }
    result.taps = std::move(solution.taps);
    result.condition = solution.condition;
    result.rank = solution.rank;
    result.solver = solution.solver;
    // R − H of the taps, from the solver's responses where it left them.
    const auto residualOf = [&](const Complex* H, std::vector<Complex> R) {
        if (delayed) {
            R = CalculateFIRResponse(passes, given, result.taps.data(), true, options.delay);
        } else if (R.empty()) {
            R = CalculateFIRResponse(passes, given, result.taps.data());
        }
        for (std::size_t p = 0; p < given.n; ++p) {
            R[p] = R[p] - H[p];
        }
        return R;
    };
    // Back to the scale of H, exactly but where a tap leaves the range; the
    // residual is then R − H of those taps, to the bit. Only where R
    // overflows is it that of the scaled taps scaled back.
    const int e = responses.exponent;
    std::vector<Complex> large;
    if (e != 0) {
        if (e > 0) {
            large = residualOf(responses.H, std::move(solution.response));
        }
        for (Complex& x : result.taps) {
            x = ResponseScale::ScaledBy(x, e);
        }
        solution.response.clear();
    }
    result.residual = residualOf(given.H, std::move(solution.response));
    double maxError = 0.0;
    double weights = 0.0;
    for (std::size_t p = 0; p < points.n; ++p) {
        Complex& r = result.residual[p];
        if (!large.empty() && !IsFinite(r) && IsFinite(given.H[p])) {
            r = ResponseScale::ScaledBy(large[p], e);
        }
        double error = Magnitude(r);
        if (options.minimax) {
            // The minimax fit's error is weighted; dropped points do not count.
            const double errorWeight = given.W == nullptr ? 1.0 : given.W[p];
            error = errorWeight > 0.0 ? errorWeight * error : 0.0;
        }
        // A NaN error makes the maximum NaN, and it stays so.
        if (!std::isnan(maxError) && (std::isnan(error) || error > maxError)) {
            maxError = error;
        }
        weights += points.W == nullptr ? 1.0 : points.W[p];
    }
    const SumOfSquares weighted(result.residual.data(), points.n, [&](std::size_t p) {
        return points.W == nullptr ? 1.0 : points.W[p];
    });
    result.maxError = maxError;
    result.rmsError = weighted.Root(weights);
    result.tapNorm = Norm(result.taps);
    return result;
}

FitResult CreateFIRFit(FitPasses passes, const Points& points, double lambda) {
    FitOptions options;
    options.lambda = lambda;
    return CreateFIRFit(passes, points, options);
}

std::vector<Complex> CalculateFIRResponse(FitPasses passes, const Points& points,
                                          const Complex* taps) {
    return Response(passes, points, taps);
}

std::vector<Complex> CalculateFIRResponse(FitPasses passes, const Points& points,
                                          const Complex* taps, bool delayed, double delay) {
    std::vector<Complex> R = Response(passes, points, taps);
    if (Delayed(points, delayed, delay)) {
        for (std::size_t p = 0; p < points.n; ++p) {
            R[p] = R[p] * DelayRotation(points, p, delay);
        }
    }
    return R;
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
