// Storage that cannot be obtained: the design passes std::bad_alloc on, returns
// no partly built sequence and releases every array and matrix it had made.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>
#include <linalg/tests/AllocationWatch.h>

#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::Testing::ExpectEveryAllocationFailureIsClean;

TEST(CreateFIRFilterAllocation, EveryFailureIsClean) {
    const std::vector<Tolvane::Complex> H{{1, 0}, {0.5, -0.5}, {0, -1}, {-0.5, -0.5}};
    const std::vector<double> F{0, 100, 200, 300};
    ExpectEveryAllocationFailureIsClean([&] { (void)IPMath::CreateFIRFilter(1000, 3, H, F); });
}

}  // namespace
