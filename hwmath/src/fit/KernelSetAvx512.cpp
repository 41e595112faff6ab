// The fit's kernels on vectors of eight doubles, a whole row of a group.
// Only this file's kernels carry the avx512f target, so the library still
// runs on any x86-64; this file hands them out only when the processor
// reports AVX-512F and its system saves the 512-bit registers. The target
// enables no fused multiply-add, and -ffp-contract=off would forbid one.
#include "common/Processor.h"
#include "fit/KernelSet.h"

#if defined(__x86_64__)

#define FIT_KERNEL_TARGET __attribute__((target("avx512f")))
#include "fit/JacobiKernel.inl"
#include "fit/PassKernel.inl"
#include "fit/ReflectorKernel.inl"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

// Four groups a batch (1 MB of a 4096-row matrix) measured fastest: 0.54 s
// for the QR of 4096 × 1024, against 0.70 s with two groups and 0.93 s with
// one, whose single chain of sums waits on the adder.
constexpr int kGroups = 4;
constinit const Kernels kAvx512Kernels{"avx512",     &ReflectUpTo<8, kGroups>, kGroups,
                                       &AddRowOf<8>, &AddProductsOf<8>,        &MultiplyRowOf<8>,
                                       &PairSumsOf};

}  // namespace

const Kernels* Avx512Kernels() { return ProcessorHasAvx512() ? &kAvx512Kernels : nullptr; }

}  // namespace Morvek::Vantra::Hardware::detail::fit

#else

namespace Morvek::Vantra::Hardware::detail::fit {
const Kernels* Avx512Kernels() { return nullptr; }
}  // namespace Morvek::Vantra::Hardware::detail::fit

#endif
