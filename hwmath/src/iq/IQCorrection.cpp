#include "IQCorrection.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Stop.h"
#include "iq/Band.h"
#include "iq/CoefficientFit.h"
#include "iq/CoefficientNoise.h"
#include "iq/IQFormulas.h"

namespace Morvek::Vantra::Hardware::detail {
namespace {

using Linalg::Complex;

// The readings, weights and checks in one place: what a point is made of.
struct Readings {
    std::span<const double> F, I, Q, IQ, W;

    std::size_t Size() const { return F.size(); }
    bool Weighed(std::size_t p) const { return W.empty() || W[p] > 0.0; }
};

void RequireSameLengths(const Readings& r) {
    if (r.I.size() != r.Size() || r.Q.size() != r.Size() || r.IQ.size() != r.Size()) {
        throw std::invalid_argument("IPMath::CreateIQCorrection: F, I, Q and IQ have " +
                                    std::to_string(r.Size()) + ", " + std::to_string(r.I.size()) +
                                    ", " + std::to_string(r.Q.size()) + " and " +
                                    std::to_string(r.IQ.size()) + " elements");
    }
    // Read before the fit checks it, to tell which points take part.
    if (!r.W.empty() && r.W.size() != r.Size()) {
        throw std::invalid_argument("IPMath::CreateIQCorrection: W has " +
                                    std::to_string(r.W.size()) + " weights for " +
                                    std::to_string(r.Size()) + " points");
    }
}

void RequireNoise(const IPMath::IQCorrectionOptions& options) {
    if (!(options.ReadingNoise >= 0.0) || !std::isfinite(options.ReadingNoise)) {
        throw std::invalid_argument(
            "IPMath::CreateIQCorrection: ReadingNoise is negative or not finite");
    }
    if (!(options.ReadingStep >= 0.0) || !std::isfinite(options.ReadingStep)) {
        throw std::invalid_argument(
            "IPMath::CreateIQCorrection: ReadingStep is negative or not finite");
    }
}

Tolvane::Complex ToHost(const Complex& z) { return {z.Real(), z.Imag()}; }

// Each Wanted's variance from the noise of its three readings.
void FindVariances(const Readings& readings, double readingVariance, IPMath::IQCorrection& result) {
    for (std::size_t p = 0; p < readings.Size(); ++p) {
        const double variance = CalculateCoefficientVariance(readings.I[p], readings.Q[p],
                                                             readings.IQ[p], readingVariance);
        if (readings.Weighed(p) && (!(variance > 0.0) || !std::isfinite(variance))) {
            throw std::invalid_argument("IPMath::CreateIQCorrection: the readings of point " +
                                        std::to_string(p) +
                                        " fix the coefficient's noise at no finite variance");
        }
        result.Variance[p] = readings.Weighed(p) ? variance : 0.0;
    }
}

}  // namespace

IPMath::IQCorrection CreateIQCorrection(double fs, std::int16_t nTaps, std::span<const double> F,
                                        std::span<const double> I, std::span<const double> Q,
                                        std::span<const double> IQ,
                                        const IPMath::IQCorrectionOptions& options,
                                        const std::stop_token& stop) {
    const Readings readings{F, I, Q, IQ, options.W};
    RequireSameLengths(readings);
    RequireNoise(options);
    const std::size_t n = readings.Size();

    IPMath::IQCorrection result;
    result.Wanted.resize(n);
    result.Uncorrected.resize(n);
    result.Variance.assign(n, 0.0);
    // What the fit is given: a point that takes no part may have no angle, and
    // its NaN would reach the sums even at weight 0.
    std::vector<Tolvane::Complex> H(n);
    for (std::size_t p = 0; p < n; ++p) {
        const double beta = CalculateBeta(I[p], Q[p], IQ[p]);
        const double theta = CalculateTheta(I[p], Q[p], IQ[p]);
        if (std::isnan(theta) && readings.Weighed(p)) {
            throw std::invalid_argument("IPMath::CreateIQCorrection: the readings of point " +
                                        std::to_string(p) + " fit no angle");
        }
        result.Wanted[p] = ToHost(CalculateIQCoefficient(beta, theta));
        result.Uncorrected[p] = CalculateImageRejection(beta, theta);
        H[p] = std::isnan(theta) ? Tolvane::Complex{} : result.Wanted[p];
    }
    result.Band = FindBand(F, options.W);
    result.OneSided = IsOneSided(result.Band);

    // Quantisation is uniform noise of step²/12, independent of the rest.
    const double readingVariance = options.ReadingNoise * options.ReadingNoise +
                                   options.ReadingStep * options.ReadingStep / 12.0;
    if (readingVariance != 0.0) {
        FindVariances(readings, readingVariance, result);
    }
    FitCoefficients({fs, nTaps, F, H, options.W, options.Lambda}, Stop(stop), result);
    return result;
}

}  // namespace Morvek::Vantra::Hardware::detail
