#pragma once

#include <hwmath/IPMath.h>

#include <cstdint>
#include <span>
#include <stop_token>

// The receive side's I/Q calibration behind IPMath: the correction after a
// demodulator, z = r + v⊛conj(r), fitted to the outputs of test tones.
namespace Morvek::Vantra::Hardware::detail {

IPMath::IQCorrection CreateIQReceiveCorrection(double fs, std::int16_t nTaps,
                                               std::span<const double> F,
                                               std::span<const Tolvane::Complex> Wanted,
                                               std::span<const Tolvane::Complex> Image,
                                               const IPMath::IQReceiveOptions& options,
                                               const std::stop_token& stop);

}  // namespace Morvek::Vantra::Hardware::detail
