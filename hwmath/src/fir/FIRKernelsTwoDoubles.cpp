// The kernel set every build has: vectors of two doubles, which are SSE2 on
// x86-64, NEON on aarch64, and plain scalar code where there is neither.
#include <cstddef>

#include "fir/FIRKernels.h"

#define FIR_KERNEL_TARGET
#include "fir/FIRKernels.inl"

namespace Morvek::Vantra::Hardware::detail::fir {
namespace {

void Gram(const double* A, int n, int groups, int T, double* G, std::ptrdiff_t ld) {
    GramImpl<2>(A, n, groups, T, G, ld);
}

void Update(double* C, std::ptrdiff_t ldc, int rows, int g0, int g1, const double* U,
            std::ptrdiff_t ldu, const double* M, std::ptrdiff_t ldm, int steps) {
    UpdateImpl<2>(C, ldc, rows, g0, g1, U, ldu, M, ldm, steps);
}

void Divide(double* row, int g0, int g1, double cre, double cim, double s) {
    DivideImpl<2>(row, g0, g1, cre, cim, s);
}

void Taps(const double* Gi, std::ptrdiff_t panelStride, int T, int groups, const double* A, int n,
          const double* b, double* taps, double* work) {
    TapsImpl<2>(Gi, panelStride, T, groups, A, n, b, taps, work);
}

}  // namespace

const Kernels kTwoDoubleKernels = {"two doubles", Gram, Update, Divide, Taps};

}  // namespace Morvek::Vantra::Hardware::detail::fir
