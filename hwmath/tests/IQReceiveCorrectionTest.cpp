// The receive side's I/Q correction on a time-domain demodulator of unlike
// branch filters: the right convention (the fit at −F of −Image/conj(Wanted),
// the taps as fitted) nulls the image of every tone, and a mirrored frequency
// or conjugated taps do not; with noisy captures the size is chosen and the
// image stays low; and the errors.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Cx = std::complex<double>;

constexpr double kPi = 3.141592653589793;
constexpr int kN = 512;
constexpr double kFs = 1000.0;

// A demodulator on periodic signals of kN samples: its I branch takes Re(s)
// through hI, its Q branch takes Im(s) rotated by θ, scaled by β, through hQ;
// r = I + j·Q.
struct Demodulator {
    std::vector<double> hI{0.1, 0.8, 0.1};
    std::vector<double> hQ{0.13, 0.78, 0.09};
    double beta = std::pow(10.0, 0.2 / 20.0);
    double theta = 2.0 * kPi / 180.0;

    std::vector<Cx> Output(const std::vector<Cx>& s) const {
        std::vector<Cx> r(kN);
        for (int n = 0; n < kN; ++n) {
            double i = 0.0, q = 0.0;
            for (std::size_t k = 0; k < hI.size(); ++k) {
                const Cx x = s[(n - static_cast<int>(k) + kN) % kN];
                i += hI[k] * x.real();
                q += hQ[k] * beta * (x.imag() * std::cos(theta) - x.real() * std::sin(theta));
            }
            r[n] = Cx(i, q);
        }
        return r;
    }
};

std::vector<Cx> Tone(int k) {
    std::vector<Cx> s(kN);
    for (int n = 0; n < kN; ++n) {
        s[n] = std::polar(1.0, 2.0 * kPi * k * n / kN);
    }
    return s;
}

Cx Bin(const std::vector<Cx>& y, int k) {
    Cx sum = 0.0;
    for (int n = 0; n < kN; ++n) {
        sum += y[n] * std::polar(1.0, -2.0 * kPi * k * n / kN);
    }
    return sum / static_cast<double>(kN);
}

// z = r + v⊛conj(r), tap t at delay t − c.
std::vector<Cx> Corrected(const std::vector<Cx>& r, const std::vector<Tolvane::Complex>& taps) {
    const int c = (static_cast<int>(taps.size()) - 1) / 2;
    std::vector<Cx> z = r;
    for (int n = 0; n < kN; ++n) {
        for (int t = 0; t < static_cast<int>(taps.size()); ++t) {
            const int delayed = ((n - (t - c)) % kN + kN) % kN;
            z[n] += Cx(taps[t].Real, taps[t].Imaginary) * std::conj(r[delayed]);
        }
    }
    return z;
}

// 32 tones over ±0.3·fs, on bins, none at 0.
std::vector<int> Bins() {
    std::vector<int> bins;
    bins.reserve(32);
    for (int p = 0; p < 32; ++p) {
        bins.push_back(static_cast<int>(std::lround((-0.3 + 0.6 * p / 31.0) * kN)));
    }
    return bins;
}

struct Captures {
    std::vector<double> F;
    std::vector<Tolvane::Complex> Wanted, Image;
};

// Each tone's outputs at +F and −F, with complex noise `snr` dB below the
// wanted output in each bin.
Captures Capture(const Demodulator& d, double snr, std::mt19937_64& random) {
    std::normal_distribution<double> normal(0.0, 1.0);
    Captures c;
    for (const int k : Bins()) {
        const std::vector<Cx> r = d.Output(Tone(k));
        const Cx wanted = Bin(r, k);
        const Cx image = Bin(r, (kN - k) % kN);
        const double sigma = std::abs(wanted) * std::pow(10.0, -snr / 20.0) / std::sqrt(2.0);
        const Cx a = wanted + sigma * Cx(normal(random), normal(random));
        const Cx b = image + sigma * Cx(normal(random), normal(random));
        c.F.push_back(kFs * k / kN);
        c.Wanted.push_back({a.real(), a.imag()});
        c.Image.push_back({b.real(), b.imag()});
    }
    return c;
}

// The worst image rejection over the tones, measured after the correction.
double WorstMeasured(const Demodulator& d, const std::vector<Tolvane::Complex>& taps) {
    double worst = std::numeric_limits<double>::infinity();
    for (const int k : Bins()) {
        const std::vector<Cx> z = Corrected(d.Output(Tone(k)), taps);
        worst = std::min(worst,
                         20.0 * std::log10(std::abs(Bin(z, k)) / std::abs(Bin(z, (kN - k) % kN))));
    }
    return worst;
}

struct ConventionCase {
    const char* name;
    std::function<std::vector<Tolvane::Complex>(const Captures&)> taps;
    bool nulls;
};

class ReceiveConvention : public testing::TestWithParam<ConventionCase> {};

TEST_P(ReceiveConvention, NullsTheImageOnlyWhenRight) {
    const Demodulator d;
    std::mt19937_64 random(1);
    const Captures c = Capture(d, std::numeric_limits<double>::infinity(), random);
    const double worst = WorstMeasured(d, GetParam().taps(c));
    std::printf("%s: worst image rejection %.1f dB\n", GetParam().name, worst);
    if (GetParam().nulls) {
        EXPECT_GE(worst, 60.0);
    } else {
        EXPECT_LE(worst, 40.0);
    }
}

std::vector<Tolvane::Complex> AsMade(const Captures& c) {
    return IPMath::CreateIQReceiveCorrection(kFs, 9, c.F, c.Wanted, c.Image).Taps;
}

INSTANTIATE_TEST_SUITE_P(
    TimeDomain, ReceiveConvention,
    testing::Values(
        ConventionCase{"AsMade", AsMade, true},
        // As if the fit were at +F: the tones given at their mirrored offsets.
        ConventionCase{
            "FittedAtTheMirroredFrequency",
            [](const Captures& c) {
                std::vector<double> mirrored;
                for (const double f : c.F) {
                    mirrored.push_back(-f);
                }
                return IPMath::CreateIQReceiveCorrection(kFs, 9, mirrored, c.Wanted, c.Image).Taps;
            },
            false},
        ConventionCase{"ConjugatedTaps",
                       [](const Captures& c) {
                           std::vector<Tolvane::Complex> taps = AsMade(c);
                           for (Tolvane::Complex& t : taps) {
                               t.Imaginary = -t.Imaginary;
                           }
                           return taps;
                       },
                       false},
        // The wanted output conjugated: the transmit side's −Image/Wanted.
        ConventionCase{
            "TransmitDenominator",
            [](const Captures& c) {
                std::vector<Tolvane::Complex> conjugated = c.Wanted;
                for (Tolvane::Complex& w : conjugated) {
                    w.Imaginary = -w.Imaginary;
                }
                return IPMath::CreateIQReceiveCorrection(kFs, 9, c.F, conjugated, c.Image).Taps;
            },
            false}),
    [](const auto& info) { return std::string(info.param.name); });

// The report of exact captures: Wanted is −Image/conj(Wanted) of each tone,
// Uncorrected their ratio, and the predicted rejection that measured.
TEST(ReceiveReport, IsThatOfTheOutputsAndTheDemodulator) {
    const Demodulator d;
    std::mt19937_64 random(2);
    const Captures c = Capture(d, std::numeric_limits<double>::infinity(), random);
    const IPMath::IQCorrection r =
        IPMath::CreateIQReceiveCorrection(kFs, 9, c.F, c.Wanted, c.Image);
    EXPECT_EQ(r.TapCount, 9);
    EXPECT_FALSE(r.OneSided);
    for (std::size_t p = 0; p < c.F.size(); ++p) {
        const Cx a(c.Wanted[p].Real, c.Wanted[p].Imaginary);
        const Cx b(c.Image[p].Real, c.Image[p].Imaginary);
        EXPECT_NEAR(std::abs(Cx(r.Wanted[p].Real, r.Wanted[p].Imaginary) + b / std::conj(a)), 0.0,
                    1e-15);
        EXPECT_NEAR(r.Uncorrected[p], 20.0 * std::log10(std::abs(a) / std::abs(b)), 1e-9);
        EXPECT_EQ(r.Variance[p], 0.0);
    }
    EXPECT_NEAR(r.WorstImageRejection, WorstMeasured(d, r.Taps), 1.0);
}

// Captures at 60 dB SNR: the chosen correction reaches 55 dB with 11 taps in
// nine trials of ten.
TEST(ReceiveNoise, ReachesFiftyFiveDecibelsAtSixtyDecibelsOfSnr) {
    const Demodulator d;
    std::mt19937_64 random(3);
    IPMath::IQReceiveOptions options;
    options.CaptureSNR = 60.0;
    int reached = 0;
    constexpr int kTrials = 20;
    for (int trial = 0; trial < kTrials; ++trial) {
        const Captures c = Capture(d, options.CaptureSNR, random);
        const IPMath::IQCorrection r =
            IPMath::CreateIQReceiveCorrection(kFs, 11, c.F, c.Wanted, c.Image, options);
        EXPECT_GT(r.Variance.front(), 0.0);
        reached += WorstMeasured(d, r.Taps) >= 55.0 ? 1 : 0;
    }
    EXPECT_GE(reached, kTrials * 9 / 10);
}

struct ReceiveErrorCase {
    const char* name;
    std::function<void(Captures&, std::int16_t&, std::vector<double>&, IPMath::IQReceiveOptions&)>
        spoil;
    const char* message;
};

class ReceiveErrors : public testing::TestWithParam<ReceiveErrorCase> {};

TEST_P(ReceiveErrors, AreInvalidArgumentsThatSayWhy) {
    for (const double snr : {std::numeric_limits<double>::infinity(), 60.0}) {
        SCOPED_TRACE(snr);
        std::mt19937_64 random(4);
        Captures c = Capture(Demodulator{}, std::numeric_limits<double>::infinity(), random);
        std::int16_t nTaps = 5;
        std::vector<double> W;
        IPMath::IQReceiveOptions options;
        options.CaptureSNR = snr;
        GetParam().spoil(c, nTaps, W, options);
        options.W = W;
        try {
            IPMath::CreateIQReceiveCorrection(kFs, nTaps, c.F, c.Wanted, c.Image, options);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
                << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ReceiveErrors,
    testing::Values(
        ReceiveErrorCase{"ImageShorter",
                         [](Captures& c, auto&, auto&, auto&) { c.Image.pop_back(); },
                         "F, Wanted and Image have 32, 32 and 31"},
        ReceiveErrorCase{"NoWantedOutput",
                         [](Captures& c, auto&, auto&, auto&) {
                             c.Wanted[6] = {0.0, 0.0};
                         },
                         "point 6 give no coefficient"},
        ReceiveErrorCase{"NaNImage",
                         [](Captures& c, auto&, auto&, auto&) {
                             c.Image[2].Real = std::numeric_limits<double>::quiet_NaN();
                         },
                         "point 2 give no coefficient"},
        ReceiveErrorCase{"WeightsTooMany",
                         [](Captures& c, auto&, auto& W, auto&) { W.assign(c.F.size() + 1, 1.0); },
                         "W has 33 weights for 32 points"},
        ReceiveErrorCase{"NegativeTaps", [](auto&, std::int16_t& n, auto&, auto&) { n = -2; },
                         "nTaps is negative"},
        ReceiveErrorCase{"NaNSnr",
                         [](auto&, auto&, auto&, auto& o) {
                             o.CaptureSNR = std::numeric_limits<double>::quiet_NaN();
                         },
                         "CaptureSNR is NaN or -inf"},
        ReceiveErrorCase{"NegativeLambda", [](auto&, auto&, auto&, auto& o) { o.Lambda = -1.0; },
                         "Lambda"}),
    [](const auto& info) { return std::string(info.param.name); });

// A point of weight 0 takes no part, whatever its outputs.
TEST(ReceiveWeights, AZeroWeightDropsAPointWithoutOutputs) {
    std::mt19937_64 random(5);
    Captures c = Capture(Demodulator{}, std::numeric_limits<double>::infinity(), random);
    Captures without = c;
    c.Wanted[4] = {0.0, 0.0};
    std::vector<double> W(c.F.size(), 1.0);
    W[4] = 0.0;
    for (auto* v : {&without.Wanted, &without.Image}) {
        v->erase(v->begin() + 4);
    }
    without.F.erase(without.F.begin() + 4);
    IPMath::IQReceiveOptions options;
    options.W = W;
    const IPMath::IQCorrection a =
        IPMath::CreateIQReceiveCorrection(kFs, 7, c.F, c.Wanted, c.Image, options);
    const IPMath::IQCorrection b =
        IPMath::CreateIQReceiveCorrection(kFs, 7, without.F, without.Wanted, without.Image);
    ASSERT_EQ(a.Taps.size(), b.Taps.size());
    for (std::size_t t = 0; t < a.Taps.size(); ++t) {
        EXPECT_NEAR(a.Taps[t].Real, b.Taps[t].Real, 1e-13);
        EXPECT_NEAR(a.Taps[t].Imaginary, b.Taps[t].Imaginary, 1e-13);
    }
}

}  // namespace
