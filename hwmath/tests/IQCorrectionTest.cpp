// The I/Q calibration as a host calls it: the image rejection and nulling
// coefficient of one pair, the errors of the wideband correction, and the
// correction itself checked on an exact time-domain model of a modulator, where
// only the right convention (the fit at +F, the taps as fitted) nulls the image.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "BitIdentical.h"

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::Testing::BitIdentical;
using Cx = std::complex<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

auto CaseName = [](const auto& info) { return std::string(info.param.name); };

// Special values and the exact cases of the two formulas.
struct PairCase {
    const char* name;
    double beta, theta;
    double rejection;  // CalculateImageRejection, exactly
    double wRe, wIm;   // CalculateIQCoefficient, exactly
};

class ExactPair : public testing::TestWithParam<PairCase> {};

TEST_P(ExactPair, GivesTheExactValues) {
    const PairCase& c = GetParam();
    EXPECT_TRUE(BitIdentical(IPMath::CalculateImageRejection(c.beta, c.theta), c.rejection))
        << IPMath::CalculateImageRejection(c.beta, c.theta);
    const Tolvane::Complex w = IPMath::CalculateIQCoefficient(c.beta, c.theta);
    EXPECT_TRUE(BitIdentical(w.Real, c.wRe)) << w.Real;
    EXPECT_TRUE(BitIdentical(w.Imaginary, c.wIm)) << w.Imaginary;
}

// Q in phase with −I: no wanted sideband, all image.
TEST(ExactPair, AllImageIsMinusInfinity) {
    EXPECT_EQ(IPMath::CalculateImageRejection(1.0, kPi), -kInf);
}

INSTANTIATE_TEST_SUITE_P(
    SpecialValues, ExactPair,
    testing::Values(
        // The denominator (1 + 1) − 2 is exactly 0: no image at all.
        PairCase{"PerfectPair", 1.0, 0.0, kInf, 0.0, 0.0},
        PairCase{"PerfectPairNegativeZeroSkew", 1.0, -0.0, kInf, 0.0, -0.0},
        // No Q path: both sidebands alike, 0 dB; w = −1 sends conj(s) against s.
        PairCase{"NoQPath", 0.0, 0.3, 0.0, -1.0, 0.0},
        PairCase{"NaNBeta", kNaN, 0.1, kNaN, kNaN, kNaN},
        PairCase{"NaNTheta", 1.0, kNaN, kNaN, kNaN, kNaN},
        PairCase{"InfiniteTheta", 1.0, kInf, kNaN, kNaN, kNaN},
        PairCase{"InfiniteBeta", kInf, 0.0, kNaN, kNaN, kNaN}),
    CaseName);

// (1 + β² ± 2β·cos θ) and (β·e^{jθ} ∓ 1) by std::complex in long double: the
// formulas' values, to which the library's doubles are close.
double ReferenceRejection(double beta, double theta) {
    const long double b = beta, c = std::cos(static_cast<long double>(theta));
    return static_cast<double>(10.0L *
                               std::log10((1 + b * b + 2 * b * c) / (1 + b * b - 2 * b * c)));
}

struct NearCase {
    const char* name;
    double beta, theta;
};

class NearPair : public testing::TestWithParam<NearCase> {};

// The rejection is the formula's; −20·log10|w| is the same rejection, as it
// must be for a w that nulls the image; and θ enters w's sign, not the
// rejection's.
TEST_P(NearPair, AgreesWithTheFormulaAndTheCoefficient) {
    const NearCase& c = GetParam();
    const double rejection = IPMath::CalculateImageRejection(c.beta, c.theta);
    // The denominator's cancellation costs digits as the pair nears perfect.
    EXPECT_NEAR(rejection, ReferenceRejection(c.beta, c.theta), 1e-8);
    const Tolvane::Complex w = IPMath::CalculateIQCoefficient(c.beta, c.theta);
    const Cx g = std::polar(c.beta, c.theta);
    const Cx expected = (g - 1.0) / (g + 1.0);
    EXPECT_NEAR(w.Real, expected.real(), 1e-15);
    EXPECT_NEAR(w.Imaginary, expected.imag(), 1e-15);
    EXPECT_NEAR(-20.0 * std::log10(std::abs(Cx(w.Real, w.Imaginary))), rejection, 1e-9);
    EXPECT_TRUE(BitIdentical(IPMath::CalculateImageRejection(c.beta, -c.theta), rejection))
        << IPMath::CalculateImageRejection(c.beta, -c.theta);
    const Tolvane::Complex mirrored = IPMath::CalculateIQCoefficient(c.beta, -c.theta);
    EXPECT_EQ(mirrored.Real, w.Real);
    EXPECT_EQ(mirrored.Imaginary, -w.Imaginary);
}

INSTANTIATE_TEST_SUITE_P(Pairs, NearPair,
                         testing::Values(NearCase{"TwoDegrees", 1.0, 2.0 * kPi / 180.0},
                                         NearCase{"PointTwoDb", 1.0232929922807541, 0.0},
                                         NearCase{"BothImbalances", 1.0232929922807541, 0.0349},
                                         NearCase{"QWeak", 0.5, 0.2},
                                         NearCase{"QStrong", 2.0, -0.4},
                                         NearCase{"NearPerfect", 1.001, 1e-3},
                                         NearCase{"QuadratureLost", 1.0, kPi / 2}),
                         CaseName);

// ---------------------------------------------------------------------------
// A modulator: y = hI⊛Re(x) + G·(hQ⊛Im(x)), G = j·β·e^{jθ}, on periodic
// signals of N samples, so that every tone falls on a DFT bin and nothing is
// approximated. The branch filters differ, so the imbalance changes across
// the band, and the phase of hQ/hI is odd in f: fitted at −F the correction
// is wrong where it matters.

constexpr int kN = 512;
constexpr double kFs = 1000.0;

struct Modulator {
    std::vector<double> hI{0.1, 0.8, 0.1};
    std::vector<double> hQ{0.12, 0.8, 0.08};
    Cx G = Cx(0.0, 1.0) * std::polar(std::pow(10.0, 0.2 / 20.0), 2.0 * kPi / 180.0);

    static Cx Response(const std::vector<double>& h, double f) {
        Cx sum = 0.0;
        for (std::size_t k = 0; k < h.size(); ++k) {
            sum += h[k] * std::polar(1.0, -2.0 * kPi * f * static_cast<double>(k) / kFs);
        }
        return sum;
    }
    // The readings at F (dB): I path alone, Q path alone, both driven with the
    // same tone, read at the sideband F.
    void Read(double f, double& i, double& q, double& iq) const {
        const Cx LI = Response(hI, f);
        const Cx LQ = G * Response(hQ, f);
        i = 20.0 * std::log10(std::abs(LI));
        q = 20.0 * std::log10(std::abs(LQ));
        iq = 20.0 * std::log10(std::abs(LI + LQ));
    }
    std::vector<Cx> Output(const std::vector<Cx>& x) const {
        std::vector<Cx> y(kN);
        for (int n = 0; n < kN; ++n) {
            double i = 0.0, q = 0.0;
            for (std::size_t k = 0; k < hI.size(); ++k) {
                i += hI[k] * x[(n - static_cast<int>(k) + kN) % kN].real();
                q += hQ[k] * x[(n - static_cast<int>(k) + kN) % kN].imag();
            }
            y[n] = i + G * q;
        }
        return y;
    }
};

Cx Bin(const std::vector<Cx>& y, int k) {
    Cx sum = 0.0;
    for (int n = 0; n < kN; ++n) {
        sum += y[n] * std::polar(1.0, -2.0 * kPi * k * n / kN);
    }
    return sum;
}

// Image rejection in dB of the tone at bin k sent through the correction
// x = s + w⊛conj(s), tap t at delay t − c.
double MeasuredRejection(const Modulator& m, const std::vector<Tolvane::Complex>& taps, int k) {
    const int c = (static_cast<int>(taps.size()) - 1) / 2;
    std::vector<Cx> x(kN);
    for (int n = 0; n < kN; ++n) {
        x[n] = std::polar(1.0, 2.0 * kPi * k * n / kN);
        for (int t = 0; t < static_cast<int>(taps.size()); ++t) {
            const int delayed = ((n - (t - c)) % kN + kN) % kN;
            x[n] += Cx(taps[t].Real, taps[t].Imaginary) *
                    std::conj(std::polar(1.0, 2.0 * kPi * k * delayed / kN));
        }
    }
    const std::vector<Cx> y = m.Output(x);
    return 20.0 * std::log10(std::abs(Bin(y, k)) / std::abs(Bin(y, (kN - k) % kN)));
}

// 32 tones over ±0.3·fs, on bins.
std::vector<int> Bins() {
    std::vector<int> bins;
    bins.reserve(32);
    for (int p = 0; p < 32; ++p) {
        bins.push_back(static_cast<int>(std::lround((-0.3 + 0.6 * p / 31.0) * kN)));
    }
    return bins;
}

struct Calibration {
    std::vector<double> F, I, Q, IQ;
};

Calibration Readings(const Modulator& m) {
    Calibration r;
    for (const int k : Bins()) {
        const double f = kFs * k / kN;
        double i = 0.0, q = 0.0, iq = 0.0;
        m.Read(f, i, q, iq);
        r.F.push_back(f);
        r.I.push_back(i);
        r.Q.push_back(q);
        r.IQ.push_back(iq);
    }
    return r;
}

struct ConventionCase {
    const char* name;
    // The taps a host would send, from the correction as the library made it.
    std::function<std::vector<Tolvane::Complex>(const Calibration&)> taps;
    bool nulls;
};

class Convention : public testing::TestWithParam<ConventionCase> {};

// The right convention nulls the image of every tone of the band; fitting at
// the mirrored frequency, or sending the conjugated taps, leaves it 30 dB or
// more higher, so an implementation with either fault fails the first row.
TEST_P(Convention, NullsTheImageOnlyWhenRight) {
    const Modulator m;
    const Calibration r = Readings(m);
    const std::vector<Tolvane::Complex> taps = GetParam().taps(r);
    double worst = kInf;
    for (const int k : Bins()) {
        worst = std::fmin(worst, MeasuredRejection(m, taps, k));
    }
    std::printf("%s: worst image rejection %.1f dB\n", GetParam().name, worst);
    if (GetParam().nulls) {
        EXPECT_GE(worst, 60.0);
    } else {
        EXPECT_LE(worst, 40.0);
    }
}

std::vector<Tolvane::Complex> AsMade(const Calibration& r) {
    return IPMath::CreateIQCorrection(kFs, 9, r.F, r.I, r.Q, r.IQ).Taps;
}

INSTANTIATE_TEST_SUITE_P(
    TimeDomain, Convention,
    testing::Values(
        ConventionCase{"AsMade", AsMade, true},
        ConventionCase{"FittedAtTheMirroredFrequency",
                       [](const Calibration& r) {
                           std::vector<double> mirrored;
                           for (const double f : r.F) {
                               mirrored.push_back(-f);
                           }
                           return IPMath::CreateIQCorrection(kFs, 9, mirrored, r.I, r.Q, r.IQ).Taps;
                       },
                       false},
        ConventionCase{"ConjugatedTaps",
                       [](const Calibration& r) {
                           std::vector<Tolvane::Complex> taps = AsMade(r);
                           for (Tolvane::Complex& t : taps) {
                               t.Imaginary = -t.Imaginary;
                           }
                           return taps;
                       },
                       false},
        // A single coefficient, as a flat correction would send.
        ConventionCase{"FlatCorrection",
                       [](const Calibration& r) {
                           return IPMath::CreateIQCorrection(kFs, 1, r.F, r.I, r.Q, r.IQ).Taps;
                       },
                       false}),
    CaseName);

// The report: Wanted and Uncorrected are the one-pair formulas of each point's
// readings, the fit is CreateFIRFit's of Wanted, and the predicted rejection
// is within a fraction of a dB of the time-domain one of the tone whose image
// lands at F[p] (exact but for the wanted path's gain at +F against −F).
TEST(Report, IsThatOfTheFormulasTheFitAndTheModulator) {
    const Modulator m;
    const Calibration r = Readings(m);
    const IPMath::IQCorrection c = IPMath::CreateIQCorrection(kFs, 9, r.F, r.I, r.Q, r.IQ);
    ASSERT_EQ(c.Wanted.size(), r.F.size());
    std::vector<Tolvane::Complex> wanted;
    double worst = kInf;
    for (std::size_t p = 0; p < r.F.size(); ++p) {
        const double beta = IPMath::CalculateBeta(r.I[p], r.Q[p], r.IQ[p]);
        const double theta = IPMath::CalculateTheta(r.I[p], r.Q[p], r.IQ[p]);
        const Tolvane::Complex w = IPMath::CalculateIQCoefficient(beta, theta);
        EXPECT_EQ(c.Wanted[p].Real, w.Real);
        EXPECT_EQ(c.Wanted[p].Imaginary, w.Imaginary);
        EXPECT_TRUE(BitIdentical(c.Uncorrected[p], IPMath::CalculateImageRejection(beta, theta)));
        wanted.push_back(w);
        worst = std::fmin(worst, c.ImageRejection[p]);
        const int k = Bins()[p];
        EXPECT_NEAR(c.ImageRejection[p], MeasuredRejection(m, c.Taps, (kN - k) % kN), 0.5)
            << "point " << p;
    }
    EXPECT_EQ(c.WorstImageRejection, worst);
    const IPMath::FIRFit fit = IPMath::CreateFIRFit(kFs, 9, wanted, r.F);
    ASSERT_EQ(c.Taps.size(), 9U);
    for (std::size_t t = 0; t < c.Taps.size(); ++t) {
        EXPECT_EQ(c.Taps[t].Real, fit.Taps[t].Real);
        EXPECT_EQ(c.Taps[t].Imaginary, fit.Taps[t].Imaginary);
        EXPECT_EQ(c.Fit.Taps[t].Real, fit.Taps[t].Real);
    }
    EXPECT_EQ(c.Fit.RmsError, fit.RmsError);
}

// Without taps nothing is corrected: the prediction is the uncorrected
// rejection, up to rounding.
TEST(Report, WithoutTapsPredictsTheUncorrectedRejection) {
    const Calibration r = Readings(Modulator{});
    const IPMath::IQCorrection c = IPMath::CreateIQCorrection(kFs, 0, r.F, r.I, r.Q, r.IQ);
    EXPECT_TRUE(c.Taps.empty());
    for (std::size_t p = 0; p < r.F.size(); ++p) {
        EXPECT_NEAR(c.ImageRejection[p], c.Uncorrected[p], 1e-9) << "point " << p;
    }
}

// A point of weight 0 takes no part, NaN readings and all; it is reported,
// and the worst rejection passes over it.
TEST(Weights, APointOfWeightZeroTakesNoPart) {
    Calibration r = Readings(Modulator{});
    Calibration without = r;
    const std::size_t dropped = 5;
    r.IQ[dropped] = r.I[dropped] + 10.0;  // fits no angle
    r.I[dropped + 1] = kNaN;
    std::vector<double> W(r.F.size(), 1.0);
    W[dropped] = W[dropped + 1] = 0.0;
    for (auto* v : {&without.F, &without.I, &without.Q, &without.IQ}) {
        v->erase(v->begin() + dropped, v->begin() + dropped + 2);
    }
    const IPMath::IQCorrection c =
        IPMath::CreateIQCorrection(kFs, 9, r.F, r.I, r.Q, r.IQ, {W, 0.0});
    const IPMath::IQCorrection expected =
        IPMath::CreateIQCorrection(kFs, 9, without.F, without.I, without.Q, without.IQ);
    for (std::size_t t = 0; t < 9; ++t) {
        EXPECT_NEAR(c.Taps[t].Real, expected.Taps[t].Real, 1e-14);
        EXPECT_NEAR(c.Taps[t].Imaginary, expected.Taps[t].Imaginary, 1e-14);
    }
    EXPECT_TRUE(std::isnan(c.Wanted[dropped].Real));
    EXPECT_TRUE(std::isnan(c.ImageRejection[dropped]));
    EXPECT_TRUE(std::isnan(c.Uncorrected[dropped + 1]));
    EXPECT_TRUE(std::isfinite(c.WorstImageRejection));
    EXPECT_NEAR(c.WorstImageRejection, expected.WorstImageRejection, 1e-6);

    const std::vector<double> none(r.F.size(), 0.0);
    EXPECT_EQ(
        IPMath::CreateIQCorrection(kFs, 3, r.F, r.I, r.Q, r.IQ, {none, 0.0}).WorstImageRejection,
        kInf);
}

// The fit takes more points than the filter design's 32767: the same readings
// repeated past that limit give the taps of one copy of them.
TEST(Points, RepeatedPastTheFilterDesignsLimitFitAsOneCopy) {
    const Calibration once = Readings(Modulator{});
    Calibration many;
    while (many.F.size() <= 32767) {
        for (auto [from, to] : {std::pair{&once.F, &many.F}, std::pair{&once.I, &many.I},
                                std::pair{&once.Q, &many.Q}, std::pair{&once.IQ, &many.IQ}}) {
            to->insert(to->end(), from->begin(), from->end());
        }
    }
    const IPMath::IQCorrection one =
        IPMath::CreateIQCorrection(kFs, 9, once.F, once.I, once.Q, once.IQ);
    const IPMath::IQCorrection all =
        IPMath::CreateIQCorrection(kFs, 9, many.F, many.I, many.Q, many.IQ);
    ASSERT_EQ(all.ImageRejection.size(), many.F.size());
    for (std::size_t t = 0; t < 9; ++t) {
        EXPECT_NEAR(all.Taps[t].Real, one.Taps[t].Real, 1e-12);
        EXPECT_NEAR(all.Taps[t].Imaginary, one.Taps[t].Imaginary, 1e-12);
    }
}

struct ErrorCase {
    const char* name;
    std::function<void(Calibration&, std::int16_t&, std::vector<double>&,
                       IPMath::IQCorrectionOptions&)>
        spoil;
    enum { Invalid, Length } type;
    const char* message;  // a part of it
};

class Errors : public testing::TestWithParam<ErrorCase> {};

// Exact and noisy readings take different roads to the fit; each checks alike.
TEST_P(Errors, AreRaisedWithTheirTypeAndReason) {
    for (const double noise : {0.0, 0.02}) {
        SCOPED_TRACE(noise);
        Calibration r = Readings(Modulator{});
        std::int16_t nTaps = 5;
        std::vector<double> W;
        IPMath::IQCorrectionOptions options;
        options.ReadingNoise = noise;
        GetParam().spoil(r, nTaps, W, options);
        options.W = W;
        try {
            IPMath::CreateIQCorrection(kFs, nTaps, r.F, r.I, r.Q, r.IQ, options);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(GetParam().type, ErrorCase::Invalid);
            EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
                << e.what();
        } catch (const std::length_error& e) {
            EXPECT_EQ(GetParam().type, ErrorCase::Length);
            EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
                << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Errors,
    testing::Values(
        ErrorCase{"IShorter", [](Calibration& r, auto&, auto&, auto&) { r.I.pop_back(); },
                  ErrorCase::Invalid, "F, I, Q and IQ have 32, 31, 32 and 32"},
        ErrorCase{"IQLonger", [](Calibration& r, auto&, auto&, auto&) { r.IQ.push_back(0.0); },
                  ErrorCase::Invalid, "and 33 elements"},
        ErrorCase{"FShorter", [](Calibration& r, auto&, auto&, auto&) { r.F.pop_back(); },
                  ErrorCase::Invalid, "F, I, Q and IQ have 31"},
        ErrorCase{"NoAngle", [](Calibration& r, auto&, auto&, auto&) { r.IQ[7] = r.I[7] + 10.0; },
                  ErrorCase::Invalid, "point 7 fit no angle"},
        ErrorCase{"NaNReading",
                  [](Calibration& r, auto&, auto& W, auto&) {
                      r.Q[3] = kNaN;
                      W.assign(r.F.size(), 0.5);
                  },
                  ErrorCase::Invalid, "point 3 fit no angle"},
        ErrorCase{"NegativeTaps", [](auto&, std::int16_t& n, auto&, auto&) { n = -1; },
                  ErrorCase::Invalid, "nTaps is negative"},
        ErrorCase{"WeightsTooFew",
                  [](Calibration& r, auto&, auto& W, auto&) { W.assign(r.F.size() - 1, 1.0); },
                  ErrorCase::Invalid, "W has 31 weights for 32 points"},
        ErrorCase{"NegativeWeight",
                  [](Calibration& r, auto&, auto& W, auto&) {
                      W.assign(r.F.size(), 1.0);
                      W[4] = -1.0;
                  },
                  ErrorCase::Invalid, "weight 4"},
        ErrorCase{"NaNWeight",
                  [](Calibration& r, auto&, auto& W, auto&) {
                      W.assign(r.F.size(), 1.0);
                      W[2] = kNaN;
                  },
                  ErrorCase::Invalid, "weight 2"},
        ErrorCase{"NegativeLambda", [](auto&, auto&, auto&, auto& o) { o.Lambda = -1e-3; },
                  ErrorCase::Invalid, "Lambda"},
        ErrorCase{"InfiniteLambda", [](auto&, auto&, auto&, auto& o) { o.Lambda = kInf; },
                  ErrorCase::Invalid, "Lambda"},
        ErrorCase{"NegativeReadingNoise",
                  [](auto&, auto&, auto&, auto& o) { o.ReadingNoise = -0.01; }, ErrorCase::Invalid,
                  "ReadingNoise is negative or not finite"},
        ErrorCase{"NaNReadingNoise", [](auto&, auto&, auto&, auto& o) { o.ReadingNoise = kNaN; },
                  ErrorCase::Invalid, "ReadingNoise is negative or not finite"},
        ErrorCase{"InfiniteReadingStep", [](auto&, auto&, auto&, auto& o) { o.ReadingStep = kInf; },
                  ErrorCase::Invalid, "ReadingStep is negative or not finite"}),
    CaseName);

}  // namespace
