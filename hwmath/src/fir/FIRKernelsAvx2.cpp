// The AVX2 kernel set: vectors of four doubles. Only the functions of this
// file carry the avx2 target, so the library still runs on any x86-64; the
// caller takes this set only when the processor reports AVX2. The target
// enables no fused multiply-add, and -ffp-contract=off would forbid one.
#include <cstddef>

#include "fir/FIRKernels.h"

#if defined(__x86_64__)

#define FIR_KERNEL_TARGET __attribute__((target("avx2")))
#include "fir/FIRKernels.inl"

namespace Morvek::Vantra::Hardware::detail::fir {
namespace {

FIR_KERNEL_TARGET void Gram(const double* A, int n, int groups, int T, double* G,
                            std::ptrdiff_t ld) {
    GramImpl<4>(A, n, groups, T, G, ld);
}

FIR_KERNEL_TARGET void Update(double* C, std::ptrdiff_t ldc, int rows, int g0, int g1,
                              const double* U, std::ptrdiff_t ldu, const double* M,
                              std::ptrdiff_t ldm, int steps) {
    UpdateImpl<4>(C, ldc, rows, g0, g1, U, ldu, M, ldm, steps);
}

FIR_KERNEL_TARGET void Divide(double* row, int g0, int g1, double cre, double cim, double s) {
    DivideImpl<4>(row, g0, g1, cre, cim, s);
}

FIR_KERNEL_TARGET void Taps(const double* Gi, std::ptrdiff_t panelStride, int T, int groups,
                            const double* A, int n, const double* b, double* taps, double* work) {
    TapsImpl<4>(Gi, panelStride, T, groups, A, n, b, taps, work);
}

const Kernels kAvx2Kernels = {"avx2", Gram, Update, Divide, Taps};

}  // namespace

const Kernels* Avx2Kernels() { return &kAvx2Kernels; }

}  // namespace Morvek::Vantra::Hardware::detail::fir

#else

namespace Morvek::Vantra::Hardware::detail::fir {
const Kernels* Avx2Kernels() { return nullptr; }
}  // namespace Morvek::Vantra::Hardware::detail::fir

#endif
