#include <cancelmath/NPRIP.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Morvek::Vantra::NPR::NPRIP;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// The worked values are given to 12 decimals; their last bits are the
// platform's pow and acos.
constexpr double kDecimals = 5e-13;

struct PhaseCase {
    const char* name;
    double p1, p2, phase, cancel;
};

class Probe2Phase : public testing::TestWithParam<PhaseCase> {};

TEST_P(Probe2Phase, MatchesTheWorkedValues) {
    const auto& c = GetParam();
    EXPECT_NEAR(NPRIP::CalculateProbe2Phase(c.p1, c.p2), c.phase, kDecimals);
    EXPECT_NEAR(NPRIP::CalculateCancelPhase(c.p1, c.p2), c.cancel, kDecimals);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedTable, Probe2Phase,
    testing::Values(PhaseCase{"EqualReadings", 0, 0, 1.047197551197, 5.235987755983},
                    PhaseCase{"EqualLowReadings", -42.5, -42.5, 1.047197551197, 5.235987755983},
                    PhaseCase{"TenDbBelow", 0, -10, 0.317560429292, 5.965624877888},
                    PhaseCase{"MeasuredReadings", -35.5, -38.2, 0.750300355657, 5.532884951522},
                    PhaseCase{"TwoAndAHalfDbAbove", 12, 14.5, 1.459707687759, 4.823477619421},
                    PhaseCase{"SixDbAbove", 0, 6, 3.003903776985, 3.279281530195}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExactCase {
    const char* name;
    double p1, p2, phase, cancel;
};

class Probe2PhaseExact : public testing::TestWithParam<ExactCase> {};

// Where x is clamped to −1 or rounds to 1, the result is exact.
TEST_P(Probe2PhaseExact, IsExact) {
    const auto& c = GetParam();
    EXPECT_EQ(NPRIP::CalculateProbe2Phase(c.p1, c.p2), c.phase);
    EXPECT_EQ(NPRIP::CalculateCancelPhase(c.p1, c.p2), c.cancel);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, Probe2PhaseExact,
    testing::Values(ExactCase{"TenDbAboveClampsToPi", 0, 10, kPi, kPi},
                    ExactCase{"SixPointZeroThreeDbAboveIsPi", 0, 6.03, kPi, kPi},
                    ExactCase{"ThreeHundredDbBelowIsZero", 0, -300, 0.0, kTwoPi},
                    ExactCase{"PlusInfinityDifferenceIsPi", 0, kInf, kPi, kPi},
                    ExactCase{"MinusInfinityDifferenceIsZero", 0, -kInf, 0.0, kTwoPi},
                    ExactCase{"OverflowingRatioIsPi", -1e308, 1e308, kPi, kPi}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Probe2Phase, OnlyTheDifferenceCounts) {
    for (double level : {-120.0, -42.5, 0.0, 17.25, 300.0}) {
        EXPECT_EQ(NPRIP::CalculateProbe2Phase(level, level), NPRIP::CalculateProbe2Phase(0, 0));
        EXPECT_EQ(NPRIP::CalculateCancelPhase(level, level), NPRIP::CalculateCancelPhase(0, 0));
    }
}

TEST(Probe2Phase, StaysInsideItsRange) {
    for (double d = -400.0; d <= 400.0; d += 0.37) {
        const double phi = NPRIP::CalculateProbe2Phase(0, d);
        const double mirror = NPRIP::CalculateCancelPhase(0, d);
        EXPECT_GE(phi, 0.0);
        EXPECT_LE(phi, kPi);
        EXPECT_GE(mirror, kPi);
        EXPECT_LE(mirror, kTwoPi);
    }
}

TEST(Probe2Phase, NaNReadingsGiveNaN) {
    for (auto [p1, p2] : {std::pair{kNaN, 0.0}, {0.0, kNaN}, {kInf, kInf}, {-kInf, -kInf}}) {
        EXPECT_TRUE(std::isnan(NPRIP::CalculateProbe2Phase(p1, p2)));
        EXPECT_TRUE(std::isnan(NPRIP::CalculateCancelPhase(p1, p2)));
        EXPECT_TRUE(std::isnan(NPRIP::CalculateFinalPhase(p1, p2, -30, -20)));
        EXPECT_TRUE(std::isnan(NPRIP::CalculateFinalPhase(p1, p2, -20, -30)));
    }
}

// The exponent is d·0.1; d/10 rounds differently for this d, and the
// difference survives pow and acos.
TEST(Probe2Phase, MultipliesTheDifferenceByOneTenth) {
    const double d = -17.8;
    const double multiplied = std::acos(1.0 - std::pow(10.0, d * 0.1) * 0.5);
    const double divided = std::acos(1.0 - std::pow(10.0, d / 10) * 0.5);
    ASSERT_NE(multiplied, divided);
    EXPECT_EQ(NPRIP::CalculateProbe2Phase(0, d), multiplied);
}

struct FinalCase {
    const char* name;
    double p1, p2, p3, p4;
    double phase, power;
};

class FinalChoice : public testing::TestWithParam<FinalCase> {};

TEST_P(FinalChoice, TakesOneSideForBoth) {
    const auto& c = GetParam();
    EXPECT_NEAR(NPRIP::CalculateFinalPhase(c.p1, c.p2, c.p3, c.p4), c.phase, kDecimals);
    const double power = NPRIP::CalculateFinalPower(c.p1, c.p2, c.p3, c.p4);
    if (std::isnan(c.power)) {
        EXPECT_TRUE(std::isnan(power));
    } else {
        EXPECT_EQ(power, c.power);
    }
}

INSTANTIATE_TEST_SUITE_P(
    WorkedTable, FinalChoice,
    testing::Values(FinalCase{"P3LowerTakesPhi", 0, 0, -30, -20, 1.047197551197, -30},
                    FinalCase{"P4LowerTakesMirror", 0, 0, -20, -30, 5.235987755983, -30},
                    FinalCase{"TieTakesMirrorAndP4", 0, 0, -25, -25, 5.235987755983, -25},
                    FinalCase{"NaNP3IsPassedOver", 0, 0, kNaN, -20, 5.235987755983, -20},
                    FinalCase{"NaNP4IsReturned", 0, 0, -20, kNaN, 5.235987755983, kNaN},
                    FinalCase{"MeasuredReadings", -35.5, -38.2, -61, -47.3, 0.750300355657, -61}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinalChoice, PhaseIsTheProbe2PhaseOrItsMirrorExactly) {
    EXPECT_EQ(NPRIP::CalculateFinalPhase(-35.5, -38.2, -61, -47.3),
              NPRIP::CalculateProbe2Phase(-35.5, -38.2));
    EXPECT_EQ(NPRIP::CalculateFinalPhase(-35.5, -38.2, -47.3, -61),
              NPRIP::CalculateCancelPhase(-35.5, -38.2));
}

TEST(FinalChoice, PowerIgnoresTheFirstTwoReadings) {
    EXPECT_EQ(NPRIP::CalculateFinalPower(kNaN, kNaN, -30, -20), -30);
    EXPECT_EQ(NPRIP::CalculateFinalPower(kInf, -kInf, -20, -30), -30);
}

TEST(Probe1, PhaseIsPositiveZeroAndPowerPassesThrough) {
    for (double power : {0.0, -0.0, -42.5, 1e300, kInf, -kInf}) {
        const double phase = NPRIP::CalculateProbe1Phase(power);
        EXPECT_EQ(phase, 0.0);
        EXPECT_FALSE(std::signbit(phase));
        const double same = NPRIP::CalculateProbe1Power(power);
        EXPECT_EQ(same, power);
        EXPECT_EQ(std::signbit(same), std::signbit(power));
    }
    EXPECT_FALSE(std::signbit(NPRIP::CalculateProbe1Phase(kNaN)));
    EXPECT_EQ(NPRIP::CalculateProbe1Phase(kNaN), 0.0);
    EXPECT_TRUE(std::isnan(NPRIP::CalculateProbe1Power(kNaN)));
}

}  // namespace
