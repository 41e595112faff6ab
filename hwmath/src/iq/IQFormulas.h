#pragma once

#include <linalg/Complex.h>

// The formulas of one I/Q pair, in one place: β and θ from the three
// readings, and from them the image rejection and the nulling coefficient.
namespace Morvek::Vantra::Hardware::detail {

double CalculateBeta(double i, double q, double iq);
double CalculateTheta(double i, double q, double iq);
double CalculateImageRejection(double beta, double theta);
Linalg::Complex CalculateIQCoefficient(double beta, double theta);

}  // namespace Morvek::Vantra::Hardware::detail
