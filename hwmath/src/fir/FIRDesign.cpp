#include "fir/FIRDesign.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "common/MemoryLimit.h"
#include "common/Processor.h"
#include "fir/FastDesign.h"
#include "fir/KernelSet.h"
#include "fir/PlainDesign.h"

namespace Morvek::Vantra::Hardware::detail {

const char* Name(FIRKernelSet set) {
    switch (set) {
        case FIRKernelSet::Automatic:
            return "Automatic";
        case FIRKernelSet::Plain:
            return "Plain";
        case FIRKernelSet::TwoDoubles:
            return "TwoDoubles";
        case FIRKernelSet::Avx2:
            return "Avx2";
        case FIRKernelSet::Avx512:
            return "Avx512";
    }
    return "?";
}

const fir::Kernels* KernelsFor(FIRKernelSet set) {
    switch (set) {
        case FIRKernelSet::Automatic:
            for (const FIRKernelSet widest : {FIRKernelSet::Avx512, FIRKernelSet::Avx2}) {
                if (const fir::Kernels* kernels = KernelsFor(widest)) {
                    return kernels;
                }
            }
            return &fir::kTwoDoubleKernels;
        case FIRKernelSet::TwoDoubles:
            return &fir::kTwoDoubleKernels;
        case FIRKernelSet::Avx2:
            return ProcessorHasAvx2() ? fir::Avx2Kernels() : nullptr;
        case FIRKernelSet::Avx512:
            return ProcessorHasAvx512() ? fir::Avx512Kernels() : nullptr;
        case FIRKernelSet::Plain:
            break;
    }
    return nullptr;
}

bool FIRKernelSetAvailable(FIRKernelSet set) {
    return set == FIRKernelSet::Plain || KernelsFor(set) != nullptr;
}

std::vector<Linalg::Complex> CreateFIRFilter(FIRKernelSet set, double fs, std::int16_t nTaps,
                                             std::int16_t nFreqs, const Linalg::Complex* H,
                                             const double* F, const Stop& stop) {
    stop.Check();
    if (set == FIRKernelSet::Plain) {
        return fir::PlainDesign(fs, nTaps, nFreqs, H, F);
    }
    const fir::Kernels* kernels = KernelsFor(set);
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
        fir::FastDesign design(*kernels, fs, nTaps, nFreqs, H, F, stop);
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
    stop.Check();
    return fir::PlainDesign(fs, nTaps, nFreqs, H, F);
}

std::vector<Linalg::Complex> CreateFIRFilter(double fs, std::int16_t nTaps, std::int16_t nFreqs,
                                             const Linalg::Complex* H, const double* F,
                                             const Stop& stop) {
    return CreateFIRFilter(FIRKernelSet::Automatic, fs, nTaps, nFreqs, H, F, stop);
}

}  // namespace Morvek::Vantra::Hardware::detail
