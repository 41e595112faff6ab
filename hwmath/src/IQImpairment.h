#pragma once

// The IQ impairment calculations behind IPMath.
namespace Morvek::Vantra::Hardware::detail {

double CalculateBeta(double i, double q, double iq);
double CalculateTheta(double i, double q, double iq);

}  // namespace Morvek::Vantra::Hardware::detail
