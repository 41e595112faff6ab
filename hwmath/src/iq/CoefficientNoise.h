#pragma once

// How the noise of the three readings of one pair reaches its nulling
// coefficient.
namespace Morvek::Vantra::Hardware::detail {

// E|δw|² of w = CalculateIQCoefficient(β, θ), β and θ from the readings i, q
// and iq, when each reading carries independent noise of `variance` dB², to
// first order. NaN where θ is NaN; +∞ where θ = ±π/2, at which the readings
// fix no angle to first order.
double CalculateCoefficientVariance(double i, double q, double iq, double variance);

}  // namespace Morvek::Vantra::Hardware::detail
