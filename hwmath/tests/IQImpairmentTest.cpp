#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <cmath>
#include <limits>

namespace {

using Morvek::Vantra::Hardware::IPMath;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kHalfPi = 1.5707963267948966;

struct Case {
    const char* name;
    double i, q, iq, expected;
};

void ExpectSameDouble(double actual, double expected) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
    } else {
        EXPECT_EQ(actual, expected);
    }
}

auto CaseName = [](const auto& info) { return std::string(info.param.name); };

class Beta : public testing::TestWithParam<Case> {};

// These values are those of a correctly rounded pow, which glibc's is.
TEST_P(Beta, MatchesTheWorkedValueExactly) {
    const auto& c = GetParam();
    ExpectSameDouble(IPMath::CalculateBeta(c.i, c.q, c.iq), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedTable, Beta,
    testing::Values(Case{"HalfDbBelow", -10, -10.5, 0, 0.9440608762859234},
                    Case{"HalfDbBelowOtherIq", -10, -10.5, -123.25, 0.9440608762859234},
                    Case{"OneDbAbove", 0, 1, 0, 1.1220184543019633},
                    Case{"TwentyDbAbove", 0, 20, 0, 10}, Case{"TwentyDbBelow", 0, -20, 0, 0.1},
                    Case{"IqIgnored", 3, 3, 99, 1}, Case{"NaNIqIgnored", 3, 3, kNaN, 1},
                    Case{"NaNI", kNaN, 0, 0, kNaN}, Case{"NaNQ", 0, kNaN, 0, kNaN},
                    Case{"OverflowIsInfinite", 0, 6200, 0, kInf}),
    CaseName);

class Theta : public testing::TestWithParam<Case> {};

TEST_P(Theta, MatchesTheWorkedValueExactly) {
    const auto& c = GetParam();
    ExpectSameDouble(IPMath::CalculateTheta(c.i, c.q, c.iq), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedTable, Theta,
    testing::Values(Case{"EqualReadingsGivePiOverSix", 0, 0, 0, 0.5235987755982989},
                    Case{"TwentyDbAbove", 0, 20, 20, 0.050020856805770016},
                    Case{"ReadingsThatFitNoAngle", 0, 0, 10, kNaN},
                    Case{"CombinedLostInRoundingIsHalfPi", 0, 0, -10000, kHalfPi},
                    Case{"CombinedFarBelowIsHalfPi", 0, 0, -160, kHalfPi},
                    Case{"ExactQuadratureIsNotExactlyZero", 0, 0, 3.010299956639812,
                         -2.220446049250313e-16},
                    Case{"NaNI", kNaN, 0, 0, kNaN}, Case{"NaNQ", 0, kNaN, 0, kNaN},
                    Case{"NaNIq", 0, 0, kNaN, kNaN},
                    Case{"OverflowingGainIsNaN", 0, 6200, 0, kNaN}),
    CaseName);

TEST(Theta, MatchesTheApproximateWorkedValues) {
    EXPECT_NEAR(IPMath::CalculateTheta(-20, -21, -18), 0.11776702236557, 1e-14);
    EXPECT_NEAR(IPMath::CalculateTheta(0, 0, 2.553528823660938), 0.1, 1e-14);
}

TEST(Theta, OnlyDifferencesFromICount) {
    const double reference = IPMath::CalculateTheta(0, 0, 0);
    EXPECT_EQ(IPMath::CalculateTheta(10, 10, 10), reference);
    EXPECT_EQ(IPMath::CalculateTheta(-30, -30, -30), reference);
}

// For these readings (q − i)/20 rounds differently from (q − i)·0.05, and the
// difference survives pow (and asin).
TEST(DbToAmplitude, MultipliesByOneTwentieth) {
    const double q = -49.8;
    ASSERT_NE(std::pow(10.0, q * 0.05), std::pow(10.0, q / 20));
    EXPECT_EQ(IPMath::CalculateBeta(0, q, 0), std::pow(10.0, q * 0.05));

    auto theta = [](double d, double e) { return std::asin(((d * d + 1.0) - e * e) / (d + d)); };
    const double q2 = -2.9, iq = -1.8;
    const double multiplied = theta(std::pow(10.0, q2 * 0.05), std::pow(10.0, iq * 0.05));
    const double divided = theta(std::pow(10.0, q2 / 20), std::pow(10.0, iq / 20));
    ASSERT_NE(multiplied, divided);
    EXPECT_EQ(IPMath::CalculateTheta(0, q2, iq), multiplied);
}

}  // namespace
