// The kernel set every build has: vectors of two doubles, which are SSE2 on
// x86-64, NEON on aarch64, and plain scalar code where there is neither.
#include <cstddef>

#include "fir/KernelSet.h"

#define FIR_KERNEL_TARGET
#include "fir/MicroKernels.inl"

namespace Morvek::Vantra::Hardware::detail::fir {
constinit const Kernels kTwoDoubleKernels = KernelSet<2>("two doubles", {.gramDepth = 512,
                                                                         .gramRows = 128,
                                                                         .gramAhead = 1,
                                                                         .updateBand = 64,
                                                                         .updateAhead = 256,
                                                                         .tapsBlock = 64});

}  // namespace Morvek::Vantra::Hardware::detail::fir
