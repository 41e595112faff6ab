// The AVX2 kernel set: vectors of four doubles. Only the tiles of this file
// carry the avx2 target, so the library still runs on any x86-64; the caller
// takes this set only when the processor reports AVX2. The target enables no
// fused multiply-add, and -ffp-contract=off would forbid one.
#include <cstddef>

#include "fir/KernelSet.h"

#if defined(__x86_64__)

#define FIR_KERNEL_TARGET __attribute__((target("avx2")))
#include "fir/MicroKernels.inl"

namespace Morvek::Vantra::Hardware::detail::fir {
namespace {

// Every row tile of a block reads the same pair of column panels (128 bytes a
// point, 64 KB over a pass) from the L2 cache; blocks of 128 rows (their
// packed values 1 MB) keep the passes' reads of the panels from the L3 cache
// few, which smaller blocks measured slower at 1024 taps.
constinit const Kernels kAvx2Kernels = KernelSet<4, BlockSizes{.gramDepth = 512,
                                                               .gramRows = 128,
                                                               .gramAhead = 1,
                                                               .updateBand = 32,
                                                               .updateAhead = 256,
                                                               .tapsBlock = 64,
                                                               .gramTile = {2, 2},
                                                               .updateTile = {2, 2},
                                                               .tapsTile = {2, 2}}>("avx2");

}  // namespace

const Kernels* Avx2Kernels() { return &kAvx2Kernels; }

}  // namespace Morvek::Vantra::Hardware::detail::fir

#else

namespace Morvek::Vantra::Hardware::detail::fir {
const Kernels* Avx2Kernels() { return nullptr; }
}  // namespace Morvek::Vantra::Hardware::detail::fir

#endif
