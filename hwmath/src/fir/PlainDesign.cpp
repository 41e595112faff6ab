#include "fir/PlainDesign.h"

#include <linalg/Matrix.h>

#include "common/Angles.h"
#include "common/MemoryLimit.h"

namespace Morvek::Vantra::Hardware::detail::fir {
namespace {

// Bytes of the plain design at its widest: A, A^H, the Gram matrix, its copy
// under elimination and the inverse growing beside it, or A, A^H, G, its
// inverse and P.
std::uint64_t PlainWorkingSet(std::uint64_t nTaps, std::uint64_t nFreqs) {
    return (3 * nTaps * nFreqs + 3 * nTaps * nTaps + nFreqs + nTaps) * sizeof(Linalg::Complex);
}

}  // namespace

std::vector<Linalg::Complex> PlainDesign(double fs, std::int16_t nTaps, std::int16_t nFreqs,
                                         const Linalg::Complex* H, const double* F) {
    RequireMemory(PlainWorkingSet(nTaps, nFreqs));
    Linalg::Matrix A(nFreqs, nTaps);
    Linalg::Matrix b(nFreqs, 1);
    const int c = CentreTap(nTaps);
    for (int p = 0; p < nFreqs; ++p) {
        const double w = AngleStep(fs, F[p]);
        for (int t = 0; t < nTaps; ++t) {
            A(p, t) = DesignElement(t - c, w);
        }
        b(p, 0) = H[p];
    }
    const Linalg::Matrix P = A.PseudoInverse();
    const Linalg::Matrix T = P * b;

    std::vector<Linalg::Complex> taps(static_cast<std::size_t>(nTaps));
    for (int t = 0; t < nTaps; ++t) {
        taps[static_cast<std::size_t>(t)] = T(t, 0);
    }
    return taps;
}

}  // namespace Morvek::Vantra::Hardware::detail::fir
