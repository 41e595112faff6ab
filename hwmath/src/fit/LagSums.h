#pragma once

#include <cstddef>
#include <vector>

#include "fit/KernelSet.h"

// The Gram matrix of the barrier's rows in the taps' own coordinates, from
// sums over the points of one value a lag: each point's rows are
// r_k = w·D(k − c), so that its 2 × 2-weighted contribution
// α·Re(r)·Re(r)ᵀ + β·(Re(r)·Im(r)ᵀ + Im(r)·Re(r)ᵀ) + γ·Im(r)·Im(r)ᵀ is
// s·conj(r)·rᵀ + Re(ĉ·r·rᵀ) with s = (α + γ)/2 and ĉ = (α − γ)/2 − i·β:
// a Toeplitz matrix of the lags k − j plus a Hankel one of j + k − 2c. O(nTaps)
// a point instead of the O(nTaps²) of the rows' products.
namespace Morvek::Vantra::Hardware::detail::fit {

class LagSums {
public:
    // The sums' loops in `kernels`' vectors (every set gives the same bits).
    LagSums(int nTaps, bool realTaps, const Kernels& kernels);

    // The unit values a point must give: D(0 … Lags(nTaps) − 1).
    static std::size_t Lags(int nTaps);

    // A point of weight w, its unit values re/im (D(0 …)) and its 2 × 2 weight.
    void Add(const double* re, const double* im, double w, double alpha, double beta, double gamma);

    // The Gram's upper triangle into H (row-major, rows `stride` apart), over
    // the taps' real coordinates: (Re x_k, Im x_k) interleaved, or x_k alone
    // with real taps.
    void Write(double* H, std::size_t stride) const;

private:
    const Kernels& kernels;
    int nTaps;
    int c;
    bool realTaps;
    std::vector<double> toeplitzRe;  // lags 0 … nTaps − 1
    std::vector<double> toeplitzIm;
    std::vector<double> hankelRe;  // j + k = 0 … 2·nTaps − 2, the lag j + k − 2c
    std::vector<double> hankelIm;
};

}  // namespace Morvek::Vantra::Hardware::detail::fit
