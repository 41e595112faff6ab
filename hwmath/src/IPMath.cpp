#include <callguard/CallGuard.h>
#include <hwmath/IPMath.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>

#include "common/Stop.h"
#include "fir/FIRDesign.h"
#include "fit/Fit.h"
#include "fit/HostFit.h"
#include "iq/IQCorrection.h"
#include "iq/IQFormulas.h"
#include "iq/ReceiveCorrection.h"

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
}  // namespace

std::vector<Tolvane::Complex> IPMath::CalculateFIRResponse(double fs,
                                                           std::span<const Tolvane::Complex> taps,
                                                           std::span<const double> F) {
    const CallGuard::Guard guard;
    if (taps.size() > kMostPointsOrTaps) {
        throw std::length_error("IPMath::CalculateFIRResponse: " + std::to_string(taps.size()) +
                                " taps, at most 32767");
    }
    detail::fit::RequireSampleRate(fs, "IPMath::CalculateFIRResponse");
    const std::vector<Linalg::Complex> x = detail::fit::FromHost(taps);
    const detail::fit::Points points{
        fs, static_cast<int>(taps.size()), F.size(), nullptr, F.data(), nullptr};
    return detail::fit::ToHost(
        detail::fit::CalculateFIRResponse(detail::fit::FitPasses::Fast, points, x.data()));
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
    detail::fit::RequireSampleRate(fs, "IPMath::CalculateFIRResponse");
    if (!std::isfinite(delay)) {
        throw std::invalid_argument("IPMath::CalculateFIRResponse: the delay is not finite");
    }
    const std::vector<Linalg::Complex> x = detail::fit::FromHost(taps);
    const detail::fit::Points points{
        fs, static_cast<int>(taps.size()), F.size(), nullptr, F.data(), nullptr};
    return detail::fit::ToHost(detail::fit::CalculateFIRResponse(detail::fit::FitPasses::Fast,
                                                                 points, x.data(), true, delay));
}

IPMath::FIRFit IPMath::CreateFIRFit(double fs, std::int16_t nTaps,
                                    std::span<const Tolvane::Complex> H, std::span<const double> F,
                                    const FIRFitOptions& options) {
    const CallGuard::Guard guard;
    return detail::fit::CreateHostFit(fs, nTaps, H, F, options, detail::Stop());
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
    return detail::fit::CreateHostFit(fs, nTaps, H, F, options, detail::Stop(stop));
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
    std::stop_token stop) {  // NOLINT(performance-unnecessary-value-param)
    const CallGuard::Guard guard;
    return detail::CreateIQCorrection(fs, nTaps, F, I, Q, IQ, options, stop);
}

IPMath::IQCorrection IPMath::CreateIQReceiveCorrection(double fs, std::int16_t nTaps,
                                                       std::span<const double> F,
                                                       std::span<const Tolvane::Complex> Wanted,
                                                       std::span<const Tolvane::Complex> Image,
                                                       const IQReceiveOptions& options) {
    const CallGuard::Guard guard;
    return detail::CreateIQReceiveCorrection(fs, nTaps, F, Wanted, Image, options,
                                             std::stop_token());
}

IPMath::IQCorrection IPMath::CreateIQReceiveCorrection(double fs, std::int16_t nTaps,
                                                       std::span<const double> F,
                                                       std::span<const Tolvane::Complex> Wanted,
                                                       std::span<const Tolvane::Complex> Image) {
    return CreateIQReceiveCorrection(fs, nTaps, F, Wanted, Image, IQReceiveOptions{});
}

IPMath::IQCorrection IPMath::CreateIQReceiveCorrection(
    double fs, std::int16_t nTaps, std::span<const double> F,
    std::span<const Tolvane::Complex> Wanted, std::span<const Tolvane::Complex> Image,
    const IQReceiveOptions& options,
    std::stop_token stop) {  // NOLINT(performance-unnecessary-value-param)
    const CallGuard::Guard guard;
    return detail::CreateIQReceiveCorrection(fs, nTaps, F, Wanted, Image, options, stop);
}

}  // namespace Morvek::Vantra::Hardware
