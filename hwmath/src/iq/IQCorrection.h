#pragma once

#include <hwmath/IPMath.h>

#include <cstdint>
#include <span>
#include <stop_token>

// The wideband I/Q calibration behind IPMath: the correction filter fitted to
// the nulling coefficients of many pairs. It fits through the host fit entry
// and the response evaluator that IPMath's own fit and response use, so it
// checks and fits exactly as they do; `stop` reaches the fit.
namespace Morvek::Vantra::Hardware::detail {

IPMath::IQCorrection CreateIQCorrection(double fs, std::int16_t nTaps, std::span<const double> F,
                                        std::span<const double> I, std::span<const double> Q,
                                        std::span<const double> IQ,
                                        const IPMath::IQCorrectionOptions& options,
                                        const std::stop_token& stop);

}  // namespace Morvek::Vantra::Hardware::detail
