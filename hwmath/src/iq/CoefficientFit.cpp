#include "iq/CoefficientFit.h"

#include <linalg/Complex.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "fit/Fit.h"
#include "fit/HostFit.h"

namespace Morvek::Vantra::Hardware::detail {
namespace {

using Linalg::Complex;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

Complex FromHost(const Tolvane::Complex& z) { return {z.Real, z.Imaginary}; }

// Exact coefficients: the fit of nTaps taps, judged by its misfit.
void FitExact(const Coefficients& c, const Stop& stop, IPMath::IQCorrection& result) {
    const std::size_t n = c.F.size();
    IPMath::FIRFitOptions fitOptions;
    fitOptions.W = c.W;
    fitOptions.Lambda = c.lambda;
    result.Fit = fit::CreateHostFit(c.fs, c.nTaps, c.H, c.F, fitOptions, stop);
    result.Taps = result.Fit.Taps;

    const std::vector<Linalg::Complex> taps = fit::FromHost(result.Taps);
    const fit::Points points{c.fs, static_cast<int>(taps.size()), n, nullptr, c.F.data(), nullptr};
    const std::vector<Linalg::Complex> response =
        fit::CalculateFIRResponse(fit::FitPasses::Fast, points, taps.data());
    result.ImageRejection.resize(n);
    result.WorstImageRejection = kInfinity;
    for (std::size_t p = 0; p < n; ++p) {
        const Complex left = response[p] - FromHost(result.Wanted[p]);
        const double rejection = -20.0 * std::log10(left.Magnitude());
        result.ImageRejection[p] = rejection;
        // A NaN makes the worst NaN, and it stays so.
        if ((c.W.empty() || c.W[p] > 0.0) && !std::isnan(result.WorstImageRejection) &&
            (std::isnan(rejection) || rejection < result.WorstImageRejection)) {
            result.WorstImageRejection = rejection;
        }
    }
    result.WorstImageRejectionLow = result.WorstImageRejection;
    result.Lambda = c.lambda;
}

void FitNoisy(const Coefficients& c, const Stop& stop, IPMath::IQCorrection& result) {
    ChosenFit chosen = ChooseFit(c, result.Variance, stop);
    result.Fit = std::move(chosen.fit);
    result.Taps = result.Fit.Taps;
    result.ImageRejection = std::move(chosen.imageRejection);
    result.WorstImageRejection = chosen.worst;
    result.WorstImageRejectionLow = chosen.worstLow;
    result.Lambda = chosen.lambda;
}

}  // namespace

void FitCoefficients(const Coefficients& points, const Stop& stop, IPMath::IQCorrection& result) {
    // The noisy road fits other weights and sizes: the host's are checked first.
    IPMath::FIRFitOptions checked;
    checked.W = points.W;
    checked.Lambda = points.lambda;
    fit::CheckHostFit(points.fs, points.H.size(), points.nTaps, points.F, checked);
    bool noisy = false;
    for (const double v : result.Variance) {
        noisy = noisy || v != 0.0;
    }
    if (noisy) {
        FitNoisy(points, stop, result);
    } else {
        FitExact(points, stop, result);
    }
    result.TapCount = static_cast<std::int16_t>(result.Taps.size());
}

}  // namespace Morvek::Vantra::Hardware::detail
