#include "iq/ReceiveCorrection.h"

#include <linalg/Complex.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Stop.h"
#include "iq/Band.h"
#include "iq/CoefficientFit.h"

namespace Morvek::Vantra::Hardware::detail {
namespace {

using Linalg::Complex;

bool Finite(const Complex& z) { return std::isfinite(z.Real()) && std::isfinite(z.Imag()); }

void RequireArguments(std::span<const double> F, std::span<const Tolvane::Complex> Wanted,
                      std::span<const Tolvane::Complex> Image,
                      const IPMath::IQReceiveOptions& options) {
    if (Wanted.size() != F.size() || Image.size() != F.size()) {
        throw std::invalid_argument("IPMath::CreateIQReceiveCorrection: F, Wanted and Image have " +
                                    std::to_string(F.size()) + ", " +
                                    std::to_string(Wanted.size()) + " and " +
                                    std::to_string(Image.size()) + " elements");
    }
    if (!options.W.empty() && options.W.size() != F.size()) {
        throw std::invalid_argument("IPMath::CreateIQReceiveCorrection: W has " +
                                    std::to_string(options.W.size()) + " weights for " +
                                    std::to_string(F.size()) + " points");
    }
    if (std::isnan(options.CaptureSNR) ||
        options.CaptureSNR == -std::numeric_limits<double>::infinity()) {
        throw std::invalid_argument("IPMath::CreateIQReceiveCorrection: CaptureSNR is NaN or -inf");
    }
}

}  // namespace

IPMath::IQCorrection CreateIQReceiveCorrection(double fs, std::int16_t nTaps,
                                               std::span<const double> F,
                                               std::span<const Tolvane::Complex> Wanted,
                                               std::span<const Tolvane::Complex> Image,
                                               const IPMath::IQReceiveOptions& options,
                                               const std::stop_token& stop) {
    RequireArguments(F, Wanted, Image, options);
    const std::size_t n = F.size();
    // A bin's noise power against the wanted output's; 0 for exact captures.
    const double noise = std::pow(10.0, -0.1 * options.CaptureSNR);

    IPMath::IQCorrection result;
    result.Wanted.resize(n);
    result.Uncorrected.resize(n);
    result.Variance.assign(n, 0.0);
    std::vector<Tolvane::Complex> H(n);
    // The tone at +F leaves A(F) at +F and its image at −F; after z = r +
    // v⊛conj(r) the image is Image + V(−F)·conj(Wanted), nulled by
    // V(−F) = −Image/conj(Wanted): the fit is at −F.
    std::vector<double> mirrored(n);
    for (std::size_t p = 0; p < n; ++p) {
        mirrored[p] = -F[p];
        const bool weighed = options.W.empty() || options.W[p] > 0.0;
        const Complex a(Wanted[p].Real, Wanted[p].Imaginary);
        const Complex b(Image[p].Real, Image[p].Imaginary);
        const Complex v = Complex(0.0, 0.0) - b / a.Conjugate();
        if (weighed && (!Finite(v) || !Finite(b) || !(a.SquaredMagnitude() > 0.0))) {
            throw std::invalid_argument("IPMath::CreateIQReceiveCorrection: the outputs of point " +
                                        std::to_string(p) + " give no coefficient");
        }
        result.Wanted[p] = {v.Real(), v.Imag()};
        result.Uncorrected[p] = 10.0 * std::log10(a.SquaredMagnitude() / b.SquaredMagnitude());
        H[p] = Finite(v) ? result.Wanted[p] : Tolvane::Complex{};
        // δv = −δb/conj(a) + b·conj(δa)/conj(a)², each bin of noise `noise`·|a|².
        result.Variance[p] = weighed ? noise * (1.0 + v.SquaredMagnitude()) : 0.0;
    }
    result.Band = FindBand(F, options.W);
    result.OneSided = IsOneSided(result.Band);
    FitCoefficients({fs, nTaps, mirrored, H, options.W, options.Lambda}, Stop(stop), result);
    return result;
}

}  // namespace Morvek::Vantra::Hardware::detail
