// The fit's kernels on vectors of four doubles. Only this file's kernels
// carry the avx2 target, so the library still runs on any x86-64; this file
// hands them out only when the processor reports AVX2. The target enables no
// fused multiply-add, and -ffp-contract=off would forbid one.
#include "common/Processor.h"
#include "fit/KernelSet.h"

#if defined(__x86_64__)

#define FIT_KERNEL_TARGET __attribute__((target("avx2")))
#include "fit/JacobiKernel.inl"
#include "fit/PassKernel.inl"
#include "fit/ReflectorKernel.inl"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

// Two groups: their sums, factors and products fit the sixteen registers.
constexpr int kGroups = 2;
constinit const Kernels kAvx2Kernels{"avx2",       &ReflectUpTo<4, kGroups>, kGroups,
                                     &AddRowOf<4>, &AddProductsOf<4>,        &MultiplyRowOf<4>,
                                     &PairSumsOf};

}  // namespace

const Kernels* Avx2Kernels() { return ProcessorHasAvx2() ? &kAvx2Kernels : nullptr; }

}  // namespace Morvek::Vantra::Hardware::detail::fit

#else

namespace Morvek::Vantra::Hardware::detail::fit {
const Kernels* Avx2Kernels() { return nullptr; }
}  // namespace Morvek::Vantra::Hardware::detail::fit

#endif
