#pragma once

#include <linalg/Complex.h>

#include <cstdint>
#include <vector>

#include "common/Stop.h"

// The least-squares FIR design behind IPMath::CreateFIRFilter.
namespace Morvek::Vantra::Hardware::detail {

namespace fir {
struct Kernels;
}  // namespace fir

// The nTaps taps whose response comes closest, in the least-squares sense, to
// H[p] at the frequency F[p] for each of the nFreqs points. Tap t weights the
// input delayed by t - c samples, c = (nTaps - 1) / 2. Both counts are 0 or
// more; H and F hold nFreqs elements each. `stop` is checked between blocks
// of the vector road's phases, and before the plain road starts.
std::vector<Linalg::Complex> CreateFIRFilter(double fs, std::int16_t nTaps, std::int16_t nFreqs,
                                             const Linalg::Complex* H, const double* F,
                                             const Stop& stop = {});

// The arithmetic that computes the design. Every road gives the same bits for
// every input; they differ in speed only. Tests and benchmarks name a road to
// compare them; the library itself always takes Automatic.
enum class FIRKernelSet {
    Automatic,   // the fastest vector kernels this processor runs
    Plain,       // the Matrix operations themselves: the readable form and oracle
    TwoDoubles,  // vector kernels of two doubles, present in every build
    Avx2,        // vector kernels of four doubles, x86-64 processors with AVX2
    Avx512,      // vector kernels of eight doubles, x86-64 processors with AVX-512F
};

// Every named road, the plain oracle first: what tests, checks and benchmarks
// go through, so that a new kernel set is added here alone.
inline constexpr FIRKernelSet kAllKernelSets[] = {FIRKernelSet::Plain, FIRKernelSet::TwoDoubles,
                                                  FIRKernelSet::Avx2, FIRKernelSet::Avx512};

// The road's name as tests and benchmarks print it.
const char* Name(FIRKernelSet set);

// The kernel set of a vector road that this build on this processor has
// (Automatic's the fastest of them); null for the plain road and for a road
// not available here.
const fir::Kernels* KernelsFor(FIRKernelSet set);

// Whether this build on this processor can take the road.
bool FIRKernelSetAvailable(FIRKernelSet set);

// CreateFIRFilter on the given road; std::invalid_argument for a road that is
// not available. A vector road gives every tap (NaN, NaN) as soon as it meets
// a value that makes every tap of the plain road NaN (a non-finite angle, a
// NaN, infinite or zero pivot), and hands the call to the plain road when it
// meets another non-finite value it cannot follow bit for bit. The payload
// and sign of a NaN are not the plain road's.
std::vector<Linalg::Complex> CreateFIRFilter(FIRKernelSet set, double fs, std::int16_t nTaps,
                                             std::int16_t nFreqs, const Linalg::Complex* H,
                                             const double* F, const Stop& stop = {});

}  // namespace Morvek::Vantra::Hardware::detail
