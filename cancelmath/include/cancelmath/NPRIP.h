#pragma once

#include <cancelmath/Export.h>
#include <cancelmath/Version.h>

#if __cplusplus >= 202002L

#include <span>

namespace Morvek::Vantra::NPR {

/// Phase and power settings of a two-probe cancellation procedure, from power
/// readings in dB to any common reference. Phases are in radians. The
/// functions of one or four readings never throw: NaN and infinite readings
/// give IEEE results. CreateCancelSetting fits a model to any number of
/// readings and refuses input that does not determine it.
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

    /// The probe setting that cancels the unwanted component, as
    /// CreateCancelSetting finds it.
    struct CancelSetting {
        /// Probe power of the null, dB: 20·log10|−S/g|; −∞ when S is 0.
        double Power;
        /// Probe phase of the null, radians in [0, 2π): arg(−S/g).
        double Phase;
        /// The reading the model predicts at the null, dB: 10·log10(N0);
        /// −∞ when the fitted floor N0 is at its bound, 0.
        double Residual;
        /// The probe path's gain, dB: 20·log10|g|.
        double Gain;
        /// The rms over the readings of (model − reading), dB; 0 for exactly
        /// four readings with the floor free, which the model then fits; +∞
        /// when the model predicts a reading that is not positive.
        double RmsError;
        /// Whether the floor is at its bound, N0 = 0: the readings' fit with a
        /// free floor would have put it at or below 0, so the model was fitted
        /// with none (three unknowns), and Residual is −∞.
        bool FloorBound;
    };

    /// The null from any set of probe readings. Setting k puts the probe at
    /// power `Power[k]` (dB; −∞ is the probe off, its phase then unused) and
    /// phase `Phase[k]`, so c = 10^(Power[k]/20)·e^{j·Phase[k]}, and `P[k]`
    /// is the reading there, dB, modelled as 10^(P/10) = |S + g·c|² + N0:
    /// S the unwanted component, g the probe path's unknown complex gain, N0
    /// the floor. The model is linear in |S|² + N0, |g|² and conj(S)·g; it is
    /// solved by least squares over all readings, each equation scaled by its
    /// own reading so that errors in dB weigh alike. The floor is bounded,
    /// N0 ≥ 0: where that fit's floor is negative, the least squares is
    /// solved with N0 = 0 for S and g alone, and FloorBound says so.
    ///
    /// Throws std::invalid_argument for spans of different lengths, fewer than
    /// four readings, a non-finite reading, a NaN or +∞ power, a non-finite
    /// phase of a probe that is on, readings more than about 3000 dB apart,
    /// and settings that do not determine the model (all on one line or one
    /// circle, such as equal powers or phases that differ by π only);
    /// std::domain_error when the readings show no probe gain: a fitted |g|²
    /// not above the rounding of the fit, as equal readings give.
    static CancelSetting CreateCancelSetting(std::span<const double> Power,
                                             std::span<const double> Phase,
                                             std::span<const double> P);
};

}  // namespace Morvek::Vantra::NPR

#endif
