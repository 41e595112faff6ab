#pragma once

#include <hwmath/IPMath.h>
#include <linalg/Complex.h>

#include <cstdint>
#include <span>
#include <stop_token>

// The wideband I/Q calibration behind IPMath: the image rejection and the
// nulling coefficient of one pair, and the correction filter fitted to the
// coefficients of many. The correction is built on IPMath's own public fit and
// response, so it checks and fits exactly as they do; `stop` reaches the fit.
namespace Morvek::Vantra::Hardware::detail {

double CalculateImageRejection(double beta, double theta);
Linalg::Complex CalculateIQCoefficient(double beta, double theta);

IPMath::IQCorrection CreateIQCorrection(double fs, std::int16_t nTaps, std::span<const double> F,
                                        std::span<const double> I, std::span<const double> Q,
                                        std::span<const double> IQ,
                                        const IPMath::IQCorrectionOptions& options,
                                        std::stop_token stop);

}  // namespace Morvek::Vantra::Hardware::detail
