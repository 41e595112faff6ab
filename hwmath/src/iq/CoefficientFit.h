#pragma once

#include <hwmath/IPMath.h>

#include "common/Stop.h"
#include "iq/SizeChoice.h"

// The last step of both calibrations, transmit and receive: a FIR fitted to
// per-tone nulling coefficients, and the report on it.
namespace Morvek::Vantra::Hardware::detail {

// The host's arguments checked as CreateFIRFit checks them, then Taps, Fit,
// ImageRejection, WorstImageRejection(Low), TapCount and Lambda of
// `result`, from its Wanted and its Variance: with every variance 0 the fit
// of nTaps taps judged by its misfit to Wanted, else the size ChooseFit picks.
void FitCoefficients(const Coefficients& points, const Stop& stop, IPMath::IQCorrection& result);

}  // namespace Morvek::Vantra::Hardware::detail
