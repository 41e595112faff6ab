#include "Cancellation.h"

#include <cmath>

namespace Morvek::Vantra::NPR::detail {
double CalculateProbe1Phase(double) { return 0.0; }

double CalculateProbe1Power(double power) { return power; }

double CalculateProbe2Phase(double p1, double p2) {
    const double d = p2 - p1;
    // A multiplication by 0.1, not a division by 10: they round differently.
    const double r = std::pow(10.0, d * 0.1);
    double x = 1.0 - r * 0.5;
    // r >= 0 keeps x <= 1; a NaN x fails the test and stays NaN.
    if (x < -1.0) {
        x = -1.0;
    }
    return std::acos(x);
}

double CalculateCancelPhase(double p1, double p2) { return kTwoPi - CalculateProbe2Phase(p1, p2); }

double CalculateFinalPhase(double p1, double p2, double p3, double p4) {
    const double phi = CalculateProbe2Phase(p1, p2);
    return p3 < p4 ? phi : kTwoPi - phi;
}

double CalculateFinalPower(double, double, double p3, double p4) { return p3 < p4 ? p3 : p4; }

}  // namespace Morvek::Vantra::NPR::detail
