// IPMath::CreateFIRFit with any sample rate, tap count, points, frequencies,
// weights, Lambda, Delay, RealTaps and Norm, the IEEE specials among them. A
// call raises one of its documented errors, or returns nTaps taps and n
// residuals with exactly the bits that the plain passes of the computing
// function give for the same arrays; the residual is the evaluator's response
// (at the delay) minus H, real taps are exactly real, the rank lies in
// 0 … nTaps, and a least-squares call with fewer points of positive weight
// than taps (real taps: than half the taps) and no Lambda reports an infinite
// condition. Nothing is read outside the arrays and nothing leaks.
#include <hwmath/IPMath.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "FuzzSupport.h"
#include "fit/Fit.h"

namespace {

using Morvek::Vantra::Fuzzing::ConsumeDouble;
using Morvek::Vantra::Fuzzing::Require;
using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::Testing::BitIdentical;
namespace fit = Morvek::Vantra::Hardware::detail::fit;

// One input stays fast: the QR road's work grows with points · nTaps², the
// minimax fit's with its iterations.
constexpr int kMaxTaps = 40;
constexpr int kMaxPoints = 64;
// CreateFIRFilter's limit, which the fit no longer has: now and then a call
// just past it, its points beyond the first few zero.
constexpr std::size_t kMaxCount = std::numeric_limits<std::int16_t>::max();

enum Error : unsigned { kNone = 0, kLength = 1, kOutOfRange = 2, kInvalid = 4 };

bool Same(const Tolvane::Complex& a, const Morvek::Vantra::Linalg::Complex& b) {
    return BitIdentical(a.Real, b.Real()) && BitIdentical(a.Imaginary, b.Imag());
}

// A weight or Lambda: mostly ordinary, sometimes zero, now and then anything.
double ConsumeScale(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return 0.0;
        case 1:
            return ConsumeDouble(in);
        default:
            return in.ConsumeFloatingPointInRange(0.0, 10.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const double fs = ConsumeDouble(in);
    const auto rawTaps = in.ConsumeIntegral<std::int16_t>();
    const std::int16_t nTaps =
        rawTaps < 0 ? rawTaps : static_cast<std::int16_t>(rawTaps % (kMaxTaps + 1));
    const std::size_t n = in.ConsumeIntegralInRange(0, 15) == 0
                              ? kMaxCount + in.ConsumeIntegralInRange<std::size_t>(1, 2)
                              : in.ConsumeIntegralInRange<std::size_t>(0, kMaxPoints);
    const std::size_t fCount = static_cast<std::size_t>(
        std::max<std::int64_t>(0, static_cast<std::int64_t>(n) + in.ConsumeIntegralInRange(-2, 2)));
    // No weights, n of them, or one too few or too many.
    const int wChoice = in.ConsumeIntegralInRange(0, 5);
    const std::size_t wCount = wChoice == 0   ? 0
                               : wChoice == 1 ? (n > 0 ? n - 1 : 1)
                               : wChoice == 2 ? n + 1
                                              : n;
    const double lambda = ConsumeScale(in);
    const bool delayed = in.ConsumeBool();
    const double delay = in.ConsumeIntegralInRange(0, 3) == 0
                             ? ConsumeDouble(in)
                             : in.ConsumeFloatingPointInRange(-64.0, 64.0);
    const bool realTaps = in.ConsumeBool();
    const int normChoice = in.ConsumeIntegralInRange(0, 7);
    // The minimax fit makes up to 40 least-squares fits: past kMaxPoints that
    // is seconds a call under the sanitizers, so those calls stay least squares.
    const bool fewPoints = n <= static_cast<std::size_t>(kMaxPoints);
    const auto norm = normChoice == 7                ? static_cast<IPMath::FIRNorm>(7)
                      : normChoice >= 5 && fewPoints ? IPMath::FIRNorm::Max
                                                     : IPMath::FIRNorm::LeastSquares;

    std::vector<Tolvane::Complex> H(n);
    std::vector<double> F(fCount);
    std::vector<double> W(wCount);
    // Past kMaxPoints the points are left as they are (zero): the input runs out.
    for (std::size_t p = 0; p < std::min<std::size_t>(n, kMaxPoints); ++p) {
        H[p].Real = ConsumeDouble(in);
        H[p].Imaginary = ConsumeDouble(in);
    }
    for (std::size_t p = 0; p < std::min<std::size_t>(fCount, kMaxPoints); ++p) {
        F[p] = ConsumeDouble(in);
    }
    for (std::size_t p = 0; p < std::min<std::size_t>(wCount, kMaxPoints); ++p) {
        W[p] = ConsumeScale(in);
    }

    bool badWeight = !W.empty() && W.size() != n;
    for (const double w : W) {
        badWeight = badWeight || !(w >= 0.0) || !std::isfinite(w);
    }
    const bool maximum = norm == IPMath::FIRNorm::Max;
    const bool badOption =
        (delayed && !std::isfinite(delay)) || normChoice == 7 || (maximum && lambda != 0.0);
    unsigned applies = kNone;
    applies |= fCount < n ? kOutOfRange : kNone;
    applies |= !std::isnormal(fs) || nTaps < 0 || badWeight || !(lambda >= 0.0) ||
                       !std::isfinite(lambda) || badOption
                   ? kInvalid
                   : kNone;

    IPMath::FIRFitOptions options;
    options.W = W;
    options.Lambda = lambda;
    if (delayed) {
        options.Delay = delay;
    }
    options.RealTaps = realTaps;
    options.Norm = norm;
    IPMath::FIRFit result;
    unsigned raised = kNone;
    try {
        result = IPMath::CreateFIRFit(fs, nTaps, H, F, options);
    } catch (const std::length_error&) {
        raised = kLength;
    } catch (const std::out_of_range&) {
        raised = kOutOfRange;
    } catch (const std::invalid_argument&) {
        raised = kInvalid;
    }
    if (applies != kNone) {
        Require((raised & applies) != 0, "a bad call was not refused with its documented error");
        return 0;
    }
    Require(raised == kNone, "a valid call raised an error");
    Require(result.Taps.size() == static_cast<std::size_t>(nTaps), "not nTaps taps");
    Require(result.Residual.size() == n, "not one residual per point");

    std::vector<Morvek::Vantra::Linalg::Complex> responses;
    for (const auto& h : H) {
        responses.emplace_back(h.Real, h.Imaginary);
    }
    const fit::Points points{
        fs, nTaps, n, responses.data(), F.data(), W.empty() ? nullptr : W.data()};
    fit::FitOptions plainOptions;
    plainOptions.lambda = lambda;
    plainOptions.delayed = delayed;
    plainOptions.delay = delay;
    plainOptions.realTaps = realTaps;
    plainOptions.minimax = maximum;
    const fit::FitResult plain = fit::CreateFIRFit(fit::FitPasses::Plain, points, plainOptions);
    for (std::size_t t = 0; t < result.Taps.size(); ++t) {
        Require(Same(result.Taps[t], plain.taps[t]), "a tap differs from the plain passes'");
    }
    for (std::size_t p = 0; p < n; ++p) {
        Require(Same(result.Residual[p], plain.residual[p]),
                "a residual differs from the plain passes'");
    }
    Require(BitIdentical(result.MaxError, plain.maxError) &&
                BitIdentical(result.RmsError, plain.rmsError) &&
                BitIdentical(result.Condition, plain.condition) &&
                BitIdentical(result.TapNorm, plain.tapNorm) && result.Rank == plain.rank &&
                static_cast<int>(result.Road) == static_cast<int>(plain.solver) &&
                result.Converged == plain.converged,
            "a figure of the report differs from the plain passes'");
    Require(result.Rank >= 0 && result.Rank <= nTaps, "the rank is not in 0 … nTaps");
    for (const Tolvane::Complex& t : result.Taps) {
        Require(!realTaps || BitIdentical(t.Imaginary, 0.0), "a real tap is not exactly real");
    }

    const std::vector<Tolvane::Complex> R =
        delayed ? IPMath::CalculateFIRResponse(fs, result.Taps, F, delay)
                : IPMath::CalculateFIRResponse(fs, result.Taps, F);
    const auto finite = [](const Tolvane::Complex& z) {
        return std::isfinite(z.Real) && std::isfinite(z.Imaginary);
    };
    for (std::size_t p = 0; p < n; ++p) {
        // Where the response overflows, the residual is the scaled solve's.
        if (!finite(R[p]) && finite(H[p])) {
            continue;
        }
        Require(BitIdentical(result.Residual[p].Real, R[p].Real - H[p].Real) &&
                    BitIdentical(result.Residual[p].Imaginary, R[p].Imaginary - H[p].Imaginary),
                "the residual is not the response minus H");
    }
    std::size_t positive = 0;
    for (std::size_t p = 0; p < n; ++p) {
        positive += W.empty() || W[p] > 0.0 ? 1 : 0;
    }
    if (!maximum && nTaps > 0 && lambda == 0.0 &&
        (realTaps ? 2 * positive : positive) < static_cast<std::size_t>(nTaps)) {
        Require(result.Condition == std::numeric_limits<double>::infinity(),
                "an under-determined fit does not report an infinite condition");
    }
    return 0;
}
