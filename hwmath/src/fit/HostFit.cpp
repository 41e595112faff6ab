#include "fit/HostFit.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit/Fit.h"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

// The fit stores no n × nTaps matrix on its Toeplitz road; its other roads
// are bounded by the memory check.
constexpr std::size_t kMostFitPoints = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::vector<Linalg::Complex> FromHost(std::span<const Tolvane::Complex> values) {
    std::vector<Linalg::Complex> result(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        result[i] = Linalg::Complex(values[i].Real, values[i].Imaginary);
    }
    return result;
}

std::vector<Tolvane::Complex> ToHost(const std::vector<Linalg::Complex>& values) {
    std::vector<Tolvane::Complex> result(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        result[i].Real = values[i].Real();
        result[i].Imaginary = values[i].Imag();
    }
    return result;
}

void RequireSampleRate(double fs, const char* function) {
    if (!std::isnormal(fs)) {
        throw std::invalid_argument(std::string(function) +
                                    ": fs is zero, subnormal or not finite");
    }
}

void CheckHostFit(double fs, std::size_t n, std::int16_t nTaps, std::span<const double> F,
                  const IPMath::FIRFitOptions& options) {
    if (n > kMostFitPoints) {
        throw std::length_error("IPMath::CreateFIRFit: " + std::to_string(n) +
                                " points, at most 2147483647");
    }
    if (F.size() < n) {
        throw std::out_of_range("IPMath::CreateFIRFit: F has " + std::to_string(F.size()) +
                                " frequencies for " + std::to_string(n) + " points");
    }
    RequireSampleRate(fs, "IPMath::CreateFIRFit");
    if (nTaps < 0) {
        throw std::invalid_argument("IPMath::CreateFIRFit: nTaps is negative (" +
                                    std::to_string(nTaps) + ")");
    }
    if (!options.W.empty() && options.W.size() != n) {
        throw std::invalid_argument("IPMath::CreateFIRFit: W has " +
                                    std::to_string(options.W.size()) + " weights for " +
                                    std::to_string(n) + " points");
    }
    for (std::size_t p = 0; p < options.W.size(); ++p) {
        if (!(options.W[p] >= 0.0) || !std::isfinite(options.W[p])) {
            throw std::invalid_argument("IPMath::CreateFIRFit: weight " + std::to_string(p) +
                                        " is negative or not finite");
        }
    }
    if (!(options.Lambda >= 0.0) || !std::isfinite(options.Lambda)) {
        throw std::invalid_argument("IPMath::CreateFIRFit: Lambda is negative or not finite");
    }
    if (options.Delay.has_value() && !std::isfinite(*options.Delay)) {
        throw std::invalid_argument("IPMath::CreateFIRFit: Delay is not finite");
    }
    if (options.Norm != IPMath::FIRNorm::LeastSquares && options.Norm != IPMath::FIRNorm::Max) {
        throw std::invalid_argument("IPMath::CreateFIRFit: Norm is not a FIRNorm");
    }
    if (options.Norm == IPMath::FIRNorm::Max && options.Lambda != 0.0) {
        throw std::invalid_argument(
            "IPMath::CreateFIRFit: Lambda must be 0 with IPMath::FIRNorm::Max");
    }
}

IPMath::FIRFit CreateHostFit(double fs, std::int16_t nTaps, std::span<const Tolvane::Complex> H,
                             std::span<const double> F, const IPMath::FIRFitOptions& options,
                             const Stop& stop) {
    // As in CreateFIRFilter, every failure is found before any work.
    const std::size_t n = H.size();
    CheckHostFit(fs, n, nTaps, F, options);
    const std::vector<Linalg::Complex> responses = FromHost(H);
    const Points points{
        fs,  nTaps, n, responses.data(), F.data(), options.W.empty() ? nullptr : options.W.data(),
        stop};
    FitOptions fitOptions;
    fitOptions.lambda = options.Lambda;
    fitOptions.delayed = options.Delay.has_value();
    fitOptions.delay = options.Delay.value_or(0.0);
    fitOptions.realTaps = options.RealTaps;
    fitOptions.minimax = options.Norm == IPMath::FIRNorm::Max;
    const FitResult fit = CreateFIRFit(FitPasses::Fast, points, fitOptions);
    return {ToHost(fit.taps), ToHost(fit.residual),
            fit.maxError,     fit.rmsError,
            fit.condition,    fit.rank,
            fit.tapNorm,      static_cast<IPMath::FIRFitRoad>(fit.solver),
            fit.converged};
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
