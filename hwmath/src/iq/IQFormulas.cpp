#include "iq/IQFormulas.h"

#include <cmath>
#include <limits>

namespace Morvek::Vantra::Hardware::detail {
namespace {

// Amplitude ratio of a dB difference. A multiplication by 0.05, not a
// division by 20: the two round differently.
double AmplitudeRatio(double difference) { return std::pow(10.0, difference * 0.05); }

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

double CalculateBeta(double i, double q, double) { return AmplitudeRatio(q - i); }

double CalculateTheta(double i, double q, double iq) {
    const double d = AmplitudeRatio(q - i);
    const double e = AmplitudeRatio(iq - i);
    // Law of cosines solved for sin θ: e² = 1 + d² − 2·d·sin θ.
    const double x = ((d * d + 1.0) - e * e) / (d + d);
    return std::asin(x);
}

double CalculateImageRejection(double beta, double theta) {
    const double squares = 1.0 + beta * beta;
    const double cross = (2.0 * beta) * std::cos(theta);
    const double denominator = squares - cross;
    // (β − cos θ)² + sin² θ, which is never negative: a denominator that
    // rounds to 0 or below belongs to a pair within rounding of perfect.
    if (denominator <= 0.0) {
        return kInfinity;
    }
    return 10.0 * std::log10((squares + cross) / denominator);
}

Linalg::Complex CalculateIQCoefficient(double beta, double theta) {
    using Linalg::Complex;
    const Complex g(beta * std::cos(theta), beta * std::sin(theta));
    const Complex one(1.0, 0.0);
    return (g - one) / (g + one);
}

}  // namespace Morvek::Vantra::Hardware::detail
