#include "LagSums.h"

#include <linalg/Complex.h>

#include "common/Angles.h"
#include "fit/Passes.h"

namespace Morvek::Vantra::Hardware::detail::fit {

LagSums::LagSums(int nTaps, bool realTaps, const Kernels& kernels)
    : kernels(kernels),
      nTaps(nTaps),
      c(CentreTap(nTaps)),
      realTaps(realTaps),
      toeplitzRe(static_cast<std::size_t>(nTaps), 0.0),
      toeplitzIm(static_cast<std::size_t>(nTaps), 0.0),
      hankelRe(2 * static_cast<std::size_t>(nTaps) - 1, 0.0),
      hankelIm(2 * static_cast<std::size_t>(nTaps) - 1, 0.0) {}

std::size_t LagSums::Lags(int nTaps) {
    return 2 * static_cast<std::size_t>(LongestDelay(nTaps)) + 1;
}

void LagSums::Add(const double* re, const double* im, double w, double alpha, double beta,
                  double gamma) {
    const double w2 = w * w;
    const double s = w2 * (0.5 * (alpha + gamma));
    const double cRe = w2 * (0.5 * (alpha - gamma));
    const double cIm = -(w2 * beta);
    const auto T = static_cast<std::size_t>(nTaps);
    kernels.addRow(toeplitzRe.data(), re, true, s, T);
    kernels.addRow(toeplitzIm.data(), im, true, s, T);
    // Hankel index q = j + k holds the lag q − 2c: D(q − 2c), conj(D(2c − q))
    // below 2c; each sum takes ĉ·D as Complex's product.
    const auto twoC = 2 * static_cast<std::size_t>(c);
    const Linalg::Complex weight(cRe, cIm);
    kernels.addProducts(hankelRe.data(), hankelIm.data(), re + twoC, im + twoC, -1, -1.0, weight,
                        twoC);
    kernels.addProducts(hankelRe.data() + twoC, hankelIm.data() + twoC, re, im, 1, 1.0, weight,
                        hankelRe.size() - twoC);
}

void LagSums::Write(double* H, std::size_t stride) const {
    const auto T = static_cast<std::size_t>(nTaps);
    for (std::size_t j = 0; j < T; ++j) {
        for (std::size_t k = j; k < T; ++k) {
            // conj(r_j)·r_k sums to the lag k − j, r_j·r_k to j + k.
            const double aRe = toeplitzRe[k - j];
            const double aIm = toeplitzIm[k - j];
            const double bRe = hankelRe[j + k];
            const double bIm = hankelIm[j + k];
            if (realTaps) {
                H[j * stride + k] = aRe + bRe;
                continue;
            }
            double* even = &H[2 * j * stride + 2 * k];
            double* odd = &H[(2 * j + 1) * stride + 2 * k];
            even[0] = aRe + bRe;
            even[1] = -aIm - bIm;
            if (k > j) {
                odd[0] = aIm - bIm;
            }
            odd[1] = aRe - bRe;
        }
    }
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
