#include "iq/CoefficientNoise.h"

#include <linalg/Complex.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "iq/IQFormulas.h"

namespace Morvek::Vantra::Hardware::detail {

double CalculateCoefficientVariance(double i, double q, double iq, double variance) {
    using Linalg::Complex;
    // A reading's dB moves an amplitude ratio by the factor e^{k·δ}.
    const double k = std::numbers::ln10 / 20.0;
    const double beta = CalculateBeta(i, q, iq);
    const double theta = CalculateTheta(i, q, iq);
    const double d = beta;
    const double e = std::pow(10.0, (iq - i) * 0.05);

    // sin θ = ((d² + 1) − e²)/(2d), with d moved by q − i and e by iq − i;
    // a common shift of all three readings moves nothing.
    const double cosine = std::cos(theta);
    if (std::isnan(theta)) {
        return theta;
    }
    if (!(cosine > 0.0)) {
        return std::numeric_limits<double>::infinity();
    }
    const double byQ = k * ((d * d - 1.0) + e * e) / (2.0 * d) / cosine;
    const double byIQ = -k * (e * e) / d / cosine;
    const double byI = -(byQ + byIQ);

    // w = (g − 1)/(g + 1), g = β·e^{jθ}: δw = 2g/(g + 1)²·(δβ/β + j·δθ), and
    // δβ/β is k·(δq − δi).
    const Complex g(beta * std::cos(theta), beta * std::sin(theta));
    const Complex plus = g + Complex(1.0, 0.0);
    const double gain =
        4.0 * g.SquaredMagnitude() / (plus.SquaredMagnitude() * plus.SquaredMagnitude());
    const double spread = (2.0 * k * k) + (byQ * byQ + byIQ * byIQ + byI * byI);
    return gain * spread * variance;
}

}  // namespace Morvek::Vantra::Hardware::detail
