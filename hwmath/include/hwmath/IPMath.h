#pragma once

#include <hwmath/Export.h>
#include <hwmath/TolvaneComplex.h>
#include <hwmath/Version.h>

#include <cstdint>
#include <span>
#include <stop_token>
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
    /// CreateFIRFilter that `stop` can end early: the design checks it
    /// between blocks of its work, so a stop ends the call within about 50 ms
    /// of the request at any size, releasing everything it took. A design that
    /// is not stopped gives the same taps, to the bit, as the overload without
    /// a token. The arguments are checked first, as there.
    /// @throws std::system_error  with the code std::errc::operation_canceled
    ///         when stop was requested, before or during the call
    /// @throws std::length_error, std::out_of_range, std::invalid_argument,
    ///         std::bad_alloc  as the overload without a token
    static std::vector<Tolvane::Complex> CreateFIRFilter(double fs, std::int16_t nTaps,
                                                         std::span<const Tolvane::Complex> H,
                                                         std::span<const double> F,
                                                         std::stop_token stop);

    /// The response R(F[p]) = Σ taps[t]·E(−2π·F[p]·(t − c)/fs) of the taps at
    /// each frequency of `F`, in CreateFIRFilter's conventions: c is
    /// (taps.size() − 1)/2 rounded toward zero. Each unit value is the product
    /// of two taken from sin and cos, E(−a·ω)·E(−j·ω) with a a multiple of
    /// the smallest power of two K with K² ≥ taps.size() and 0 ≤ j < K, so it
    /// may differ from the design matrix's in the last bits.
    /// @throws std::length_error  more than 32767 taps
    /// @throws std::bad_alloc  storage could not be obtained
    static std::vector<Tolvane::Complex> CalculateFIRResponse(
        double fs, std::span<const Tolvane::Complex> taps, std::span<const double> F);

    /// How CreateFIRFit weighs the points and the taps.
    struct FIRFitOptions {
        /// Weight of each point, finite and ≥ 0; empty: every point weighs 1.
        std::span<const double> W;
        /// Tikhonov regularisation, finite and ≥ 0: the fit minimises
        /// Σ W[p]·|R(F[p]) − H[p]|² + Lambda·Σ |taps[t]|².
        double Lambda = 0.0;
    };

    /// What CreateFIRFit found.
    struct FIRFit {
        /// The taps, tap 0 first.
        std::vector<Tolvane::Complex> Taps;
        /// R(F[p]) − H[p] at every point, R as CalculateFIRResponse gives it.
        std::vector<Tolvane::Complex> Residual;
        /// max over p of |Residual[p]|; 0 without points, NaN if any is NaN.
        double MaxError = 0.0;
        /// sqrt(Σ W·|Residual|² / Σ W); NaN when the weights sum to 0.
        double RmsError = 0.0;
        /// An estimate of cond₂ of the matrix solved, [√W·A; √Lambda·I]
        /// (the second block only when Lambda > 0): the taps' relative error
        /// is about this times 1e-16. Infinite for an under-determined fit;
        /// 1 without taps.
        double Condition = 0.0;
    };

    /// Weighted, regularised least-squares complex FIR design, in
    /// CreateFIRFilter's conventions, with a report on the fit. The taps
    /// minimise Σ W[p]·|R(F[p]) − H[p]|² + Lambda·Σ |taps[t]|² and are as
    /// accurate as a QR solution of the scaled problem: designs of condition up
    /// to about 1e7 solve the Toeplitz normal equations and refine the taps
    /// against the true residual, storing no n × nTaps matrix; worse ones take
    /// a QR factorisation of the stored matrix. With Lambda = 0 and fewer
    /// points of positive weight than taps the fit is under-determined: the
    /// taps are those of least norm that fit those points exactly, and
    /// Condition is infinite. With nTaps = 0, Taps is empty and Residual is
    /// 0 − H. Non-finite fs, F or H pass through the arithmetic.
    /// @throws std::length_error  more than 32767 points
    /// @throws std::out_of_range  `F` shorter than `H`
    /// @throws std::invalid_argument  `nTaps` negative; `W` neither empty nor
    ///         of n elements; a weight negative or not finite; `Lambda`
    ///         negative or not finite
    /// @throws std::bad_alloc  storage could not be obtained
    static FIRFit CreateFIRFit(double fs, std::int16_t nTaps, std::span<const Tolvane::Complex> H,
                               std::span<const double> F, const FIRFitOptions& options);
    /// CreateFIRFit with the default options: every point weighs 1, no
    /// regularisation. (A default argument could not name the options' own
    /// defaults inside this class.)
    static FIRFit CreateFIRFit(double fs, std::int16_t nTaps, std::span<const Tolvane::Complex> H,
                               std::span<const double> F);
    /// CreateFIRFit that `stop` can end early: every pass over the points and
    /// every step of its solvers (the normal equations and their refinement,
    /// the stored matrix and its QR factorisation) checks it, so a stop ends
    /// the call within about 50 ms of the request at any size, releasing
    /// everything it took. A fit that is not stopped gives the same result, to
    /// the bit, as the overload without a token. The arguments are checked
    /// first, as there.
    /// @throws std::system_error  with the code std::errc::operation_canceled
    ///         when stop was requested, before or during the call
    /// @throws std::length_error, std::out_of_range, std::invalid_argument,
    ///         std::bad_alloc  as the overload without a token
    static FIRFit CreateFIRFit(double fs, std::int16_t nTaps, std::span<const Tolvane::Complex> H,
                               std::span<const double> F, const FIRFitOptions& options,
                               std::stop_token stop);
    /// CreateFIRFit with the default options that `stop` can end early, as
    /// the overload above.
    /// @throws std::system_error  with the code std::errc::operation_canceled
    ///         when stop was requested, before or during the call
    static FIRFit CreateFIRFit(double fs, std::int16_t nTaps, std::span<const Tolvane::Complex> H,
                               std::span<const double> F, std::stop_token stop);
};

}  // namespace Morvek::Vantra::Hardware
