// The reflector kernel on vectors of four doubles. Only this file's kernel
// carries the avx2 target, so the library still runs on any x86-64; the
// caller takes it only when the processor reports AVX2. The target enables
// no fused multiply-add, and -ffp-contract=off would forbid one.
#include "common/Processor.h"
#include "fit/Reflectors.h"

#if defined(__x86_64__)

#define FIT_KERNEL_TARGET __attribute__((target("avx2")))
#include "fit/ReflectorKernel.inl"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

constexpr int kGroups = 2;
constinit const Reflector kAvx2Reflector{"avx2", &ReflectUpTo<4, kGroups>, kGroups};

}  // namespace

const Reflector* Avx2Reflector() { return ProcessorHasAvx2() ? &kAvx2Reflector : nullptr; }

}  // namespace Morvek::Vantra::Hardware::detail::fit

#else

namespace Morvek::Vantra::Hardware::detail::fit {
const Reflector* Avx2Reflector() { return nullptr; }
}  // namespace Morvek::Vantra::Hardware::detail::fit

#endif
