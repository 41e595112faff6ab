// The AVX-512 kernel set: vectors of eight doubles, a whole group. Only the
// tiles of this file carry the avx512f target, so the library still runs on
// any x86-64; the caller takes this set only when the processor reports
// AVX-512F and its system saves the 512-bit registers. The target enables no
// fused multiply-add, and -ffp-contract=off would forbid one.
#include <cstddef>

#include "fir/KernelSet.h"

#if defined(__x86_64__)

#define FIR_KERNEL_TARGET __attribute__((target("avx512f")))
#include "fir/MicroKernels.inl"

namespace Morvek::Vantra::Hardware::detail::fir {
namespace {

// Thirty-two vector registers: a 4 × 2 tile of the Gram matrix and of the
// taps keeps its sixteen accumulators beside its four column vectors (2 × 2
// measured 2–6 % slower there, and tiles of three rows or four vectors spill
// and run at a third of the speed). The elimination's updates measured faster
// as 2 × 2 than as 4 × 2 or 4 × 1, its short chains included: 16–17 ms
// against 19–21 ms for the inverse at 512 taps.
constinit const Kernels kAvx512Kernels = KernelSet<8, BlockSizes{.gramDepth = 512,
                                                                 .gramRows = 128,
                                                                 .gramAhead = 1,
                                                                 .updateBand = 32,
                                                                 .updateAhead = 256,
                                                                 .tapsBlock = 64,
                                                                 .gramTile = {4, 2},
                                                                 .updateTile = {2, 2},
                                                                 .tapsTile = {4, 2}}>("avx512");

}  // namespace

const Kernels* Avx512Kernels() { return &kAvx512Kernels; }

}  // namespace Morvek::Vantra::Hardware::detail::fir

#else

namespace Morvek::Vantra::Hardware::detail::fir {
const Kernels* Avx512Kernels() { return nullptr; }
}  // namespace Morvek::Vantra::Hardware::detail::fir

#endif
