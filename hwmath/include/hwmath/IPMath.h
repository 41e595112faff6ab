#pragma once

#include <hwmath/Export.h>

namespace Morvek::Vantra::Hardware {

/// Calculations on readings from instrument hardware. Readings are in dB to
/// any common reference; angles are in radians. The IQ functions never throw:
/// readings that fit no angle give NaN.
class HWMATH_API IPMath {
public:
    IPMath() = default;

    /// Gain imbalance β of an I/Q pair: the amplitude of the Q path relative
    /// to the I path, 10^((q − i)·0.05), from the reading `i` of the I path
    /// alone and `q` of the Q path alone. `iq` is not used.
    static double CalculateBeta(double i, double q, double iq);
    /// Quadrature skew θ in [−π/2, π/2]: how far the two paths are from 90°
    /// apart, from `i`, `q` and the reading `iq` of both paths together.
    /// NaN when the readings fit no angle.
    static double CalculateTheta(double i, double q, double iq);
};

}  // namespace Morvek::Vantra::Hardware
