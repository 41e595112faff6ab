// The fit across the whole range of doubles: aliases of any magnitude, and
// responses and sample rates near the ends of the range.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <cmath>
#include <cstdint>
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

void ExpectSameBits(const std::vector<Tap>& a, const std::vector<Tap>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].Real, b[i].Real) << i;
        EXPECT_EQ(a[i].Imaginary, b[i].Imaginary) << i;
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
