// The kernel set every build has: vectors of two doubles, which are SSE2 on
// x86-64, NEON on aarch64, and plain scalar code where there is neither.
#include <cstddef>

#include "fir/KernelSet.h"

#define FIR_KERNEL_TARGET
#include "fir/MicroKernels.inl"

namespace Morvek::Vantra::Hardware::detail::fir {
constinit const Kernels kTwoDoubleKernels =
    KernelSet<2, BlockSizes{.gramDepth = 512,
                            .gramRows = 128,
                            .gramAhead = 1,
                            .updateBand = 32,
                            .updateAhead = 256,
                            .tapsBlock = 64,
                            .gramTile = {2, 2},
                            .updateTile = {2, 2},
                            .tapsTile = {2, 2}}>("two doubles");

}  // namespace Morvek::Vantra::Hardware::detail::fir
