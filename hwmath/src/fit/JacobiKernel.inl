// The one-sided Jacobi's sums over a pair of columns (KernelSet.h), compiled
// by each kernel set's own source file (see Lanes.inl). The four sums are
// four chains of additions, row after row; as two vectors of two lanes each
// row adds two products to each, which the plain loop forms one by one.

#include "fit/Lanes.inl"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

// |p|² and |q|² as (re·re) + (im·im), and conj(p)·q as ConjugateTimes forms
// it: (p.re·q.re + p.im·q.im, p.re·q.im − p.im·q.re), the real part from the
// sum of the two lanes' products and the imaginary one from their difference.
FIT_KERNEL_TARGET void PairSumsOf(const Complex* p, const Complex* q, std::size_t m, double* sums) {
    const auto* x = reinterpret_cast<const double*>(p);
    const auto* y = reinterpret_cast<const double*>(q);
    Vec<2> squares = {0.0, 0.0};
    Vec<2> product = {0.0, 0.0};
    for (std::size_t i = 0; i < m; ++i) {
        const Vec<2> u = Load<2>(x + 2 * i);
        const Vec<2> v = Load<2>(y + 2 * i);
        const Vec<2> re = __builtin_shufflevector(u, v, 0, 2);
        const Vec<2> im = __builtin_shufflevector(u, v, 1, 3);
        squares = squares + (re * re + im * im);
        const Vec<2> first = __builtin_shufflevector(u, u, 0, 0) * v;
        const Vec<2> second =
            __builtin_shufflevector(u, u, 1, 1) * __builtin_shufflevector(v, v, 1, 0);
        product = product + __builtin_shufflevector(first + second, first - second, 0, 3);
    }
    sums[0] = squares[0];
    sums[1] = squares[1];
    sums[2] = product[0];
    sums[3] = product[1];
}

}  // namespace
}  // namespace Morvek::Vantra::Hardware::detail::fit
