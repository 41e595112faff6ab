// The element-wise loops of the fit's fast passes (KernelSet.h), written once
// for L doubles a vector and compiled by each kernel set's own source file
// (see Lanes.inl). Real and imaginary parts lie in rows of their own, so a
// vector holds L neighbouring elements' parts; a tail shorter than L takes
// the same operations one element at a time.

#include "fit/Lanes.inl"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

// L elements from p on, or, with a step of −1, the L elements from p down.
template <int L>
FIT_INLINE Vec<L> LoadStepping(const double* p, std::ptrdiff_t step) {
    if (step > 0) {
        return Load<L>(p);
    }
    const Vec<L> v = Load<L>(p - (L - 1));
    if constexpr (L == 2) {
        return __builtin_shufflevector(v, v, 1, 0);
    } else if constexpr (L == 4) {
        return __builtin_shufflevector(v, v, 3, 2, 1, 0);
    } else {
        return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
    }
}

template <int L>
FIT_KERNEL_TARGET void AddRowOf(double* g, const double* x, bool weighted, double weight,
                                std::size_t n) {
    std::size_t i = 0;
    if (weighted) {
        const Vec<L> w = Splat<L>(weight);
        for (; i + L <= n; i += L) {
            Store<L>(g + i, Load<L>(g + i) + w * Load<L>(x + i));
        }
        for (; i < n; ++i) {
            g[i] = g[i] + weight * x[i];
        }
        return;
    }
    for (; i + L <= n; i += L) {
        Store<L>(g + i, Load<L>(g + i) + Load<L>(x + i));
    }
    for (; i < n; ++i) {
        g[i] = g[i] + x[i];
    }
}

// (a, b)·v as Complex's product: (a·v.re − b·v.im, b·v.re + a·v.im).
template <int L>
FIT_KERNEL_TARGET void AddProductsOf(double* sr, double* si, const double* re, const double* im,
                                     std::ptrdiff_t step, double sign, Complex v, std::size_t n) {
    const Vec<L> vr = Splat<L>(v.Real());
    const Vec<L> vi = Splat<L>(v.Imag());
    const Vec<L> s = Splat<L>(sign);
    std::size_t t = 0;
    for (; t + L <= n; t += L) {
        const auto k = static_cast<std::ptrdiff_t>(t) * step;
        const Vec<L> a = LoadStepping<L>(re + k, step);
        const Vec<L> b = s * LoadStepping<L>(im + k, step);
        Store<L>(sr + t, Load<L>(sr + t) + (a * vr - b * vi));
        Store<L>(si + t, Load<L>(si + t) + (b * vr + a * vi));
    }
    for (; t < n; ++t) {
        const auto k = static_cast<std::ptrdiff_t>(t) * step;
        const Complex term = Complex(re[k], sign * im[k]) * v;
        sr[t] = sr[t] + term.Real();
        si[t] = si[t] + term.Imag();
    }
}

// a·(p.re, p.im) as Complex's product: (a.re·p.re − a.im·p.im, a.im·p.re + a.re·p.im).
template <int L>
FIT_KERNEL_TARGET void MultiplyRowOf(double* re, double* im, const double* pr, const double* pi,
                                     Complex a, std::size_t n) {
    const Vec<L> ar = Splat<L>(a.Real());
    const Vec<L> ai = Splat<L>(a.Imag());
    std::size_t i = 0;
    for (; i + L <= n; i += L) {
        const Vec<L> x = Load<L>(pr + i);
        const Vec<L> y = Load<L>(pi + i);
        Store<L>(re + i, ar * x - ai * y);
        Store<L>(im + i, ai * x + ar * y);
    }
    for (; i < n; ++i) {
        const Complex value = a * Complex(pr[i], pi[i]);
        re[i] = value.Real();
        im[i] = value.Imag();
    }
}

}  // namespace
}  // namespace Morvek::Vantra::Hardware::detail::fit
