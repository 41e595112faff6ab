// The fit across the whole range of doubles: aliases of any magnitude, and
// responses and sample rates near the ends of the range.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Tap = Tolvane::Complex;

// f folded into [−fs/2, fs/2] by exact arithmetic alone.
double Folded(double fs, double f) {
    const double r = std::fmod(f, fs);
    if (r > fs / 2) {
        return r - fs;
    }
    return r < -fs / 2 ? r + fs : r;
}

// The same value and sign, or both NaN (whose payload is not fixed).
bool Same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

void ExpectSameBits(const std::vector<Tap>& a, const std::vector<Tap>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(Same(a[i].Real, b[i].Real)) << i << ": " << a[i].Real << " " << b[i].Real;
        EXPECT_TRUE(Same(a[i].Imaginary, b[i].Imaginary))
            << i << ": " << a[i].Imaginary << " " << b[i].Imaginary;
    }
}

struct AliasCase {
    const char* name;
    int nTaps;
    double band;  // the points' band, in fs
    IPMath::FIRFitOptions options;
    IPMath::FIRFitRoad road;
};

class Aliases : public testing::TestWithParam<AliasCase> {};

void PrintTo(const AliasCase& c, std::ostream* os) { *os << c.name; }

// A point and its aliases F + k·fs, k up to 1e6 and beyond, are one point to
// every part of the fit: the solve, the residual and its norms, the choice
// of zero taps and the evaluator. fs = 0.7 makes k·fs inexact, which an
// alias's folding must not inherit.
TEST_P(Aliases, AreTheirPointInTheBandToEveryPartOfTheFit) {
    const AliasCase& c = GetParam();
    const double fs = 0.7;
    const double turns[] = {0, 1, -1, 7, -10, 999, 1e3, -1e6, 1e6, 123456, 3e15, -1e200};
    std::vector<double> aliased;
    std::vector<double> folded;
    std::vector<Tap> H;
    for (int p = 0; p < 36; ++p) {
        const double f = c.band * fs * (p / 35.0 - 0.5);
        aliased.push_back(f + turns[p % 12] * fs);
        folded.push_back(Folded(fs, aliased.back()));
        H.push_back({std::cos(0.9 * p), std::sin(0.4 * p * p)});
    }
    const auto nTaps = static_cast<std::int16_t>(c.nTaps);
    const IPMath::FIRFit fit = IPMath::CreateFIRFit(fs, nTaps, H, aliased, c.options);
    const IPMath::FIRFit reference = IPMath::CreateFIRFit(fs, nTaps, H, folded, c.options);
    ExpectSameBits(fit.Taps, reference.Taps);
    ExpectSameBits(fit.Residual, reference.Residual);
    EXPECT_EQ(fit.MaxError, reference.MaxError);
    EXPECT_EQ(fit.RmsError, reference.RmsError);
    EXPECT_EQ(fit.Road, reference.Road);
    EXPECT_EQ(fit.Rank, reference.Rank);
    EXPECT_EQ(fit.Road, c.road);
    ExpectSameBits(IPMath::CalculateFIRResponse(fs, fit.Taps, aliased),
                   IPMath::CalculateFIRResponse(fs, fit.Taps, folded));
}

IPMath::FIRFitOptions Regularised() {
    IPMath::FIRFitOptions options;
    options.Lambda = 1e-12;
    return options;
}

IPMath::FIRFitOptions Real() {
    IPMath::FIRFitOptions options;
    options.RealTaps = true;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, Aliases,
    testing::Values(AliasCase{"spread", 8, 0.9, {}, IPMath::FIRFitRoad::Toeplitz},
                    AliasCase{"narrow", 16, 0.1, {}, IPMath::FIRFitRoad::SVD},
                    AliasCase{"narrow, regularised", 16, 0.1, Regularised(),
                              IPMath::FIRFitRoad::QR},
                    AliasCase{"spread, real taps", 8, 0.9, Real(), IPMath::FIRFitRoad::Toeplitz},
                    AliasCase{"under-determined", 40, 0.9, {}, IPMath::FIRFitRoad::SVD}));

}  // namespace

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A sample rate of 0, a subnormal one or a non-finite one has no band: every
// entry that takes one beyond CreateFIRFilter refuses it; CreateFIRFilter
// keeps its NaN taps.
TEST(SampleRate, ZeroSubnormalOrNotFiniteIsRefused) {
    const std::vector<double> F = {0.0, 0.1, 0.2, 0.3};
    const std::vector<Tap> H = {{1, 0}, {0, 1}, {1, 1}, {0.5, 0}};
    const std::vector<double> readings = {-1.0, -1.1, 2.0, 2.2};
    for (const double fs : {0.0, -0.0, 5e-324, 1e-310, -1e-310, kInf, -kInf, kNaN}) {
        SCOPED_TRACE(fs);
        EXPECT_THROW(IPMath::CreateFIRFit(fs, 3, H, F), std::invalid_argument);
        EXPECT_THROW(IPMath::CreateFIRFit(fs, 3, H, F, IPMath::FIRFitOptions{}),
                     std::invalid_argument);
        EXPECT_THROW(IPMath::CalculateFIRResponse(fs, H, F), std::invalid_argument);
        EXPECT_THROW(IPMath::CalculateFIRResponse(fs, H, F, 1.0), std::invalid_argument);
        EXPECT_THROW(IPMath::CreateIQCorrection(fs, 3, F, readings, readings, readings),
                     std::invalid_argument);
        for (const Tap& tap : IPMath::CreateFIRFilter(fs, 3, H, F)) {
            EXPECT_TRUE(std::isnan(tap.Real) && std::isnan(tap.Imaginary));
        }
    }
    // The smallest normal rate and a negative one are rates like any other.
    EXPECT_NO_THROW(IPMath::CreateFIRFit(0x1p-1022, 3, H, F));
    EXPECT_NO_THROW(IPMath::CalculateFIRResponse(-1.0, H, F));
    EXPECT_NO_THROW(IPMath::CreateIQCorrection(1.0, 3, F, readings, readings, readings));
}

struct ScaleCase {
    const char* name;
    int nTaps;
    double band;  // the points' band, in fs
    IPMath::FIRFitOptions options;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class Scales : public testing::TestWithParam<ScaleCase> {};

IPMath::FIRFitOptions Delayed() {
    IPMath::FIRFitOptions options;
    options.RealTaps = true;
    options.Delay = 2.5;
    return options;
}

// The fit is linear in H: H scaled by a power of two gives the taps and the
// errors scaled by it, to the bit, wherever they stay normal (and so finite
// wherever the scaled values are); by 1e±200, the same to rounding
// where the design is well conditioned.
TEST_P(Scales, ScaleTheFitWithTheResponses) {
    const ScaleCase& c = GetParam();
    const double fs = 1000.0;
    std::vector<double> F;
    std::vector<Tap> H;
    for (int p = 0; p < 40; ++p) {
        F.push_back(c.band * fs * (p / 39.0 - 0.5));
        // The largest part within [0.5, 1), as the fit scales it.
        H.push_back({0.9 * std::cos(0.3 * p * p), 0.9 * std::sin(0.7 * p)});
    }
    const auto nTaps = static_cast<std::int16_t>(c.nTaps);
    const IPMath::FIRFit reference = IPMath::CreateFIRFit(fs, nTaps, H, F, c.options);
    for (const int exponent : {-700, -400, 400, 700, 1000, 1022}) {
        SCOPED_TRACE(exponent);
        std::vector<Tap> scaled = H;
        for (Tap& h : scaled) {
            h = {std::ldexp(h.Real, exponent), std::ldexp(h.Imaginary, exponent)};
        }
        const IPMath::FIRFit fit = IPMath::CreateFIRFit(fs, nTaps, scaled, F, c.options);
        EXPECT_EQ(fit.Road, reference.Road);
        EXPECT_EQ(fit.MaxError, std::ldexp(reference.MaxError, exponent));
        EXPECT_EQ(fit.RmsError, std::ldexp(reference.RmsError, exponent));
        EXPECT_EQ(fit.TapNorm, std::ldexp(reference.TapNorm, exponent));
        ASSERT_EQ(fit.Taps.size(), reference.Taps.size());
        for (std::size_t t = 0; t < fit.Taps.size(); ++t) {
            EXPECT_EQ(fit.Taps[t].Real, std::ldexp(reference.Taps[t].Real, exponent)) << t;
            EXPECT_EQ(fit.Taps[t].Imaginary, std::ldexp(reference.Taps[t].Imaginary, exponent))
                << t;
        }
    }
    // Other scales round H, which ill-conditioned designs magnify in the taps.
    for (const double scale : {1e-200, 1e200}) {
        if (reference.Condition > 1e7) {
            break;
        }
        SCOPED_TRACE(scale);
        std::vector<Tap> scaled = H;
        for (Tap& h : scaled) {
            h = {h.Real * scale, h.Imaginary * scale};
        }
        const IPMath::FIRFit fit = IPMath::CreateFIRFit(fs, nTaps, scaled, F, c.options);
        // The errors to the rounding of H, which is of norm about 1.
        EXPECT_NEAR(fit.RmsError / scale, reference.RmsError, 1e-12);
        EXPECT_NEAR(fit.MaxError / scale, reference.MaxError, 1e-12);
        EXPECT_NEAR(fit.TapNorm / scale, reference.TapNorm, 1e-9 * reference.TapNorm);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, Scales,
                         testing::Values(ScaleCase{"spread", 8, 0.9, {}},
                                         ScaleCase{"narrow", 16, 0.1, {}},
                                         ScaleCase{"narrow, regularised", 16, 0.1, Regularised()},
                                         ScaleCase{"real, delayed", 8, 0.9, Delayed()},
                                         ScaleCase{"under-determined", 48, 0.9, {}}));

// Responses near the largest double: the fit's taps are finite where
// CreateFIRFilter's are, and fit as closely.
TEST(Scales, TheLargestResponsesGiveFiniteTaps) {
    const double fs = 1000.0;
    std::vector<double> F;
    std::vector<Tap> H;
    for (int p = 0; p < 24; ++p) {
        F.push_back(0.9 * fs * (p / 23.0 - 0.5));
        H.push_back({4e307 * std::cos(0.3 * p), 4e307 * std::sin(0.3 * p)});
    }
    const std::vector<Tap> filter = IPMath::CreateFIRFilter(fs, 6, H, F);
    const IPMath::FIRFit fit = IPMath::CreateFIRFit(fs, 6, H, F);
    for (std::size_t t = 0; t < filter.size(); ++t) {
        ASSERT_TRUE(std::isfinite(filter[t].Real) && std::isfinite(filter[t].Imaginary));
        EXPECT_TRUE(std::isfinite(fit.Taps[t].Real) && std::isfinite(fit.Taps[t].Imaginary));
        EXPECT_NEAR(fit.Taps[t].Real, filter[t].Real, 1e-9 * 4e307);
        EXPECT_NEAR(fit.Taps[t].Imaginary, filter[t].Imaginary, 1e-9 * 4e307);
    }
    EXPECT_TRUE(std::isfinite(fit.RmsError) && std::isfinite(fit.TapNorm));
    EXPECT_LT(fit.RmsError, 4e307);
}

// The residual is the evaluator's response minus H to the bit at every scale
// of H, also beside a part that would be subnormal scaled, with and without
// taps or a delay.
TEST(Scales, TheResidualIsTheResponseMinusH) {
    const double fs = 1000.0;
    std::vector<double> F(20);
    for (std::size_t p = 0; p < F.size(); ++p) {
        F[p] = 0.9 * fs * (static_cast<double>(p) / 19.0 - 0.5);
    }
    for (const int exponent : {-1070, -700, 0, 700, 1000}) {
        std::vector<Tap> H(F.size());
        for (std::size_t p = 0; p < H.size(); ++p) {
            const double k = static_cast<double>(p);
            H[p] = {std::ldexp(std::cos(0.4 * k), exponent), std::sin(0.9 * k)};
        }
        H[7].Real = 1e-10;
        for (const std::int16_t nTaps : {std::int16_t{0}, std::int16_t{6}}) {
            for (const double delay : {kNaN, 1.25}) {
                SCOPED_TRACE(testing::Message()
                             << exponent << ", " << nTaps << " taps, delay " << delay);
                IPMath::FIRFitOptions options;
                if (!std::isnan(delay)) {
                    options.Delay = delay;
                }
                const IPMath::FIRFit fit = IPMath::CreateFIRFit(fs, nTaps, H, F, options);
                const std::vector<Tap> R =
                    std::isnan(delay) ? IPMath::CalculateFIRResponse(fs, fit.Taps, F)
                                      : IPMath::CalculateFIRResponse(fs, fit.Taps, F, delay);
                std::vector<Tap> difference(F.size());
                for (std::size_t p = 0; p < F.size(); ++p) {
                    difference[p] = {R[p].Real - H[p].Real, R[p].Imaginary - H[p].Imaginary};
                }
                ExpectSameBits(fit.Residual, difference);
            }
        }
    }
}

}  // namespace
