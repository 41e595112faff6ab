#pragma once

#include <cancelmath/Export.h>
#include <cancelmath/Version.h>

namespace Morvek::Vantra::NPR {

/// Phase and power settings of a two-probe cancellation procedure, from power
/// readings in dB to any common reference. Phases are in radians. No function
/// throws; NaN and infinite readings give IEEE results.
class CANCELMATH_API NPRIP {
public:
    NPRIP() = default;

    /// Phase of probe 1, the phase reference: always +0.0.
    static double CalculateProbe1Phase(double power);
    /// Power of probe 1: `power` unchanged.
    static double CalculateProbe1Power(double power);
    /// Phase φ in [0, π] for probe 2 from the reading `p1` of probe 1 alone and
    /// `p2` of both probes: acos(1 − r/2), r = 10^((p2 − p1)·0.1), r capped at 4.
    static double CalculateProbe2Phase(double p1, double p2);
    /// The mirror phase 2π − φ, in [π, 2π].
    static double CalculateCancelPhase(double p1, double p2);
    /// φ when `p3` < `p4`, else 2π − φ (equal or NaN readings take 2π − φ).
    static double CalculateFinalPhase(double p1, double p2, double p3, double p4);
    /// `p3` when `p3` < `p4`, else `p4`; the same choice as CalculateFinalPhase.
    static double CalculateFinalPower(double p1, double p2, double p3, double p4);
};

}  // namespace Morvek::Vantra::NPR
