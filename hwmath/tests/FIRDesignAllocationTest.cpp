// The design's storage: when it cannot be obtained, std::bad_alloc passes on
// or the design recovers with the full result, no partly built sequence comes
// back and every array and matrix made is released; and a design takes no
// more than its work needs.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "AllocationFailureRuns.h"
#include "BitIdentical.h"

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::Testing::AllocationWatch;
using Morvek::Vantra::Testing::Bits;
using Morvek::Vantra::Testing::ExpectBadAllocOrTheResult;

TEST(CreateFIRFilterAllocation, EveryFailureIsClean) {
    const std::vector<Tolvane::Complex> H{{1, 0}, {0.5, -0.5}, {0, -1}, {-0.5, -0.5}};
    const std::vector<double> F{0, 100, 200, 300};
    const auto taps = [&] {
        std::vector<Bits> bits;
        for (const Tolvane::Complex& tap : IPMath::CreateFIRFilter(1000, 3, H, F)) {
            bits.push_back({tap.Real});
            bits.push_back({tap.Imaginary});
        }
        return bits;
    };
    ExpectBadAllocOrTheResult(taps, taps());
}

// Designs whose taps are known before any matrix is made take no more room
// than their taps: no points (each tap is a sum over none, +0), and a NaN
// frequency or a zero fs (a non-finite angle, which makes every tap NaN).
struct Known {
    const char* name;
    double fs;
    std::size_t nPoints;
    double nanAt;  // the point whose frequency is NaN, if any
};

void PrintTo(const Known& k, std::ostream* os) { *os << k.name; }

class KnownTaps : public testing::TestWithParam<Known> {};

TEST_P(KnownTaps, TakeNoMoreRoomThanTheTaps) {
    constexpr std::int16_t kTaps = 512;
    const Known& k = GetParam();
    std::vector<Tolvane::Complex> H(k.nPoints, Tolvane::Complex{1, 0});
    std::vector<double> F(k.nPoints);
    for (std::size_t p = 0; p < k.nPoints; ++p) {
        F[p] = static_cast<double>(p);
    }
    if (k.nanAt >= 0) {
        F.at(static_cast<std::size_t>(k.nanAt)) = std::numeric_limits<double>::quiet_NaN();
    }
    AllocationWatch watch;
    const std::vector<Tolvane::Complex> taps = IPMath::CreateFIRFilter(k.fs, kTaps, H, F);
    EXPECT_EQ(taps.size(), std::size_t{kTaps});
    EXPECT_LE(watch.Largest(), std::max(kTaps * sizeof(Tolvane::Complex),
                                        k.nPoints * (sizeof(Tolvane::Complex) + sizeof(double))));
}

INSTANTIATE_TEST_SUITE_P(Designs, KnownTaps,
                         testing::Values(Known{"NoPoints", 1000, 0, -1},
                                         Known{"NaNFrequency", 1000, 1024, 700},
                                         Known{"ZeroFs", 0, 1024, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
