// The reflector kernel on vectors of two doubles, one complex value: the
// baseline of every processor the library builds for.
#define FIT_KERNEL_TARGET
#include "fit/ReflectorKernel.inl"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

// Two groups: eight sums in flight, in half of the sixteen registers.
constexpr int kGroups = 1;
constinit const Reflector kTwoDoubleReflector{"two-doubles", &ReflectUpTo<2, kGroups>, kGroups};

}  // namespace

const Reflector* TwoDoubleReflector() { return &kTwoDoubleReflector; }

}  // namespace Morvek::Vantra::Hardware::detail::fit
