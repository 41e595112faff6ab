// The design's storage: when it cannot be obtained, std::bad_alloc passes on,
// no partly built sequence comes back and every array and matrix made is
// released; and a design takes no more than its work needs.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>
#include <linalg/tests/AllocationWatch.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::Testing::AllocationWatch;
using Morvek::Vantra::Testing::ExpectEveryAllocationFailureIsClean;

TEST(CreateFIRFilterAllocation, EveryFailureIsClean) {
    const std::vector<Tolvane::Complex> H{{1, 0}, {0.5, -0.5}, {0, -1}, {-0.5, -0.5}};
    const std::vector<double> F{0, 100, 200, 300};
    ExpectEveryAllocationFailureIsClean([&] { (void)IPMath::CreateFIRFilter(1000, 3, H, F); });
}

// Each tap is a sum over no points, so nothing larger than the taps is worth
// making: not the design matrix, not the zero Gram matrix nor its inverse.
TEST(CreateFIRFilterAllocation, NoPointsTakeNoMoreThanTheTaps) {
    constexpr std::int16_t kTaps = 512;
    AllocationWatch watch;
    const std::vector<Tolvane::Complex> taps = IPMath::CreateFIRFilter(1000, kTaps, {}, {});
    EXPECT_EQ(taps.size(), std::size_t{kTaps});
    EXPECT_LE(watch.Largest(), kTaps * sizeof(Tolvane::Complex));
}

}  // namespace
