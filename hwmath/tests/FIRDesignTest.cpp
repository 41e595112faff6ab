// The least-squares FIR design as a host calls it, through the shared library.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BitExact.h"

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::Testing::SameBits;
using Tap = Tolvane::Complex;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;

// E(φ), the unit complex value at angle φ.
Tap E(double phi) { return {std::cos(phi), std::sin(phi)}; }

// The response of a delay of `delay` samples at each frequency.
std::vector<Tap> Delay(double delay, double fs, const std::vector<double>& F) {
    std::vector<Tap> H;
    H.reserve(F.size());
    for (const double f : F) {
        H.push_back(E(-kTwoPi * f * delay / fs));
    }
    return H;
}

// Points that look measured: a fractional delay with a gain tilt, at `count`
// frequencies from `first` on in steps of `step`.
struct Points {
    std::vector<double> F;
    std::vector<Tap> H;
};

Points TiltedDelay(double fs, double first, double step, std::size_t count) {
    Points points;
    points.F.reserve(count);
    for (std::size_t p = 0; p < count; ++p) {
        points.F.push_back(first + step * static_cast<double>(p));
    }
    points.H = Delay(3.3, fs, points.F);
    for (std::size_t p = 0; p < count; ++p) {
        const double gain = 1 + points.F[p] / (2 * fs);
        points.H[p].Real *= gain;
        points.H[p].Imaginary *= gain;
    }
    return points;
}

struct Example {
    const char* name;
    double fs;
    std::int16_t nTaps;
    std::vector<double> F;
    std::vector<Tap> H;
    std::vector<Tap> taps;
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

class WorkedExample : public testing::TestWithParam<Example> {};

// Met within 1e-12: the exact bits carry the platform's cos and sin.
TEST_P(WorkedExample, PutsTheUnitTapAtItsDelay) {
    const auto& e = GetParam();
    const std::vector<Tap> taps = IPMath::CreateFIRFilter(e.fs, e.nTaps, e.H, e.F);
    ASSERT_EQ(taps.size(), e.taps.size());
    for (std::size_t t = 0; t < taps.size(); ++t) {
        EXPECT_NEAR(taps[t].Real, e.taps[t].Real, 1e-12) << "tap " << t;
        EXPECT_NEAR(taps[t].Imaginary, e.taps[t].Imaginary, 1e-12) << "tap " << t;
    }
}

const std::vector<double> kFourPoints{0, 100, 200, 300};
const std::vector<double> kEvenPoints{0, 125, 250, 375};

// A design with the opposite sign of exponent would put the first row's unit
// tap at tap 0, and one that rounds c up the second row's at tap 2.
INSTANTIATE_TEST_SUITE_P(Table, WorkedExample,
                         testing::Values(Example{"DelayOfOneIsTheLastOfThree",
                                                 1000,
                                                 3,
                                                 kFourPoints,
                                                 Delay(1, 1000, kFourPoints),
                                                 {{0, 0}, {0, 0}, {1, 0}}},
                                         Example{"NoDelayIsTheSecondOfFour",
                                                 1000,
                                                 4,
                                                 kEvenPoints,
                                                 Delay(0, 1000, kEvenPoints),
                                                 {{0, 0}, {1, 0}, {0, 0}, {0, 0}}},
                                         Example{"DelayOfTwoIsTheLastOfFour",
                                                 1000,
                                                 4,
                                                 kEvenPoints,
                                                 Delay(2, 1000, kEvenPoints),
                                                 {{0, 0}, {0, 0}, {0, 0}, {1, 0}}},
                                         Example{"AdvanceOfOneIsTheFirstOfThree",
                                                 1000,
                                                 3,
                                                 kFourPoints,
                                                 Delay(-1, 1000, kFourPoints),
                                                 {{1, 0}, {0, 0}, {0, 0}}},
                                         Example{
                                             "DelayOfTwoIsTheLastOfFive",
                                             48000,
                                             5,
                                             {0, 4000, 9000, 15000, 20000, 23000},
                                             Delay(2, 48000, {0, 4000, 9000, 15000, 20000, 23000}),
                                             {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CreateFIRFilter, OneTapIsExactlyTheMeanOfTheResponses) {
    const std::vector<Tap> H{{1, 0}, {3, 2}};
    const std::vector<double> F{0, 1000};
    EXPECT_TRUE(SameBits(IPMath::CreateFIRFilter(8000, 1, H, F), {{2, 1}}));
}

TEST(CreateFIRFilter, NoTapsGiveAnEmptySequence) {
    EXPECT_TRUE(IPMath::CreateFIRFilter(1000, 0, Delay(1, 1000, kFourPoints), kFourPoints).empty());
    EXPECT_TRUE(IPMath::CreateFIRFilter(1000, 0, {}, {}).empty());
}

// The Gram matrix is then zero and its inverse NaN, but each tap is a sum over
// no points; F is not read, so it may be empty.
TEST(CreateFIRFilter, NoPointsGiveZeroTaps) {
    EXPECT_TRUE(SameBits(IPMath::CreateFIRFilter(1000, 3, {}, {}), {{0, 0}, {0, 0}, {0, 0}}));
    EXPECT_TRUE(SameBits(IPMath::CreateFIRFilter(1000, 2, {}, kFourPoints), {{0, 0}, {0, 0}}));
}

TEST(CreateFIRFilter, FewerPointsThanTapsGiveNaN) {
    const std::vector<Tap> H{{1, 0}};
    const std::vector<double> F{0};
    EXPECT_TRUE(SameBits(IPMath::CreateFIRFilter(1000, 2, H, F), {{kNaN, kNaN}, {kNaN, kNaN}}));
}

TEST(CreateFIRFilter, ZeroOrNaNRateOrFrequencyGivesNaNTaps) {
    const std::vector<Tap> nan(3, Tap{kNaN, kNaN});
    const std::vector<Tap> H = Delay(1, 1000, kFourPoints);
    EXPECT_TRUE(SameBits(IPMath::CreateFIRFilter(0, 3, H, kFourPoints), nan));
    EXPECT_TRUE(SameBits(IPMath::CreateFIRFilter(kNaN, 3, H, kFourPoints), nan));
    EXPECT_TRUE(
        SameBits(IPMath::CreateFIRFilter(1000, 3, H, std::vector<double>{0, 100, kNaN, 300}), nan));
}

TEST(CreateFIRFilter, IgnoresFrequenciesBeyondThePoints) {
    const std::vector<Tap> H = Delay(1, 1000, kFourPoints);
    const std::vector<Tap> taps = IPMath::CreateFIRFilter(1000, 3, H, kFourPoints);
    EXPECT_TRUE(SameBits(
        IPMath::CreateFIRFilter(1000, 3, H, std::vector<double>{0, 100, 200, 300, kNaN, 7}), taps));
}

TEST(CreateFIRFilter, TakesTheMostPointsACountHolds) {
    const std::vector<Tap> H(32767, Tap{1, 0});
    const std::vector<double> F(32767, 0.0);
    const std::vector<Tap> taps = IPMath::CreateFIRFilter(1000, 1, H, F);
    ASSERT_EQ(taps.size(), 1U);
    EXPECT_NEAR(taps[0].Real, 1, 1e-9);
    EXPECT_NEAR(taps[0].Imaginary, 0, 1e-9);
}

enum class Error { None, OutOfRange, InvalidArgument, LengthError, Other };

struct Failure {
    const char* name;
    std::int16_t nTaps;
    std::size_t nPoints;
    std::size_t nFrequencies;
    Error expected;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

Error ErrorOf(const Failure& f, std::string& message) {
    const std::vector<Tap> H(f.nPoints, Tap{1, 0});
    const std::vector<double> F(f.nFrequencies, 0.0);
    try {
        (void)IPMath::CreateFIRFilter(1000, f.nTaps, H, F);
        return Error::None;
    } catch (const std::out_of_range& e) {
        message = e.what();
        return Error::OutOfRange;
    } catch (const std::invalid_argument& e) {
        message = e.what();
        return Error::InvalidArgument;
    } catch (const std::length_error& e) {
        message = e.what();
        return Error::LengthError;
    } catch (...) {
        return Error::Other;
    }
}

class FailureTable : public testing::TestWithParam<Failure> {};

TEST_P(FailureTable, FailsTheCallWithTheTypedError) {
    std::string message;
    EXPECT_EQ(ErrorOf(GetParam(), message), GetParam().expected) << message;
    // The entry point itself refuses a negative count: the design is never
    // asked to build a matrix with it.
    if (GetParam().expected == Error::InvalidArgument) {
        EXPECT_NE(message.find("nTaps"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailureTable,
    testing::Values(Failure{"ShortF", 3, 4, 3, Error::OutOfRange},
                    Failure{"ShortFWithNoTaps", 0, 4, 3, Error::OutOfRange},
                    Failure{"EmptyF", 2, 1, 0, Error::OutOfRange},
                    Failure{"ShortFBeforeNegativeCount", -1, 4, 0, Error::OutOfRange},
                    Failure{"NegativeCount", -1, 4, 4, Error::InvalidArgument},
                    Failure{"MostNegativeCount", std::numeric_limits<std::int16_t>::min(), 4, 4,
                            Error::InvalidArgument},
                    Failure{"NegativeCountWithNoPoints", -3, 0, 0, Error::InvalidArgument},
                    Failure{"OnePointTooMany", 1, 32768, 32768, Error::LengthError},
                    Failure{"FarTooManyPoints", 1, 70000, 70000, Error::LengthError},
                    Failure{"TooManyPointsWithShortF", 1, 32768, 0, Error::LengthError}),
    [](const auto& info) { return std::string(info.param.name); });

// The mappings of this process that carry huge-page advice ("hg" among the
// VmFlags of /proc/self/smaps), by their address ranges.
std::vector<std::string> HugePageAdvisedMappings() {
    std::ifstream smaps("/proc/self/smaps");
    std::vector<std::string> advised;
    std::string line;
    std::string range;
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') != std::string::npos) {
            range = line;
        } else if (line.rfind("VmFlags:", 0) == 0 &&
                   (line + " ").find(" hg ") != std::string::npos) {
            advised.push_back(range);
        }
    }
    return advised;
}

// The large matrices may go on huge pages, but the advice belongs to the
// call: none may be left on memory that the host's own allocations reuse.
// Two calls, since the first teaches the heap to keep blocks of that size.
// Advice that was there before (an emulator's own, say) is not the call's.
TEST(CreateFIRFilter, LeavesNoHugePageAdviceBehind) {
    const std::vector<std::string> before = HugePageAdvisedMappings();
    const Points points = TiltedDelay(48000, -20000, 39, 1024);
    for (int call = 0; call < 2; ++call) {
        (void)IPMath::CreateFIRFilter(48000, 256, points.H, points.F);
        for (const std::string& range : HugePageAdvisedMappings()) {
            if (std::find(before.begin(), before.end(), range) == before.end()) {
                ADD_FAILURE() << "after call " << call << ", huge-page advice on " << range;
            }
        }
    }
}

// A design big enough that the threads overlap; every thread must get the
// bits of the lone call.
TEST(CreateFIRFilter, ThreadsDesigningAtOnceGetIdenticalTaps) {
    const Points points = TiltedDelay(48000, -20000, 850, 48);
    const std::vector<double>& F = points.F;
    const std::vector<Tap>& H = points.H;
    const std::vector<Tap> reference = IPMath::CreateFIRFilter(48000, 11, H, F);

    constexpr std::size_t kThreads = 8;
    constexpr std::size_t kRuns = 10;
    std::vector<std::vector<Tap>> results(kThreads * kRuns);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (std::size_t k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            for (std::size_t i = 0; i < kRuns; ++i) {
                results[k * kRuns + i] = IPMath::CreateFIRFilter(48000, 11, H, F);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& taps : results) {
        EXPECT_TRUE(SameBits(taps, reference));
    }
}

}  // namespace
