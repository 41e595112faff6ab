// The fit's kernels on vectors of two doubles: the baseline of every
// processor the library builds for.
#define FIT_KERNEL_TARGET
#include "fit/JacobiKernel.inl"
#include "fit/PassKernel.inl"
#include "fit/ReflectorKernel.inl"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

// One group: its four sums, factors and products in twelve of the sixteen
// registers.
constexpr int kGroups = 1;
constinit const Kernels kTwoDoubleKernels{
    "two-doubles",     &ReflectUpTo<2, kGroups>, kGroups,    &AddRowOf<2>,
    &AddProductsOf<2>, &MultiplyRowOf<2>,        &PairSumsOf};

}  // namespace

const Kernels* TwoDoubleKernels() { return &kTwoDoubleKernels; }

}  // namespace Morvek::Vantra::Hardware::detail::fit
