#pragma once

#include <linalg/Complex.h>

#include <cstdint>
#include <vector>

// The least-squares FIR design behind IPMath::CreateFIRFilter.
namespace Morvek::Vantra::Hardware::detail {

// The nTaps taps whose response comes closest, in the least-squares sense, to
// H[p] at the frequency F[p] for each of the nFreqs points. Tap t weights the
// input delayed by t - c samples, c = (nTaps - 1) / 2. Both counts are 0 or
// more; H and F hold nFreqs elements each.
std::vector<Linalg::Complex> CreateFIRFilter(double fs, std::int16_t nTaps, std::int16_t nFreqs,
                                             const Linalg::Complex* H, const double* F);

}  // namespace Morvek::Vantra::Hardware::detail
