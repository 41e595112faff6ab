// The I/Q correction from noisy readings: the variance it gives each Wanted
// against a Monte Carlo of the readings, the size it chooses on a flat and on
// a frequency-dependent modulator, the bound outside the band of its tones, and
// a report that stands for the true rejection.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Cx = std::complex<double>;

constexpr double kPi = 3.141592653589793;
constexpr double kFs = 1000.0;
constexpr double kNoise = 0.02;  // dB

Cx Host(const Tolvane::Complex& z) { return {z.Real, z.Imaginary}; }

// A modulator in the frequency domain: the Q path relative to the I path is
// j·g(f), from a gain and phase error, a timing skew of the Q path and a
// one-pole difference between the branch filters.
struct Modulator {
    double gainDb = 0.0;
    double phaseDeg = 0.0;
    double skew = 0.0;      // samples
    double mismatch = 0.0;  // the Q branch's pole against the I branch's

    Cx LI(double f) const { return 1.0 / (1.0 - 0.3 * std::polar(1.0, -2.0 * kPi * f / kFs)); }
    Cx LQ(double f) const {
        const Cx z = std::polar(1.0, -2.0 * kPi * f / kFs);
        const Cx g = std::polar(std::pow(10.0, gainDb / 20.0), phaseDeg * kPi / 180.0) *
                     std::polar(1.0, -2.0 * kPi * f * skew / kFs);
        return Cx(0.0, 1.0) * g / (1.0 - (0.3 + mismatch) * z);
    }
    void Read(double f, double& i, double& q, double& iq) const {
        i = 20.0 * std::log10(std::abs(LI(f)));
        q = 20.0 * std::log10(std::abs(LQ(f)));
        iq = 20.0 * std::log10(std::abs(LI(f) + LQ(f)));
    }
    // The coefficient that nulls the image landing at f, from exact readings.
    Cx Exact(double f) const {
        double i = 0.0, q = 0.0, iq = 0.0;
        Read(f, i, q, iq);
        return Host(IPMath::CalculateIQCoefficient(IPMath::CalculateBeta(i, q, iq),
                                                   IPMath::CalculateTheta(i, q, iq)));
    }
};

const Modulator kMild{0.05, 0.5, 0.0, 0.0};
const Modulator kStrong{0.3, 3.0, 0.05, 0.03};

struct Calibration {
    std::vector<double> F, I, Q, IQ;
};

// `count` tones over [low, high]·fs, each reading with Gaussian noise.
Calibration Readings(const Modulator& m, int count, double low, double high, double noise,
                     std::mt19937_64& random) {
    std::normal_distribution<double> normal(0.0, noise);
    Calibration r;
    for (int p = 0; p < count; ++p) {
        const double f = kFs * (low + (high - low) * p / (count - 1));
        double i = 0.0, q = 0.0, iq = 0.0;
        m.Read(f, i, q, iq);
        r.F.push_back(f);
        r.I.push_back(i + normal(random));
        r.Q.push_back(q + normal(random));
        r.IQ.push_back(iq + normal(random));
    }
    return r;
}

// The true worst rejection over [low, high]·fs, at the tones and between them.
double TrueWorst(const Modulator& m, const std::vector<Tolvane::Complex>& taps, double low,
                 double high) {
    std::vector<double> grid;
    for (int k = 0; k <= 400; ++k) {
        grid.push_back(kFs * (low + (high - low) * k / 400.0));
    }
    const std::vector<Tolvane::Complex> R = IPMath::CalculateFIRResponse(kFs, taps, grid);
    double worst = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const Cx left = (taps.empty() ? Cx() : Host(R[k])) - m.Exact(grid[k]);
        worst = std::min(worst, -20.0 * std::log10(std::abs(left)));
    }
    return worst;
}

IPMath::IQCorrection Correct(std::int16_t nTaps, const Calibration& r, double noise) {
    IPMath::IQCorrectionOptions options;
    options.ReadingNoise = noise;
    return IPMath::CreateIQCorrection(kFs, nTaps, r.F, r.I, r.Q, r.IQ, options);
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// The variance of each Wanted against 4000 draws of its readings, on pairs
// from nearly perfect to strongly imbalanced: a fault in any of the three
// derivatives moves it by far more than the 10 % allowed.
TEST(ReadingNoise, GivesEachWantedTheVarianceOfItsReadings) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal(0.0, kNoise);
    for (const Modulator& m : {kMild, kStrong, Modulator{-1.0, -8.0, 0.0, 0.0}}) {
        const Calibration r = Readings(m, 5, -0.3, 0.3, 0.0, random);
        const IPMath::IQCorrection c = Correct(0, r, kNoise);
        for (std::size_t p = 0; p < r.F.size(); ++p) {
            const Cx w = Host(c.Wanted[p]);
            double sum = 0.0;
            constexpr int kDraws = 4000;
            for (int d = 0; d < kDraws; ++d) {
                const double i = r.I[p] + normal(random);
                const double q = r.Q[p] + normal(random);
                const double iq = r.IQ[p] + normal(random);
                const Cx drawn = Host(IPMath::CalculateIQCoefficient(
                    IPMath::CalculateBeta(i, q, iq), IPMath::CalculateTheta(i, q, iq)));
                sum += std::norm(drawn - w);
            }
            EXPECT_NEAR(c.Variance[p] / (sum / kDraws), 1.0, 0.1) << "point " << p;
        }
    }
}

// Quantisation is noise of step/√12: a step alone is that noise.
TEST(ReadingNoise, CountsAStepAsNoiseOfStepOverRootTwelve) {
    std::mt19937_64 random(3);
    const Calibration r = Readings(kStrong, 16, -0.3, 0.3, kNoise, random);
    IPMath::IQCorrectionOptions stepped;
    stepped.ReadingStep = 0.05;
    const IPMath::IQCorrection a = IPMath::CreateIQCorrection(kFs, 7, r.F, r.I, r.Q, r.IQ, stepped);
    const IPMath::IQCorrection b = Correct(7, r, 0.05 / std::sqrt(12.0));
    ASSERT_EQ(a.Variance.size(), b.Variance.size());
    for (std::size_t p = 0; p < a.Variance.size(); ++p) {
        EXPECT_NEAR(a.Variance[p], b.Variance[p], 1e-12 * b.Variance[p]);
    }
    EXPECT_EQ(a.TapCount, b.TapCount);
}

// Exact readings are today's fit of nTaps taps, and the report says so.
TEST(ReadingNoise, ZeroLeavesTheFitOfAllTheTaps) {
    std::mt19937_64 random(5);
    const Calibration r = Readings(kMild, 16, -0.3, 0.3, kNoise, random);
    const IPMath::IQCorrection c = Correct(15, r, 0.0);
    EXPECT_EQ(c.TapCount, 15);
    EXPECT_EQ(c.Taps.size(), 15U);
    EXPECT_EQ(c.Lambda, 0.0);
    EXPECT_EQ(c.WorstImageRejectionLow, c.WorstImageRejection);
    for (const double v : c.Variance) {
        EXPECT_EQ(v, 0.0);
    }
}

struct SizeCase {
    const char* name;
    Modulator modulator;
    int tones;
    // At the 10th percentile, the chosen correction's true worst against the
    // flat coefficient's: at least this many dB better.
    double overFlat;
};

class Size : public testing::TestWithParam<SizeCase> {};

// A flat modulator keeps the flat coefficient's rejection (an unchosen
// 15-tap fit of its noise falls below it); a frequency-dependent one gains
// far more than 20 dB from the taps the noise allows.
TEST_P(Size, IsNeverWorseThanFlatAndGainsWhereTheBandAsksIt) {
    const SizeCase& s = GetParam();
    std::mt19937_64 random(11);
    std::vector<double> chosen, flat;
    for (int trial = 0; trial < 30; ++trial) {
        const Calibration r = Readings(s.modulator, s.tones, -0.3, 0.3, kNoise, random);
        chosen.push_back(TrueWorst(s.modulator, Correct(15, r, kNoise).Taps, -0.3, 0.3));
        flat.push_back(TrueWorst(s.modulator, Correct(1, r, 0.0).Taps, -0.3, 0.3));
    }
    const double low = Percentile(chosen, 0.1);
    const double lowFlat = Percentile(flat, 0.1);
    std::printf("%s: chosen %.1f dB, flat %.1f dB at the 10th percentile\n", s.name, low, lowFlat);
    EXPECT_GE(low, lowFlat + s.overFlat);
}

INSTANTIATE_TEST_SUITE_P(Modulators, Size,
                         // From 16 tones the strong modulator's 7 taps are
                         // noise-limited near 43 dB at the band's edges.
                         testing::Values(SizeCase{"Mild16", kMild, 16, -1.0},
                                         SizeCase{"Mild64", kMild, 64, -1.0},
                                         SizeCase{"Strong16", kStrong, 16, 15.0},
                                         SizeCase{"Strong64", kStrong, 64, 20.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tones above the carrier only: the report says so and gives its band, and
// the response keeps within the largest Wanted across [−fs/2, fs/2] (twice
// it with tones on both sides), sampled far more densely than the check.
TEST(Band, IsReportedAndTheResponseStaysBoundedOutsideIt) {
    std::mt19937_64 random(13);
    for (int trial = 0; trial < 10; ++trial) {
        const Calibration r = Readings(kStrong, 16, 0.05, 0.3, kNoise, random);
        const IPMath::IQCorrection c = Correct(15, r, kNoise);
        EXPECT_TRUE(c.OneSided);
        EXPECT_EQ(c.Band.Low, r.F.front());
        EXPECT_EQ(c.Band.High, r.F.back());
        double largest = 0.0;
        for (const Tolvane::Complex& w : c.Wanted) {
            largest = std::max(largest, std::abs(Host(w)));
        }
        std::vector<double> grid;
        for (int k = 0; k <= 2000; ++k) {
            grid.push_back(kFs * (k / 2000.0 - 0.5));
        }
        for (const Tolvane::Complex& R : IPMath::CalculateFIRResponse(kFs, c.Taps, grid)) {
            EXPECT_LE(std::abs(Host(R)), largest * (1.0 + 1e-12));
        }
    }
    std::mt19937_64 both(17);
    EXPECT_FALSE(Correct(15, Readings(kStrong, 16, -0.3, 0.3, kNoise, both), kNoise).OneSided);
}

// The reported worst stands for the true worst at the tones: no optimism to
// speak of (the median difference at most 1.5 dB above, and not 3 dB below),
// within 3 dB in half the trials, and the true worst at or above the 90 %
// bound in at least 85 %. The worst of an error of few degrees of freedom has
// an exponential spread: for the flat coefficient (one), ±3 dB holds in about
// half the trials, whatever is reported.
TEST(Report, ExpectsTheTrueRejectionGivenTheNoise) {
    std::mt19937_64 random(19);
    std::vector<double> differences;
    int within = 0, above = 0;
    constexpr int kTrials = 40;
    for (int trial = 0; trial < kTrials; ++trial) {
        const Modulator& m = trial % 2 == 0 ? kMild : kStrong;
        const Calibration r = Readings(m, 64, -0.3, 0.3, kNoise, random);
        const IPMath::IQCorrection c = Correct(11, r, kNoise);
        const std::vector<Tolvane::Complex> R = IPMath::CalculateFIRResponse(kFs, c.Taps, r.F);
        double worst = std::numeric_limits<double>::infinity();
        for (std::size_t p = 0; p < r.F.size(); ++p) {
            const Cx left = (c.Taps.empty() ? Cx() : Host(R[p])) - m.Exact(r.F[p]);
            worst = std::min(worst, -20.0 * std::log10(std::abs(left)));
        }
        differences.push_back(c.WorstImageRejection - worst);
        within += std::abs(c.WorstImageRejection - worst) <= 3.0 ? 1 : 0;
        above += worst >= c.WorstImageRejectionLow ? 1 : 0;
        EXPECT_LE(c.WorstImageRejectionLow, c.WorstImageRejection);
    }
    const double median = Percentile(differences, 0.5);
    std::printf(
        "reported minus true worst: median %.1f dB; within 3 dB in %d of %d, above the "
        "bound in %d\n",
        median, within, kTrials, above);
    EXPECT_GE(median, -3.0);  // measured −2.1: pessimistic, a little
    EXPECT_LE(median, 1.5);
    EXPECT_GE(within, kTrials / 2);
    EXPECT_GE(above, kTrials * 85 / 100);
}

}  // namespace
