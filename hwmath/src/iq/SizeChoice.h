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

// Per-tone nulling coefficients to fit.
struct Coefficients {
    double fs;
    std::int16_t nTaps;
    // Where the response must meet each coefficient.
    std::span<const double> F;
    // The coefficients as the fit takes them: (0, 0) at a point of weight 0
    // that has none.
    std::span<const Tolvane::Complex> H;
    // The host's weights, of n elements or empty (every point weighs 1), and
    // Lambda.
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
// `variance` is E|δH[p]|², finite and > 0 at every point of positive weight;
// the host's weights are checked.
ChosenFit ChooseFit(const Coefficients& points, std::span<const double> variance, const Stop& stop);

}  // namespace Morvek::Vantra::Hardware::detail
