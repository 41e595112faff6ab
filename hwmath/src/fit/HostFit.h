#pragma once

#include <hwmath/IPMath.h>
#include <linalg/Complex.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/Stop.h"

// The fit as a host asks for it, in IPMath's types: every argument checked
// before any work, then the fit's own entry. IPMath::CreateFIRFit and the
// calibrations built on the fit call this one, so they check and fit alike;
// the conversions are the ones IPMath's response evaluator uses.
namespace Morvek::Vantra::Hardware::detail::fit {

std::vector<Linalg::Complex> FromHost(std::span<const Tolvane::Complex> values);
std::vector<Tolvane::Complex> ToHost(const std::vector<Linalg::Complex>& values);

// The fit's frequencies are in the unit of fs: a sample rate of 0, a
// subnormal one (whose inverse overflows) or a non-finite one has no band,
// and is std::invalid_argument naming `function`.
void RequireSampleRate(double fs, const char* function);

// The checks of CreateHostFit alone, for a caller that must fail before it
// starts work of its own: n points, as H would hold them.
void CheckHostFit(double fs, std::size_t n, std::int16_t nTaps, std::span<const double> F,
                  const IPMath::FIRFitOptions& options);

IPMath::FIRFit CreateHostFit(double fs, std::int16_t nTaps, std::span<const Tolvane::Complex> H,
                             std::span<const double> F, const IPMath::FIRFitOptions& options,
                             const Stop& stop);

}  // namespace Morvek::Vantra::Hardware::detail::fit
