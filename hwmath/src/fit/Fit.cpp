#include "Fit.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "Orthogonal.h"
#include "Toeplitz.h"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

using Linalg::Complex;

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

Solution Solve(FitRoad road, const Points& points, double lambda) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    Solution solution;
    if (T == 0) {
        solution.condition = 1.0;
        return solution;
    }
    if (lambda == 0.0 && PointsOfPositiveWeight(points) < T) {
        return SolveLeastNorm(points);
    }
    if (SolveByToeplitz(road, points, lambda, solution)) {
        return solution;
    }
    return SolveByQR(road, points, lambda);
}

}  // namespace

FitResult CreateFIRFit(FitRoad road, const Points& given, double givenLambda) {
    const Normalised normalised(given, givenLambda);
    const Points& points = normalised.points;
    const double lambda = normalised.lambda;
    Solution solution = Solve(road, points, lambda);

    FitResult result{};
    result.taps = std::move(solution.taps);
    result.condition = solution.condition;
    result.rank = solution.rank;
    result.solver = solution.solver;
    result.residual = std::move(solution.response);
    if (result.residual.empty()) {
        result.residual = CalculateFIRResponse(road, points, result.taps.data());
    }
    double weighted = 0.0;
    double wanted = 0.0;
    for (std::size_t p = 0; p < points.n; ++p) {
        const double weight = points.W == nullptr ? 1.0 : points.W[p];
        result.residual[p] = result.residual[p] - points.H[p];
        weighted += weight * result.residual[p].SquaredMagnitude();
        wanted += weight * points.H[p].SquaredMagnitude();
    }
    // Rounding alone cannot make a solver's taps fit worse than none; should
    // one, zero taps are the better answer.
    if (weighted + lambda * Norm(result.taps) * Norm(result.taps) > wanted &&
        result.solver == Solver::SVD) {
        result.taps.assign(result.taps.size(), Complex());
        result.solver = Solver::Zero;
        result.rank = 0;
        for (std::size_t p = 0; p < points.n; ++p) {
            result.residual[p] = Complex() - points.H[p];
        }
    }

    double maxError = 0.0;
    weighted = 0.0;
    double weights = 0.0;
    for (std::size_t p = 0; p < points.n; ++p) {
        const Complex& r = result.residual[p];
        const double error = Magnitude(r);
        // A NaN error makes the maximum NaN, and it stays so.
        if (!std::isnan(maxError) && (std::isnan(error) || error > maxError)) {
            maxError = error;
        }
        const double weight = points.W == nullptr ? 1.0 : points.W[p];
        weighted += weight * r.SquaredMagnitude();
        weights += weight;
    }
    result.maxError = maxError;
    result.rmsError = std::sqrt(weighted / weights);
    result.tapNorm = Norm(result.taps);
    return result;
}

std::vector<Complex> CalculateFIRResponse(FitRoad road, const Points& points, const Complex* taps) {
    return Response(road, points, taps);
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
