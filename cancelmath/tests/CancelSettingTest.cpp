#include <cancelmath/NPRIP.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Morvek::Vantra::NPR::NPRIP;
using Cx = std::complex<double>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// A modulator's unwanted component S, the probe path's gain g and the floor N0,
// in linear units of the readings.
struct Scene {
    Cx S;
    Cx g;
    double N0;

    Cx Null() const { return -S / g; }
    double Reading(double power, double phase) const {
        const Cx c = power == -kInf ? Cx{} : std::polar(std::pow(10.0, power / 20), phase);
        return 10 * std::log10(std::norm(S + g * c) + N0);
    }
};

struct Settings {
    std::vector<double> Power, Phase;

    void Add(Cx c) {
        Power.push_back(c == Cx{} ? -kInf : 20 * std::log10(std::abs(c)));
        Phase.push_back(std::arg(c));
    }
    std::vector<double> Readings(const Scene& scene) const {
        std::vector<double> P;
        for (std::size_t k = 0; k < Power.size(); ++k) {
            P.push_back(scene.Reading(Power[k], Phase[k]));
        }
        return P;
    }
};

// The probe off, then on at three settings, as the two-probe procedure reads.
Settings ProbeOffThenThree(double amplitude) {
    Settings s;
    s.Add(0);
    for (double phase : {0.0, 2.1, 4.2}) {
        s.Add(std::polar(amplitude, phase));
    }
    return s;
}

// c0, c0 + D, c0 + jD, c0 − D: a round of the refinement around c0.
Settings Around(Cx c0, double D) {
    Settings s;
    for (Cx step : {Cx{0, 0}, Cx{D, 0}, Cx{0, D}, Cx{-D, 0}}) {
        s.Add(c0 + step);
    }
    return s;
}

Settings Spread(int n, double radius) {
    Settings s;
    for (int k = 0; k < n; ++k) {
        s.Add(std::polar(radius * (0.3 + 0.7 * k / n), 2.399963 * k));
    }
    return s;
}

struct ExactCase {
    const char* name;
    Scene scene;
    Settings settings;
};

class ExactReadings : public testing::TestWithParam<ExactCase> {};

// Readings computed from the model give its null, gain and floor back to
// 1e-9 (the floor relative to the unwanted power, which it is read against).
TEST_P(ExactReadings, GiveTheModelBack) {
    const ExactCase& c = GetParam();
    const std::vector<double> P = c.settings.Readings(c.scene);
    const NPRIP::CancelSetting found =
        NPRIP::CreateCancelSetting(c.settings.Power, c.settings.Phase, P);
    const Cx null = std::polar(std::pow(10.0, found.Power / 20), found.Phase);
    EXPECT_LE(std::abs(null - c.scene.Null()), 1e-9 * std::abs(c.scene.Null()));
    EXPECT_NEAR(found.Gain, 20 * std::log10(std::abs(c.scene.g)), 1e-9);
    EXPECT_NEAR(std::pow(10.0, found.Residual / 10), c.scene.N0, 1e-9 * std::norm(c.scene.S));
    EXPECT_GE(found.Phase, 0.0);
    EXPECT_LT(found.Phase, kTwoPi);
    EXPECT_FALSE(found.FloorBound);
    if (P.size() == 4) {
        EXPECT_EQ(found.RmsError, 0.0);
    } else {
        EXPECT_LT(found.RmsError, 1e-9);
    }
}

const Scene kTypical{std::polar(1.0, 0.7), std::polar(0.9, -0.4), 1e-7};
const Scene kLoud{std::polar(3e4, -2.9), std::polar(2e-3, 1.3), 1e2};

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactReadings,
    testing::Values(
        ExactCase{"ProbeOffThenThree", kTypical, ProbeOffThenThree(1.0)},
        ExactCase{"FirstRound", kTypical, Around(0.8 * kTypical.Null(), 0.2)},
        ExactCase{"SecondRoundNearTheNull", kTypical,
                  Around(kTypical.Null() * Cx{1.0002, 0.0003}, 1e-3)},
        ExactCase{"TwelveSpreadSettings", kTypical, Spread(12, 2.0)},
        ExactCase{"FloorAboveTheNull", Scene{{0.5, -0.2}, {-1.1, 0.1}, 0.01}, Spread(6, 1.0)},
        ExactCase{"FarFromZeroDecibels", kLoud, ProbeOffThenThree(1e7)},
        ExactCase{"NullBelowTheRealAxis", Scene{{1, 0}, {0, 1}, 1e-6}, Around({0, 0.9}, 0.1)},
        // A reading at the null 140 dB below the others.
        ExactCase{"ReadingsSpanning140Decibels", Scene{kTypical.S, kTypical.g, 1e-16},
                  Around(kTypical.Null() * (1 + 1e-9), 0.1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CancelSetting, NoFloorGivesMinusInfinityOrFarBelow) {
    const Scene scene{std::polar(1.0, 0.7), std::polar(0.9, -0.4), 0.0};
    const Settings s = Around(0.9 * scene.Null(), 0.2);
    const auto found = NPRIP::CreateCancelSetting(s.Power, s.Phase, s.Readings(scene));
    EXPECT_LT(found.Residual, -120.0);
}

// The misfit Σ (model/y − 1)² of the model b·|c − u|² (no floor) at the
// readings' settings.
double MisfitWithoutFloor(const Settings& s, const std::vector<double>& P, double b, Cx u) {
    double sum = 0.0;
    for (std::size_t k = 0; k < P.size(); ++k) {
        const Cx c =
            s.Power[k] == -kInf ? Cx{} : std::polar(std::pow(10.0, s.Power[k] / 20), s.Phase[k]);
        const double e = b * std::norm(c - u) / std::pow(10.0, P[k] / 10) - 1.0;
        sum += e * e;
    }
    return sum;
}

// Readings lowered about the null by more than the floor: a free floor would
// come out negative. The fit is then the least squares without a floor, so
// that no small move of its null or gain lowers the misfit.
TEST(CancelSetting, NegativeFloorIsBoundAtZero) {
    const Scene scene{std::polar(1.0, 0.7), std::polar(0.9, -0.4), 1e-6};
    const Settings s = Around(1.02 * scene.Null(), 0.05);
    std::vector<double> P = s.Readings(scene);
    P[0] -= 0.4;
    const auto found = NPRIP::CreateCancelSetting(s.Power, s.Phase, P);
    EXPECT_TRUE(found.FloorBound);
    EXPECT_EQ(found.Residual, -kInf);
    EXPECT_GT(found.RmsError, 0.0);
    const double b = std::pow(10.0, found.Gain / 10);
    const Cx u = std::polar(std::pow(10.0, found.Power / 20), found.Phase);
    const double least = MisfitWithoutFloor(s, P, b, u);
    for (const double scale : {1.0 + 1e-6, 1.0 - 1e-6}) {
        EXPECT_GT(MisfitWithoutFloor(s, P, b * scale, u), least);
        EXPECT_GT(MisfitWithoutFloor(s, P, b, u * scale), least);
        EXPECT_GT(MisfitWithoutFloor(s, P, b, u * Cx{1.0, scale - 1.0}), least);
    }
    // Near the true null still: the bound costs nothing in the null's place.
    EXPECT_LT(std::abs(u - scene.Null()), 0.02 * std::abs(scene.Null()));
}

// Equal readings show no probe gain, whatever their number, their level and
// the settings: the fitted |g|² is rounding, of either sign.
TEST(CancelSetting, EqualReadingsShowNoGainAtAnyCount) {
    for (int n = 4; n <= 64; ++n) {
        for (const double level : {-87.5, 0.0, 13.0, 140.0}) {
            for (const Settings& s : {Spread(n, 1.5), Spread(n, 1e-3)}) {
                Settings around;
                for (std::size_t k = 0; k < s.Power.size(); ++k) {
                    around.Add(Cx{0.6, -0.8} +
                               std::polar(std::pow(10.0, s.Power[k] / 20), s.Phase[k]));
                }
                for (const Settings* settings : {&s, static_cast<const Settings*>(&around)}) {
                    const std::vector<double> P(settings->Power.size(), level);
                    EXPECT_THROW(NPRIP::CreateCancelSetting(settings->Power, settings->Phase, P),
                                 std::domain_error)
                        << n << " readings at " << level << " dB";
                }
            }
        }
    }
}

// Random exact readings, the gain down to 60 dB below the unwanted power and
// the settings near or far from the null, still solve.
TEST(CancelSetting, RandomExactReadingsStillSolve) {
    std::uint64_t state = 20270103;
    const auto uniform = [&state](double low, double high) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return low + (high - low) * static_cast<double>(state >> 11) * 0x1p-53;
    };
    for (int trial = 0; trial < 2000; ++trial) {
        const Scene scene{std::polar(1.0, uniform(0, kTwoPi)),
                          std::polar(std::pow(10.0, uniform(-60, 20) / 20), uniform(0, kTwoPi)),
                          std::pow(10.0, uniform(-90, -30) / 10)};
        const int n = 4 + trial % 61;
        const Cx c0 = scene.Null() * std::polar(uniform(0.5, 1.5), uniform(-0.5, 0.5));
        const double D = std::abs(c0) * std::pow(10.0, uniform(-3, 0));
        Settings s;
        for (int k = 0; k < n; ++k) {
            s.Add(c0 + std::polar(D * uniform(0.2, 1.0), uniform(0, kTwoPi)));
        }
        const auto found = NPRIP::CreateCancelSetting(s.Power, s.Phase, s.Readings(scene));
        EXPECT_NEAR(found.Gain, 20 * std::log10(std::abs(scene.g)), 1e-6) << trial;
    }
}

// Only differences of dB count: a common offset of the readings moves the
// floor and the gain with it, one of the powers moves the null and the gain.
TEST(CancelSetting, FollowsTheReferenceOfReadingsAndPowers) {
    const Settings s = Spread(7, 1.5);
    const std::vector<double> P = s.Readings(kTypical);
    const auto base = NPRIP::CreateCancelSetting(s.Power, s.Phase, P);
    std::vector<double> shiftedP = P, shiftedPower = s.Power;
    for (double& p : shiftedP) {
        p += 37.5;
    }
    for (double& power : shiftedPower) {
        power -= 12.0;
    }
    const auto readings = NPRIP::CreateCancelSetting(s.Power, s.Phase, shiftedP);
    EXPECT_NEAR(readings.Power, base.Power, 1e-9);
    EXPECT_NEAR(readings.Phase, base.Phase, 1e-9);
    EXPECT_NEAR(readings.Residual, base.Residual + 37.5, 1e-6);
    EXPECT_NEAR(readings.Gain, base.Gain + 37.5, 1e-9);
    const auto powers = NPRIP::CreateCancelSetting(shiftedPower, s.Phase, P);
    EXPECT_NEAR(powers.Power, base.Power - 12.0, 1e-9);
    EXPECT_NEAR(powers.Phase, base.Phase, 1e-9);
    EXPECT_NEAR(powers.Gain, base.Gain + 12.0, 1e-9);
}

// One reading off by 0.3 dB among eight shows as misfit in dB, spread over
// the readings as least squares spreads it.
TEST(CancelSetting, RmsErrorIsTheMisfitInDecibels) {
    const Settings s = Spread(8, 1.5);
    std::vector<double> P = s.Readings(kTypical);
    P[3] += 0.3;
    const auto found = NPRIP::CreateCancelSetting(s.Power, s.Phase, P);
    EXPECT_GT(found.RmsError, 0.02);
    EXPECT_LT(found.RmsError, 0.3 / std::sqrt(8.0));
}

TEST(CancelSetting, PhaseOfAProbeThatIsOffIsNotRead) {
    Settings s = ProbeOffThenThree(1.0);
    const std::vector<double> P = s.Readings(kTypical);
    const auto base = NPRIP::CreateCancelSetting(s.Power, s.Phase, P);
    s.Phase[0] = kNaN;
    const auto found = NPRIP::CreateCancelSetting(s.Power, s.Phase, P);
    EXPECT_EQ(found.Power, base.Power);
    EXPECT_EQ(found.Phase, base.Phase);
}

// Four steps around a point with none at the point itself lie on one circle.
TEST(CancelSetting, RefusesSettingsOnACircleAroundAnyPoint) {
    Settings s;
    for (Cx step : {Cx{1e-3, 0}, Cx{0, 1e-3}, Cx{-1e-3, 0}, Cx{0, -1e-3}}) {
        s.Add(Cx{0.6, -0.8} + step);
    }
    EXPECT_THROW(NPRIP::CreateCancelSetting(s.Power, s.Phase, s.Readings(kTypical)),
                 std::invalid_argument);
}

struct ErrorCase {
    const char* name;
    std::vector<double> Power, Phase, P;
    bool domain;
};

class Refused : public testing::TestWithParam<ErrorCase> {};

TEST_P(Refused, WithItsType) {
    const ErrorCase& c = GetParam();
    if (c.domain) {
        EXPECT_THROW(NPRIP::CreateCancelSetting(c.Power, c.Phase, c.P), std::domain_error);
    } else {
        EXPECT_THROW(NPRIP::CreateCancelSetting(c.Power, c.Phase, c.P), std::invalid_argument);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    testing::Values(
        ErrorCase{"LengthsDiffer", {-kInf, 0, 0, 3}, {0, 0, 2, 4}, {0, 1, 2}, false},
        ErrorCase{"PhasesShorter", {-kInf, 0, 0, 3}, {0, 0, 2}, {0, 1, 2, 3}, false},
        ErrorCase{"ThreeReadings", {-kInf, 0, 0}, {0, 0, 2}, {0, 1, 2}, false},
        ErrorCase{"NoReadings", {}, {}, {}, false},
        ErrorCase{"NaNReading", {-kInf, 0, 0, 3}, {0, 0, 2, 4}, {0, kNaN, 2, 3}, false},
        ErrorCase{"InfiniteReading", {-kInf, 0, 0, 3}, {0, 0, 2, 4}, {0, 1, -kInf, 3}, false},
        ErrorCase{"NaNPower", {-kInf, kNaN, 0, 3}, {0, 0, 2, 4}, {0, 1, 2, 3}, false},
        ErrorCase{"InfinitePower", {-kInf, kInf, 0, 3}, {0, 0, 2, 4}, {0, 1, 2, 3}, false},
        ErrorCase{"NaNPhaseOfAProbeOn", {-kInf, 0, 0, 3}, {0, kNaN, 2, 4}, {0, 1, 2, 3}, false},
        ErrorCase{"ProbeNeverOn", {-kInf, -kInf, -kInf, -kInf}, {0, 1, 2, 3}, {0, 1, 2, 3}, false},
        ErrorCase{"OneSettingOnly", {2, 2, 2, 2}, {1, 1, 1, 1}, {0, 1, 2, 3}, false},
        // Equal powers lie on one circle around the origin.
        ErrorCase{"EqualPowers", {0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, false},
        // Phases 0 and π: one line through the origin, sin(π) no exact zero.
        ErrorCase{
            "OneLineThroughTheOrigin", {-kInf, 0, 3, 6}, {0, 0, kPi, kPi}, {0, 1, 2, 3}, false},
        ErrorCase{"ReadingsTooFarApart", {-kInf, 0, 0, 3}, {0, 0, 2, 4}, {0, 1, -4000, 3}, false},
        // Readings that fall as the probe grows: |g|² < 0.
        ErrorCase{"NoProbeGain",
                  {-kInf, 0, 0, 0},
                  {0, 0, kPi / 2, kPi},
                  {0, -3.0103, -3.0103, -3.0103},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
