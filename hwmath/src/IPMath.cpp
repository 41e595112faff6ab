#include <callguard/CallGuard.h>
#include <hwmath/IPMath.h>

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

#include "FIRDesign.h"
#include "IQImpairment.h"

namespace Morvek::Vantra::Hardware {

double IPMath::CalculateBeta(double i, double q, double iq) {
    const CallGuard::Guard guard;
    return detail::CalculateBeta(i, q, iq);
}

double IPMath::CalculateTheta(double i, double q, double iq) {
    const CallGuard::Guard guard;
    return detail::CalculateTheta(i, q, iq);
}

std::vector<Tolvane::Complex> IPMath::CreateFIRFilter(double fs, std::int16_t nTaps,
                                                      std::span<const Tolvane::Complex> H,
                                                      std::span<const double> F) {
    const CallGuard::Guard guard;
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
        fs, nTaps, static_cast<std::int16_t>(n), responses.data(), frequencies.data());

    std::vector<Tolvane::Complex> result(taps.size());
    for (std::size_t t = 0; t < taps.size(); ++t) {
        result[t].Real = taps[t].Real();
        result[t].Imaginary = taps[t].Imag();
    }
    return result;
}

}  // namespace Morvek::Vantra::Hardware
