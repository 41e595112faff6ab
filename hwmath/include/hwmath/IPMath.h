#pragma once

#include <hwmath/Export.h>

#if __cplusplus >= 202002L

#include <hwmath/TolvaneComplex.h>
#include <hwmath/Version.h>

#include <cstdint>
#include <limits>
#include <optional>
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
    /// @throws std::invalid_argument  `fs` zero, subnormal or not finite
    /// @throws std::bad_alloc  storage could not be obtained
    static std::vector<Tolvane::Complex> CalculateFIRResponse(
        double fs, std::span<const Tolvane::Complex> taps, std::span<const double> F);
    /// CalculateFIRResponse with tap t at a delay of t − delay samples, as
    /// FIRFitOptions::Delay places it: the centre tap's response times
    /// E(−2π·F[p]·(c − delay)/fs). A delay of exactly c gives the bits of the
    /// overload without it.
    /// @throws std::length_error  more than 32767 taps
    /// @throws std::invalid_argument  `fs` zero, subnormal or not finite;
    ///         `delay` not finite
    /// @throws std::bad_alloc  storage could not be obtained
    static std::vector<Tolvane::Complex> CalculateFIRResponse(
        double fs, std::span<const Tolvane::Complex> taps, std::span<const double> F, double delay);

    /// What CreateFIRFit minimises.
    enum class FIRNorm {
        /// Σ W[p]·|R(F[p]) − H[p]|² + Lambda·Σ |taps[t]|².
        LeastSquares,
        /// max over p of W[p]·|R(F[p]) − H[p]|: the complex equiripple fit,
        /// the weight multiplying the error; a weight of 0 drops the point.
        Max,
    };

    /// How CreateFIRFit weighs the points and the taps.
    struct FIRFitOptions {
        /// Weight of each point, finite and ≥ 0; empty: every point weighs 1.
        std::span<const double> W;
        /// Tikhonov regularisation, finite and ≥ 0: the fit minimises
        /// Σ W[p]·|R(F[p]) − H[p]|² + Lambda·Σ |taps[t]|². Must be 0 with
        /// FIRNorm::Max.
        double Lambda = 0.0;
        /// Tap t sits at a delay of t − Delay samples, any finite value;
        /// empty: the centre tap, (nTaps − 1)/2 rounded toward zero.
        std::optional<double> Delay;
        /// The taps are constrained to real values (imaginary parts +0.0).
        bool RealTaps = false;
        /// Least squares, or the equiripple (minimax) fit.
        FIRNorm Norm = FIRNorm::LeastSquares;
    };

    /// Which solver CreateFIRFit ran (see docs/fir-fit.md).
    enum class FIRFitRoad {
        /// No solver: no taps were asked for, or zero taps fit better than
        /// the solver's answer.
        Zero,
        /// The Toeplitz normal equations by Levinson's recursion, refined
        /// against the true residual; no n × nTaps matrix is stored.
        Toeplitz,
        /// Householder QR of the stored scaled matrix, solved by substitution.
        QR,
        /// Under-determined and of full row rank: the least-norm taps from QR
        /// of the adjoint of the rows of positive weight.
        LeastNorm,
        /// The singular values of the triangular factor, truncated below
        /// ε·max(rows, nTaps) times the largest as numpy.linalg.lstsq truncates:
        /// rank-deficient or nearly so.
        SVD,
    };

    /// What CreateFIRFit found.
    struct FIRFit {
        /// The taps, tap 0 first.
        std::vector<Tolvane::Complex> Taps;
        /// R(F[p]) − H[p] at every point, R as CalculateFIRResponse gives it;
        /// where R overflows for a finite H[p], the difference as the fit
        /// forms it at a smaller scale, finite where it can be.
        std::vector<Tolvane::Complex> Residual;
        /// max over p of |Residual[p]|; 0 without points, NaN if any is NaN.
        /// With FIRNorm::Max, max of W[p]·|Residual[p]| over the points of
        /// positive weight, the quantity minimised.
        double MaxError = 0.0;
        /// sqrt(Σ W·|Residual|² / Σ W); NaN when the weights sum to 0.
        double RmsError = 0.0;
        /// An estimate of cond₂ of the matrix solved, [√W·A; √Lambda·I]
        /// (the second block only when Lambda > 0): the taps' relative error
        /// is about this times 1e-16. Infinite for an under-determined fit;
        /// 1 without taps.
        double Condition = 0.0;
        /// The numerical rank used: nTaps on the Toeplitz and QR roads, the
        /// points of positive weight on the LeastNorm road, the singular values
        /// kept on the SVD road, 0 on the Zero road.
        int Rank = 0;
        /// ‖Taps‖₂, the fit's noise gain.
        double TapNorm = 0.0;
        /// The solver that ran (with FIRNorm::Max, the last least-squares
        /// fit's, as are Condition and Rank).
        FIRFitRoad Road = FIRFitRoad::Zero;
        /// Whether the fit converged: always for least squares; for
        /// FIRNorm::Max, whether MaxError is certified within 0.1 % of the
        /// optimum (or lost in the rounding of H).
        bool Converged = true;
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
    /// 0 − H. Non-finite F or H pass through the arithmetic.
    /// @throws std::length_error  more than 2³¹ − 1 points
    /// @throws std::out_of_range  `F` shorter than `H`
    /// @throws std::invalid_argument  `fs` zero, subnormal or not finite;
    ///         `nTaps` negative; `W` neither empty nor
    ///         of n elements; a weight negative or not finite; `Lambda`
    ///         negative or not finite, or not 0 with FIRNorm::Max; `Delay`
    ///         not finite; `Norm` not a FIRNorm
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

    // Wideband calibration of an I/Q modulator, on CalculateBeta, CalculateTheta
    // and CreateFIRFit. β and θ keep their meaning: the Q path relative to the I
    // path is j·β·e^{jθ}.

    /// Image rejection of an I/Q pair in dB, the power of the wanted sideband
    /// over its image: 10·log10((1 + β² + 2β·cos θ) / (1 + β² − 2β·cos θ)),
    /// each operation rounded in that order. +∞ for a perfect pair (β = 1,
    /// θ = 0), and wherever the denominator rounds to 0 or below; NaN for NaN
    /// input. Never throws.
    static double CalculateImageRejection(double beta, double theta);
    /// The coefficient w = (β·e^{jθ} − 1) / (β·e^{jθ} + 1) that nulls the image
    /// of an I/Q pair when the host sends x = s + w·conj(s) in place of s;
    /// β·e^{jθ} is (β·cos θ, β·sin θ) and the quotient the core's complex
    /// division. (0, 0) for a perfect pair. Never throws.
    static Tolvane::Complex CalculateIQCoefficient(double beta, double theta);

    /// How CreateIQCorrection weighs the points and the taps, as FIRFitOptions.
    struct IQCorrectionOptions {
        /// Weight of each point, finite and ≥ 0; empty: every point weighs 1.
        /// A point of weight 0 takes no part, and its readings may be NaN.
        std::span<const double> W;
        /// Tikhonov regularisation of the taps, finite and ≥ 0. With noisy
        /// readings, the first rung of the ladder of Lambdas tried.
        double Lambda = 0.0;
        /// The rms noise of one reading in dB, finite and ≥ 0. 0: the readings
        /// are exact and the correction is the fit of nTaps taps. Above 0 the
        /// fit weighs each point by W over the variance of its Wanted, and the
        /// size of the correction is chosen (see IQCorrection::TapCount).
        double ReadingNoise = 0.0;
        /// The quantisation step of the readings in dB, finite and ≥ 0: noise
        /// of rms step/√12 added in power to ReadingNoise. 0: not quantised.
        double ReadingStep = 0.0;
    };

    /// A band of offsets from the carrier, in the unit of `fs`.
    struct IQBand {
        /// The lowest offset.
        double Low = 0.0;
        /// The highest offset.
        double High = 0.0;
    };

    /// What CreateIQCorrection found.
    struct IQCorrection {
        /// The correction w as a FIR in CreateFIRFilter's conventions, tap t at
        /// delay t − c: the host sends x = s + w⊛conj(s).
        std::vector<Tolvane::Complex> Taps;
        /// CalculateIQCoefficient of each point's β and θ: the value of w's
        /// response at F[p] that nulls the image landing at F[p]. NaN at a point
        /// of weight 0 whose readings fit no angle.
        std::vector<Tolvane::Complex> Wanted;
        /// The variance E|δ|² of each Wanted[p] from the noise of its three
        /// readings, to first order; 0 with exact readings.
        std::vector<double> Variance;
        /// Predicted image rejection in dB after correction at each point.
        /// Exact readings: −20·log10|R(F[p]) − Wanted[p]| with R as
        /// CalculateFIRResponse gives it. Noisy readings: −10·log10 of the
        /// expected |R(F[p]) − w(F[p])|² against the true coefficient w, the
        /// estimated bias² plus the variance of R(F[p]).
        std::vector<double> ImageRejection;
        /// CalculateImageRejection of each point's β and θ: before correction.
        std::vector<double> Uncorrected;
        /// The least ImageRejection over the points of positive weight; +∞
        /// when there are none, NaN when one is NaN. Noisy readings: the
        /// median of the true worst over those points, given the noise.
        double WorstImageRejection = 0.0;
        /// A 90 % lower bound on the true worst rejection at the points of
        /// positive weight; WorstImageRejection with exact readings.
        double WorstImageRejectionLow = 0.0;
        /// The taps chosen: nTaps with exact readings; with noisy readings 0
        /// (no correction), 1 (the flat coefficient) or an odd count up to
        /// nTaps, by the estimated mean image power over the points (Stein's
        /// unbiased risk estimate): a fit that follows more of the noise only
        /// where its estimate is lower by three standard errors, and only one
        /// whose response stays within 2·max|Wanted| over [−fs/2, fs/2]
        /// (max|Wanted| when OneSided). See docs/iq-calibration.md.
        std::int16_t TapCount = 0;
        /// The Lambda of the chosen fit, in the units of its weights.
        double Lambda = 0.0;
        /// The lowest and the highest F of positive weight: the band whose
        /// images the correction nulls; NaN, NaN without such points.
        IQBand Band;
        /// The points of positive weight lie on one side of the carrier
        /// (all F > 0 or all F < 0): the figures hold for that side alone,
        /// and the images on the other side are not corrected.
        bool OneSided = false;
        /// The fit of Wanted, as CreateFIRFit reports it. A point of weight 0
        /// whose Wanted is NaN is given to the fit as (0, 0).
        FIRFit Fit;
    };

    /// An I/Q modulator's image correction across its band, from the three
    /// readings of CalculateBeta and CalculateTheta taken at each point: point
    /// p is the signed offset F[p] from the carrier, in the unit of `fs`, and
    /// I[p], Q[p], IQ[p] are the readings in dB of the I path alone, the Q
    /// path alone and both driven with the same tone, read at F[p]. The taps
    /// are CreateFIRFit's fit of Wanted at F (not at −F), with the options'
    /// weights and Lambda.
    /// @throws std::invalid_argument  F, I, Q and IQ of different lengths; a
    ///         point of positive weight whose readings fit no angle (θ NaN),
    ///         named in the message; and as CreateFIRFit: `fs` zero, subnormal
    ///         or not finite, `nTaps` negative,
    ///         `W` neither empty nor of n elements, a weight negative or not
    ///         finite, `Lambda` negative or not finite
    /// @throws std::length_error  more than 2³¹ − 1 points
    /// @throws std::bad_alloc  storage could not be obtained
    static IQCorrection CreateIQCorrection(double fs, std::int16_t nTaps, std::span<const double> F,
                                           std::span<const double> I, std::span<const double> Q,
                                           std::span<const double> IQ,
                                           const IQCorrectionOptions& options);
    /// CreateIQCorrection with the default options: every point weighs 1, no
    /// regularisation.
    static IQCorrection CreateIQCorrection(double fs, std::int16_t nTaps, std::span<const double> F,
                                           std::span<const double> I, std::span<const double> Q,
                                           std::span<const double> IQ);
    /// CreateIQCorrection that `stop` can end early: the fit checks it as
    /// CreateFIRFit with a token does. A correction that is not stopped is the
    /// same, to the bit, as the overload without a token.
    /// @throws std::system_error  with the code std::errc::operation_canceled
    ///         when stop was requested, before or during the call
    /// @throws std::invalid_argument, std::length_error, std::bad_alloc  as
    ///         the overload without a token
    static IQCorrection CreateIQCorrection(double fs, std::int16_t nTaps, std::span<const double> F,
                                           std::span<const double> I, std::span<const double> Q,
                                           std::span<const double> IQ,
                                           const IQCorrectionOptions& options,
                                           std::stop_token stop);

    /// How CreateIQReceiveCorrection weighs the points and the taps.
    struct IQReceiveOptions {
        /// Weight of each point, finite and ≥ 0; empty: every point weighs 1.
        /// A point of weight 0 takes no part, and its outputs may be anything.
        std::span<const double> W;
        /// Tikhonov regularisation of the taps, finite and ≥ 0; with noisy
        /// captures, the first rung of the ladder of Lambdas tried.
        double Lambda = 0.0;
        /// The capture's signal-to-noise ratio in dB: |Wanted[p]|² over the
        /// noise power of one FFT bin, the same in the bins of Wanted and
        /// Image. +∞: exact captures, the fit of nTaps taps. Finite: the size
        /// is chosen as CreateIQCorrection chooses it from noisy readings.
        double CaptureSNR = std::numeric_limits<double>::infinity();
    };

    /// A demodulator's image correction across its band, applied after it:
    /// z = r + v⊛conj(r), v the FIR of Taps in CreateFIRFilter's conventions.
    /// For each point p a test tone at the signed offset F[p] from the LO
    /// gives the demodulator's complex output Wanted[p] at +F[p] and Image[p]
    /// at −F[p] (an FFT's bins of a capture, to any common scale). With the
    /// demodulator r = a⊛s + b⊛conj(s), these are A(F) and B(−F), and the
    /// image after correction is B(−F) + V(−F)·conj(A(F)): the taps fit
    /// V(−F[p]) = −Image[p]/conj(Wanted[p]), the report's Wanted[p], at −F[p].
    /// Uncorrected[p] is 20·log10(|Wanted[p]|/|Image[p]|) and ImageRejection
    /// is judged at −F[p]; the other fields are those of CreateIQCorrection,
    /// Variance from CaptureSNR as 10^(−SNR/10)·(1 + |Wanted[p]|²).
    /// @throws std::invalid_argument  F, Wanted and Image of different
    ///         lengths; a point of positive weight whose Wanted is 0 or whose
    ///         coefficient is not finite, named in the message; CaptureSNR
    ///         NaN or −∞; and as CreateFIRFit: `nTaps` negative, `W` neither
    ///         empty nor of n elements, a weight negative or not finite,
    ///         `Lambda` negative or not finite
    /// @throws std::length_error  more than 2³¹ − 1 points
    /// @throws std::bad_alloc  storage could not be obtained
    static IQCorrection CreateIQReceiveCorrection(double fs, std::int16_t nTaps,
                                                  std::span<const double> F,
                                                  std::span<const Tolvane::Complex> Wanted,
                                                  std::span<const Tolvane::Complex> Image,
                                                  const IQReceiveOptions& options);
    /// CreateIQReceiveCorrection with the default options: every point weighs
    /// 1, no regularisation, exact captures.
    static IQCorrection CreateIQReceiveCorrection(double fs, std::int16_t nTaps,
                                                  std::span<const double> F,
                                                  std::span<const Tolvane::Complex> Wanted,
                                                  std::span<const Tolvane::Complex> Image);
    /// CreateIQReceiveCorrection that `stop` can end early, as
    /// CreateIQCorrection with a token.
    /// @throws std::system_error  with the code std::errc::operation_canceled
    ///         when stop was requested, before or during the call
    /// @throws std::invalid_argument, std::length_error, std::bad_alloc  as
    ///         the overload without a token
    static IQCorrection CreateIQReceiveCorrection(double fs, std::int16_t nTaps,
                                                  std::span<const double> F,
                                                  std::span<const Tolvane::Complex> Wanted,
                                                  std::span<const Tolvane::Complex> Image,
                                                  const IQReceiveOptions& options,
                                                  std::stop_token stop);
};

}  // namespace Morvek::Vantra::Hardware

#endif
