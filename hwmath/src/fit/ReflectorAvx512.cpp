// The reflector kernel on vectors of eight doubles, a whole row of a group.
// Only this file's kernel carries the avx512f target, so the library still
// runs on any x86-64; the caller takes it only when the processor reports
// AVX-512F and its system saves the 512-bit registers. The target enables no
// fused multiply-add, and -ffp-contract=off would forbid one.
#include "common/Processor.h"
#include "fit/Reflectors.h"

#if defined(__x86_64__)

#define FIT_KERNEL_TARGET __attribute__((target("avx512f")))
#include "fit/ReflectorKernel.inl"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

constexpr int kGroups = 4;
constinit const Reflector kAvx512Reflector{"avx512", &ReflectUpTo<8, kGroups>, kGroups};

}  // namespace

const Reflector* Avx512Reflector() { return ProcessorHasAvx512() ? &kAvx512Reflector : nullptr; }

}  // namespace Morvek::Vantra::Hardware::detail::fit

#else

namespace Morvek::Vantra::Hardware::detail::fit {
const Reflector* Avx512Reflector() { return nullptr; }
}  // namespace Morvek::Vantra::Hardware::detail::fit

#endif
