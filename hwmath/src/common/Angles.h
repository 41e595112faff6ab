#pragma once

// The angles of the FIR design matrix, formed alike wherever its elements are
// made: the design's plain loops and kernel sets, the least-squares fit, the
// golden file's writer and the benchmark's peers.
#include <linalg/Complex.h>

#include <cmath>

namespace Morvek::Vantra::Hardware::detail {

// The double nearest 2π.
inline constexpr double kTwoPi = 6.283185307179586;

// The angle step per sample of a point at frequency f: (f·(1/fs))·2π. Neither
// f/fs nor 2π·f/fs, which round differently.
inline double AngleStep(double fs, double f) {
    const double r = 1.0 / fs;
    return (r * f) * kTwoPi;
}

// f folded into [−|fs|/2, |fs|/2], exactly: at whole-sample delays a point and
// its aliases f ± k·fs are the same point. fmod is exact, and so is the one
// step of |fs| after it (its operands are within a factor of two). Points
// within the band keep their bits; an infinite f becomes NaN, as its angle's
// cosine would.
inline double FoldedFrequency(double fs, double f) {
    const double period = std::fabs(fs);
    const double half = 0.5 * period;
    if (!(std::fabs(f) > half)) {
        return f;
    }
    const double r = std::fmod(f, period);
    if (r > half) {
        return r - period;
    }
    return r < -half ? r + period : r;
}

// The angle step of f folded into the band: the fit's, for every pass that
// forms or judges its taps.
inline double FoldedAngleStep(double fs, double f) { return AngleStep(fs, FoldedFrequency(fs, f)); }

// The tap whose delay is 0; for an even count the extra tap lies after it.
inline int CentreTap(int nTaps) { return (nTaps - 1) / 2; }

// The angle of a delay of k samples at the step w: -(k·w).
inline double DelayAngle(int k, double w) { return -(static_cast<double>(k) * w); }

// E(φ), from its own cosine and sine: an element is never a rotation of its
// neighbour, so that no rounding error accumulates along a row.
inline Linalg::Complex UnitAt(double phi) { return {std::cos(phi), std::sin(phi)}; }

// The design matrix's element for a delay of k samples at the step w:
// E(-(k·w)). Its parts are NaN exactly when the angle is not finite.
inline Linalg::Complex DesignElement(int k, double w) { return UnitAt(DelayAngle(k, w)); }

}  // namespace Morvek::Vantra::Hardware::detail
