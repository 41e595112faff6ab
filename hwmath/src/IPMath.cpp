#include <callguard/CallGuard.h>
#include <hwmath/IPMath.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>

#include "IQImpairment.h"
#include "common/Stop.h"
#include "fir/FIRDesign.h"
#include "fit/Fit.h"
#include "iq/IQCorrection.h"

namespace Morvek::Vantra::Hardware {

double IPMath::CalculateBeta(double i, double q, double iq) {
    const CallGuard::Guard guard;
    return detail::CalculateBeta(i, q, iq);
}

double IPMath::CalculateTheta(double i, double q, double iq) {
    const CallGuard::Guard guard;
    return detail::CalculateTheta(i, q, iq);
}

namespace {

std::vector<Tolvane::Complex> DesignFIRFilter(double fs, std::int16_t nTaps,
                                              std::span<const Tolvane::Complex> H,
                                              std::span<const double> F, const detail::Stop& stop) {
    // Every failure is found before anything is computed: the design counts
    // points in 16 bits and must never see a count other than the true one.
    const std::size_t n = H.size();
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
        throw std::length_error("IPMath::CreateFIRFilter: " + std::to_string(n) +
                                " points, at most 32767");
    }
    if (F.size() < n) {
        throw std::out_of_range("IPMath::CreateFIRFilter: F has " + std::to_string(F.size()) +
                                " frequencies for " + std::to_string(n) + " points");
    }
    if (nTaps < 0) {
        throw std::invalid_argument("IPMath::CreateFIRFilter: nTaps is negative (" +
                                    std::to_string(nTaps) + ")");
    }

    std::vector<Linalg::Complex> responses(n);
    std::vector<double> frequencies(n);
    for (std::size_t p = 0; p < n; ++p) {
        const double imaginary = H[p].Imaginary;
        const double real = H[p].Real;
        responses[p] = Linalg::Complex(real, imaginary);
        frequencies[p] = F[p];
    }
    const std::vector<Linalg::Complex> taps = detail::CreateFIRFilter(
        fs, nTaps, static_cast<std::int16_t>(n), responses.data(), frequencies.data(), stop);

    std::vector<Tolvane::Complex> result(taps.size());
    for (std::size_t t = 0; t < taps.size(); ++t) {
        result[t].Real = taps[t].Real();
        result[t].Imaginary = taps[t].Imag();
    }
    return result;
}

}  // namespace

std::vector<Tolvane::Complex> IPMath::CreateFIRFilter(double fs, std::int16_t nTaps,
                                                      std::span<const Tolvane::Complex> H,
                                                      std::span<const double> F) {
    const CallGuard::Guard guard;
    return DesignFIRFilter(fs, nTaps, H, F, detail::Stop());
}

// The tokens come by value, as the standard library's own functions take them.
std::vector<Tolvane::Complex> IPMath::CreateFIRFilter(
    double fs, std::int16_t nTaps, std::span<const Tolvane::Complex> H, std::span<const double> F,
    std::stop_token stop) {  // NOLINT(performance-unnecessary-value-param)
    const CallGuard::Guard guard;
    return DesignFIRFilter(fs, nTaps, H, F, detail::Stop(stop));
}

namespace {

constexpr std::size_t kMostPointsOrTaps = std::numeric_limits<std::int16_t>::max();
// The fit stores no n × nTaps matrix on its Toeplitz road; its other roads
// are bounded by the memory check.
constexpr std::size_t kMostFitPoints = std::numeric_limits<std::int32_t>::max();

std::vector<Linalg::Complex> FromHost(std::span<const Tolvane::Complex> values) {
    std::vector<Linalg::Complex> result(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        result[i] = Linalg::Complex(values[i].Real, values[i].Imaginary);
    }
    return result;
}

// The fit's frequencies are in the unit of fs: a sample rate of 0, a
// subnormal one (whose inverse overflows) or a non-finite one has no band.
void RequireSampleRate(double fs, const char* function) {
    if (!std::isnormal(fs)) {
        throw std::invalid_argument(std::string(function) +
                                    ": fs is zero, subnormal or not finite");
    }
}

std::vector<Tolvane::Complex> ToHost(const std::vector<Linalg::Complex>& values) {
    std::vector<Tolvane::Complex> result(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        result[i].Real = values[i].Real();
        result[i].Imaginary = values[i].Imag();
    }
    return result;
}

}  // namespace

std::vector<Tolvane::Complex> IPMath::CalculateFIRResponse(double fs,
                                                           std::span<const Tolvane::Complex> taps,
                                                           std::span<const double> F) {
    const CallGuard::Guard guard;
    if (taps.size() > kMostPointsOrTaps) {
        throw std::length_error("IPMath::CalculateFIRResponse: " + std::to_string(taps.size()) +
                                " taps, at most 32767");
    }
    RequireSampleRate(fs, "IPMath::CalculateFIRResponse");
    const std::vector<Linalg::Complex> x = FromHost(taps);
    const detail::fit::Points points{
        fs, static_cast<int>(taps.size()), F.size(), nullptr, F.data(), nullptr};
    return ToHost(detail::fit::CalculateFIRResponse(detail::fit::FitRoad::Fast, points, x.data()));
}

std::vector<Tolvane::Complex> IPMath::CalculateFIRResponse(double fs,
                                                           std::span<const Tolvane::Complex> taps,
                                                           std::span<const double> F,
                                                           double delay) {
    const CallGuard::Guard guard;
    if (taps.size() > kMostPointsOrTaps) {
        throw std::length_error("IPMath::CalculateFIRResponse: " + std::to_string(taps.size()) +
                                " taps, at most 32767");
    }
    RequireSampleRate(fs, "IPMath::CalculateFIRResponse");
    if (!std::isfinite(delay)) {
        throw std::invalid_argument("IPMath::CalculateFIRResponse: the delay is not finite");
    }
    const std::vector<Linalg::Complex> x = FromHost(taps);
    const detail::fit::Points points{
        fs, static_cast<int>(taps.size()), F.size(), nullptr, F.data(), nullptr};
    return ToHost(detail::fit::CalculateFIRResponse(detail::fit::FitRoad::Fast, points, x.data(),
                                                    true, delay));
}

namespace {

IPMath::FIRFit Fit(double fs, std::int16_t nTaps, std::span<const Tolvane::Complex> H,
                   std::span<const double> F, const IPMath::FIRFitOptions& options,
                   const detail::Stop& stop) {
    // As in CreateFIRFilter, every failure is found before any work.
    const std::size_t n = H.size();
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

    const std::vector<Linalg::Complex> responses = FromHost(H);
    const detail::fit::Points points{
        fs,  nTaps, n, responses.data(), F.data(), options.W.empty() ? nullptr : options.W.data(),
        stop};
    detail::fit::FitOptions fitOptions;
    fitOptions.lambda = options.Lambda;
    fitOptions.delayed = options.Delay.has_value();
    fitOptions.delay = options.Delay.value_or(0.0);
    fitOptions.realTaps = options.RealTaps;
    fitOptions.minimax = options.Norm == IPMath::FIRNorm::Max;
    const detail::fit::FitResult fit =
        detail::fit::CreateFIRFit(detail::fit::FitRoad::Fast, points, fitOptions);
    return {ToHost(fit.taps), ToHost(fit.residual),
            fit.maxError,     fit.rmsError,
            fit.condition,    fit.rank,
            fit.tapNorm,      static_cast<IPMath::FIRFitRoad>(fit.solver),
            fit.converged};
}

}  // namespace

IPMath::FIRFit IPMath::CreateFIRFit(double fs, std::int16_t nTaps,
                                    std::span<const Tolvane::Complex> H, std::span<const double> F,
                                    const FIRFitOptions& options) {
    const CallGuard::Guard guard;
    return Fit(fs, nTaps, H, F, options, detail::Stop());
}

IPMath::FIRFit IPMath::CreateFIRFit(double fs, std::int16_t nTaps,
                                    std::span<const Tolvane::Complex> H,
                                    std::span<const double> F) {
    return CreateFIRFit(fs, nTaps, H, F, FIRFitOptions{});
}

IPMath::FIRFit IPMath::CreateFIRFit(
    double fs, std::int16_t nTaps, std::span<const Tolvane::Complex> H, std::span<const double> F,
    const FIRFitOptions& options,
    std::stop_token stop) {  // NOLINT(performance-unnecessary-value-param)
    const CallGuard::Guard guard;
    return Fit(fs, nTaps, H, F, options, detail::Stop(stop));
}

IPMath::FIRFit IPMath::CreateFIRFit(double fs, std::int16_t nTaps,
                                    std::span<const Tolvane::Complex> H, std::span<const double> F,
                                    std::stop_token stop) {
    return CreateFIRFit(fs, nTaps, H, F, FIRFitOptions{}, std::move(stop));
}

double IPMath::CalculateImageRejection(double beta, double theta) {
    const CallGuard::Guard guard;
    return detail::CalculateImageRejection(beta, theta);
}

Tolvane::Complex IPMath::CalculateIQCoefficient(double beta, double theta) {
    const CallGuard::Guard guard;
    const Linalg::Complex w = detail::CalculateIQCoefficient(beta, theta);
    return {w.Real(), w.Imag()};
}

IPMath::IQCorrection IPMath::CreateIQCorrection(
    double fs, std::int16_t nTaps, std::span<const double> F, std::span<const double> I,
    std::span<const double> Q, std::span<const double> IQ, const IQCorrectionOptions& options) {
    const CallGuard::Guard guard;
    return detail::CreateIQCorrection(fs, nTaps, F, I, Q, IQ, options, std::stop_token());
}

IPMath::IQCorrection IPMath::CreateIQCorrection(double fs, std::int16_t nTaps,
                                                std::span<const double> F,
                                                std::span<const double> I,
                                                std::span<const double> Q,
                                                std::span<const double> IQ) {
    return CreateIQCorrection(fs, nTaps, F, I, Q, IQ, IQCorrectionOptions{});
}

IPMath::IQCorrection IPMath::CreateIQCorrection(
    double fs, std::int16_t nTaps, std::span<const double> F, std::span<const double> I,
    std::span<const double> Q, std::span<const double> IQ, const IQCorrectionOptions& options,
    std::stop_token stop) {
    const CallGuard::Guard guard;
    return detail::CreateIQCorrection(fs, nTaps, F, I, Q, IQ, options, std::move(stop));
}

}  // namespace Morvek::Vantra::Hardware
