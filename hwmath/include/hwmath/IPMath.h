#pragma once

#include <hwmath/Export.h>
#include <hwmath/TolvaneComplex.h>

#include <cstdint>
#include <span>
#include <vector>

namespace Morvek::Vantra::Hardware {

/// Calculations on readings from instrument hardware. Readings are in dB to
/// any common reference; angles are in radians. The IQ functions never throw:
/// readings that fit no angle give NaN. Every function may run on any number
/// of threads at once.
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

    /// Least-squares complex FIR design: the `nTaps` taps whose response
    /// R(f) = Σ h(t)·E(−2π·f·(t − c)/fs), E(φ) = (cos φ, sin φ), comes closest
    /// to H[p] at the frequency F[p] over all points, each with the same weight.
    /// Frequencies are in the unit of `fs`. Tap t weights the input delayed by
    /// t − c samples, c = (nTaps − 1)/2 rounded toward zero, so an even count
    /// has its extra tap after the centre. The number of points is the length
    /// of `H`; elements of `F` beyond it are ignored. With fewer independent
    /// points than taps the taps are NaN or meaningless, without an error; no
    /// points give taps of (0, 0).
    /// @throws std::length_error  more than 32767 points
    /// @throws std::out_of_range  `F` shorter than `H`
    /// @throws std::invalid_argument  `nTaps` negative
    /// @throws std::bad_alloc  storage could not be obtained, or the design's
    ///         working set exceeds what the system can give the process
    ///         (memory and swap, the memory cgroup's limit): refused before
    ///         anything is allocated
    static std::vector<Tolvane::Complex> CreateFIRFilter(double fs, std::int16_t nTaps,
                                                         std::span<const Tolvane::Complex> H,
                                                         std::span<const double> F);
};

}  // namespace Morvek::Vantra::Hardware
