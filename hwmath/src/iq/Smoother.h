#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

// The fit of many coefficients as a linear smoother: with weights W', the
// fitted responses are R = S·H, S = A·(Aᴴ·W'·A + λ·I)⁻¹·Aᴴ·W', A the response
// of each unit tap at each point. What the choice of size and the report need
// of S, without storing it.
namespace Morvek::Vantra::Hardware::detail {

struct SmootherPoints {
    double fs;
    std::span<const double> F;
    // The fit's weights W' (all given, none empty).
    std::span<const double> weights;
    // E|δH[p]|².
    std::span<const double> variance;
};

struct Leverage {
    // S[p][p], real and in [0, 1].
    std::vector<double> hat;
    // E|δR(F[p])|² = Σ_q |S[p][q]|²·variance[q].
    std::vector<double> spread;
};

// Empty when Aᴴ·W'·A + λ·I is not positive definite in rounding: the fit then
// truncates, and S is not this one.
std::optional<Leverage> CalculateLeverage(const SmootherPoints& points, int nTaps, double lambda);

}  // namespace Morvek::Vantra::Hardware::detail
