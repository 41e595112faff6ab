// The reflector kernel of KernelSet.h, written once for L doubles a vector and
// compiled by each kernel set's own source file (see Lanes.inl). A vector
// holds L / 2 complex values side by side.

#include "fit/Lanes.inl"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

// Doubles a row of a group, and the vectors that hold it.
constexpr std::size_t kRowDoubles = 2 * kGroupColumns;
template <int L>
constexpr int kRowVectors = static_cast<int>(kRowDoubles) / L;

// A factor w of the products z·w below: w.re in every lane, and (−w.im, w.im).
template <int L>
struct Factor {
    explicit FIT_INLINE Factor(const Complex& w)
        : re(Splat<L>(w.Real())), im(Signed<L>(w.Imag(), true)) {}
    // conj(w) as a factor, without forming it: (w.im, −w.im).
    FIT_INLINE Factor(const Complex& w, bool /*conjugate*/)
        : re(Splat<L>(w.Real())), im(Signed<L>(w.Imag(), false)) {}
    Vec<L> re;
    Vec<L> im;
};

// z·w for the values z of x, Complex's product: the lanes of x·w.re are
// (z.re·w.re, z.im·w.re), those of swapped x·(−w.im, w.im) are
// (−(z.im·w.im), z.re·w.im), and their sum is (z.re·w.re − z.im·w.im,
// z.im·w.re + z.re·w.im). conj(v)·z, which the sums take, rounds as z·conj(v).
template <int L>
FIT_INLINE Vec<L> Times(Vec<L> x, const Factor<L>& w) {
    return x * w.re + Swapped<L>(x) * w.im;
}
// The same with swapped x formed already.
template <int L>
FIT_INLINE Vec<L> Times(Vec<L> x, Vec<L> swapped, const Factor<L>& w) {
    return x * w.re + swapped * w.im;
}

// The groups' rows of a batch, and their sums: conj(v)·c over a column.
template <int L, int G>
class Batch {
public:
    static constexpr int R = kRowVectors<L>;

    FIT_INLINE Batch(Complex* group, std::size_t stride)
        : c(reinterpret_cast<double*>(group)), next(2 * stride) {}

    FIT_INLINE double* At(int g, std::size_t i, int r) const {
        return c + static_cast<std::size_t>(g) * next + i * kRowDoubles +
               static_cast<std::size_t>(r) * L;
    }

    // The sums' first term, conj(v_j)·c_j with v_j the head.
    FIT_INLINE void Start(std::size_t i, const Complex& head) {
        const Factor<L> w(head, true);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                sum[g][r] = Times<L>(Load<L>(At(g, i, r)), w);
            }
        }
    }
    FIT_INLINE void Add(std::size_t i, const Complex& vi) {
        const Factor<L> w(vi, true);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                sum[g][r] = sum[g][r] + Times<L>(Load<L>(At(g, i, r)), w);
            }
        }
    }

    // f = scale·sum, the multiple of v that each column loses.
    FIT_INLINE void Scale(double scale) {
        const Vec<L> s = Splat<L>(scale);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                f[g][r] = sum[g][r] * s;
                swapped[g][r] = Swapped<L>(f[g][r]);
            }
        }
    }
    // c_i −= f·v_i.
    FIT_INLINE void Update(std::size_t i, const Complex& vi) {
        const Factor<L> w(vi);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                double* const p = At(g, i, r);
                Store<L>(p, Load<L>(p) - Times<L>(f[g][r], swapped[g][r], w));
            }
        }
    }

    // Both at once for one row, the updated row kept in registers: c_i −= f·u_i,
    // then the sums take conj(v_i)·c_i.
    FIT_INLINE void UpdateAndAdd(std::size_t i, const Complex& ui, const Complex& vi) {
        const Factor<L> by(ui);
        const Factor<L> conj(vi, true);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                double* const p = At(g, i, r);
                const Vec<L> x = Load<L>(p) - Times<L>(f[g][r], swapped[g][r], by);
                Store<L>(p, x);
                sum[g][r] = sum[g][r] + Times<L>(x, conj);
            }
        }
    }

private:
    double* c;
    std::size_t next;
    Vec<L> sum[G][R];
    Vec<L> f[G][R];
    Vec<L> swapped[G][R];
};

FIT_INLINE Complex Element(const Complex* v, std::size_t i, std::size_t step) {
    return v[i * step];
}

// The reflectors of a panel in turn on a batch of G groups. Each reflector's
// sweep down the rows also sums the next one's products, a row once it has
// been updated, so that the batch is read and written once a reflector.
template <int L, int G>
FIT_INLINE void ReflectPanel(Complex* group, std::size_t stride, const Complex* const* v,
                             std::size_t step, const Complex* head, const double* scale,
                             std::size_t j0, std::size_t j1, std::size_t m) {
    auto nextOf = [&](std::size_t j) {
        while (j < j1 && scale[j - j0] == 0.0) {
            ++j;
        }
        return j;
    };
    Batch<L, G> batch(group, stride);
    std::size_t j = nextOf(j0);
    if (j == j1) {
        return;
    }
    batch.Start(j, head[j - j0]);
    for (std::size_t i = j + 1; i < m; ++i) {
        batch.Add(i, Element(v[j - j0], i, step));
    }
    while (j < j1) {
        const std::size_t k = nextOf(j + 1);
        const Complex* const vj = v[j - j0];
        batch.Scale(scale[j - j0]);
        batch.Update(j, head[j - j0]);
        const std::size_t until = k < j1 ? k : m;
        for (std::size_t i = j + 1; i < until; ++i) {
            batch.Update(i, Element(vj, i, step));
        }
        if (k < j1) {
            const Complex* const vk = v[k - j0];
            batch.Update(k, Element(vj, k, step));
            batch.Start(k, head[k - j0]);
            for (std::size_t i = k + 1; i < m; ++i) {
                batch.UpdateAndAdd(i, Element(vj, i, step), Element(vk, i, step));
            }
        }
        j = k;
    }
}

template <int L, int G>
FIT_KERNEL_TARGET void ReflectUpTo(Complex* group, std::size_t stride, int groups,
                                   const Complex* const* v, std::size_t step, const Complex* head,
                                   const double* scale, std::size_t j0, std::size_t j1,
                                   std::size_t m) {
    if constexpr (G > 1) {
        if (groups < G) {
            ReflectUpTo<L, G - 1>(group, stride, groups, v, step, head, scale, j0, j1, m);
            return;
        }
    }
    ReflectPanel<L, G>(group, stride, v, step, head, scale, j0, j1, m);
}

}  // namespace
}  // namespace Morvek::Vantra::Hardware::detail::fit
