#include "IQImpairment.h"

#include <cmath>

namespace Morvek::Vantra::Hardware::detail {
namespace {

// Amplitude ratio of a dB difference. A multiplication by 0.05, not a
// division by 20: the two round differently.
double AmplitudeRatio(double difference) { return std::pow(10.0, difference * 0.05); }

}  // namespace

double CalculateBeta(double i, double q, double) { return AmplitudeRatio(q - i); }

double CalculateTheta(double i, double q, double iq) {
    const double d = AmplitudeRatio(q - i);
    const double e = AmplitudeRatio(iq - i);
    // Law of cosines solved for sin θ: e² = 1 + d² − 2·d·sin θ.
    const double x = ((d * d + 1.0) - e * e) / (d + d);
    return std::asin(x);
}

}  // namespace Morvek::Vantra::Hardware::detail
