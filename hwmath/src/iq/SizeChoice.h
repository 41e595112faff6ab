#pragma once

#include <hwmath/IPMath.h>

#include <cstdint>
#include <span>
#include <vector>

#include "common/Stop.h"

// The correction of noisy coefficients: which size of fit to send, and what
// it is expected to leave. Both calibrations, transmit and receive, choose
// here.
namespace Morvek::Vantra::Hardware::detail {

struct NoisyCoefficients {
    double fs;
    std::int16_t nTaps;
    std::span<const double> F;
    // The coefficients to fit; (0, 0) at a point of weight 0 that has none.
    std::span<const Tolvane::Complex> H;
    // E|δH[p]|², finite and > 0 at every point of positive weight.
    std::span<const double> variance;
    // The host's weights, checked; empty: every point weighs 1.
    std::span<const double> W;
    double lambda;
};

struct ChosenFit {
    IPMath::FIRFit fit;
    double lambda = 0.0;
    // The expected rejection after correction at each point, dB.
    std::vector<double> imageRejection;
    double worst = 0.0;
    double worstLow = 0.0;
};

// Among no correction, the flat coefficient and the odd tap counts up to
// nTaps with a short ladder of Lambdas, each fitted with the weights W over
// the variance, the one of least estimated mean image power (Stein's
// unbiased risk estimate, the mean weighted as W) whose response stays within
// 2·max|H| over [−fs/2, fs/2].
ChosenFit ChooseFit(const NoisyCoefficients& points, const Stop& stop);

}  // namespace Morvek::Vantra::Hardware::detail
