#include "fir/FIRDesign.h"

#include <linalg/Matrix.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "fir/Angles.h"
#include "fir/FIRKernels.h"
#include "fir/FastDesign.h"
#include "fir/MemoryLimit.h"

namespace Morvek::Vantra::Hardware::detail {
namespace {

// Bytes of the plain road at its widest: A, A^H, the Gram matrix, its copy
// under elimination and the inverse growing beside it, or A, A^H, G, its
// inverse and P.
std::uint64_t PlainWorkingSet(std::uint64_t nTaps, std::uint64_t nFreqs) {
    return (3 * nTaps * nFreqs + 3 * nTaps * nTaps + nFreqs + nTaps) * sizeof(Linalg::Complex);
}

std::vector<Linalg::Complex> CreateFIRFilterPlain(double fs, std::int16_t nTaps,
                                                  std::int16_t nFreqs, const Linalg::Complex* H,
                                                  const double* F) {
    fir::RequireMemory(PlainWorkingSet(nTaps, nFreqs));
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

bool ProcessorHasAvx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

const char* Name(FIRRoad road) {
    switch (road) {
        case FIRRoad::Automatic:
            return "Automatic";
        case FIRRoad::Plain:
            return "Plain";
        case FIRRoad::TwoDoubles:
            return "TwoDoubles";
        case FIRRoad::Avx2:
            return "Avx2";
    }
    return "?";
}

const fir::Kernels* KernelsFor(FIRRoad road) {
    switch (road) {
        case FIRRoad::Automatic:
            return fir::Avx2Kernels() != nullptr && ProcessorHasAvx2() ? fir::Avx2Kernels()
                                                                       : &fir::kTwoDoubleKernels;
        case FIRRoad::TwoDoubles:
            return &fir::kTwoDoubleKernels;
        case FIRRoad::Avx2:
            return ProcessorHasAvx2() ? fir::Avx2Kernels() : nullptr;
        case FIRRoad::Plain:
            break;
    }
    return nullptr;
}

bool FIRRoadAvailable(FIRRoad road) {
    return road == FIRRoad::Plain || KernelsFor(road) != nullptr;
}

std::vector<Linalg::Complex> CreateFIRFilter(FIRRoad road, double fs, std::int16_t nTaps,
                                             std::int16_t nFreqs, const Linalg::Complex* H,
                                             const double* F) {
    if (road == FIRRoad::Plain) {
        return CreateFIRFilterPlain(fs, nTaps, nFreqs, H, F);
    }
    const fir::Kernels* kernels = KernelsFor(road);
    if (kernels == nullptr) {
        throw std::invalid_argument("CreateFIRFilter: the requested kernels are not available");
    }
    if (nFreqs == 0) {
        // Every tap is a sum over no points, (+0, +0) from its start, whatever
        // the inverse of the zero Gram matrix holds: no need to form it.
        return std::vector<Linalg::Complex>(static_cast<std::size_t>(nTaps));
    }
    fir::RequireMemory(fir::FastDesign::WorkingSet(nTaps, nFreqs));
    {
        fir::FastDesign design(*kernels, fs, nTaps, nFreqs, H, F);
        fir::Outcome outcome = design.DesignMatrix();
        if (outcome == fir::Outcome::Go) {
            design.Gram();
            outcome = design.Inverse();
        }
        if (outcome == fir::Outcome::Go) {
            return design.Taps();
        }
        if (outcome == fir::Outcome::NaNTaps) {
            constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
            return std::vector<Linalg::Complex>(static_cast<std::size_t>(nTaps),
                                                Linalg::Complex(kNaN, kNaN));
        }
    }  // its memory goes before the plain road takes its own
    return CreateFIRFilterPlain(fs, nTaps, nFreqs, H, F);
}

std::vector<Linalg::Complex> CreateFIRFilter(double fs, std::int16_t nTaps, std::int16_t nFreqs,
                                             const Linalg::Complex* H, const double* F) {
    return CreateFIRFilter(FIRRoad::Automatic, fs, nTaps, nFreqs, H, F);
}

}  // namespace Morvek::Vantra::Hardware::detail
