// The kernel bodies, written once for any number of lanes L (doubles a vector)
// and compiled by each kernel set's own source file, which defines
// FIR_KERNEL_TARGET (empty, or a target attribute) before including this.
// Everything here is internal to the including file, so two kernel sets
// never share a symbol whatever their instruction sets.
//
// The vector types are the compilers' generic vectors: each +, - and * is
// the IEEE operation lane by lane, and -ffp-contract=off keeps every product
// rounded by itself. Their complex values are the core's complex type on
// vector lanes, so that every product, quotient and sum takes the operations
// of the plain loops in the order that type writes them.

#ifndef FIR_KERNEL_TARGET
#error "define FIR_KERNEL_TARGET before including FIRKernels.inl"
#endif

#include <linalg/Complex.h>

#define FIR_INLINE __attribute__((always_inline)) inline FIR_KERNEL_TARGET

namespace Morvek::Vantra::Hardware::detail::fir {
namespace {

template <int L>
struct VectorOf;
template <>
struct VectorOf<2> {
    using type = double __attribute__((vector_size(16)));
};
template <>
struct VectorOf<4> {
    using type = double __attribute__((vector_size(32)));
};

template <int L>
using Vec = typename VectorOf<L>::type;

// The lane type of the complex values: a vector inside a structure. The
// complex type's members, compiled for no particular instruction set, take
// and give it by value; as an aggregate it never meets the compilers' rules
// for vectors passed between code of different instruction sets, and every
// one of those members is inlined into the kernel that calls it. Its
// operators carry no target either, for the same inlining.
template <int L>
struct Lanes {
    Vec<L> v;
};
#define FIR_LANE_INLINE __attribute__((always_inline)) inline
template <int L>
FIR_LANE_INLINE Lanes<L> operator+(Lanes<L> a, Lanes<L> b) {
    return {a.v + b.v};
}
template <int L>
FIR_LANE_INLINE Lanes<L> operator-(Lanes<L> a, Lanes<L> b) {
    return {a.v - b.v};
}
template <int L>
FIR_LANE_INLINE Lanes<L> operator*(Lanes<L> a, double b) {
    return {a.v * b};
}
template <int L>
FIR_LANE_INLINE Lanes<L> operator*(double a, Lanes<L> b) {
    return {a * b.v};
}
#undef FIR_LANE_INLINE

template <int L>
using CVec = Linalg::BasicComplex<Lanes<L>>;
using Linalg::Complex;

template <int L>
FIR_INLINE Vec<L> Load(const double* p) {
    Vec<L> v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <int L>
FIR_INLINE void Store(double* p, Vec<L> v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// L neighbouring complex values of a group: their real parts at p, their
// imaginary parts kGroup doubles later.
template <int L>
FIR_INLINE CVec<L> LoadComplex(const double* p) {
    return {Lanes<L>{Load<L>(p)}, Lanes<L>{Load<L>(p + kGroup)}};
}
template <int L>
FIR_INLINE void StoreComplex(double* p, const CVec<L>& z) {
    Store<L>(p, z.Real().v);
    Store<L>(p + kGroup, z.Imag().v);
}
FIR_INLINE Complex LoadScalar(const double* p, std::ptrdiff_t imag) { return {p[0], p[imag]}; }

// Offset of vector v of a run of vectors that starts at a group boundary:
// L = 2 has two vectors a group, L = 4 one.
template <int L>
FIR_INLINE std::ptrdiff_t GroupOf(int v) {
    return v * L / kGroup;
}
template <int L>
FIR_INLINE int LaneOf(int v) {
    return v * L % kGroup;
}

// acc += conj(b)·v: a term of the Gram matrix as A^H·A takes it, and of
// Gi·A^H, whose v·conj(b) rounds to the same bits.
template <int L, int RB, int RV>
FIR_INLINE void AddConjTimes(CVec<L> (&acc)[RB][RV], const Complex (&b)[RB],
                             const CVec<L> (&v)[RV]) {
#pragma GCC unroll 4
    for (int i = 0; i < RB; ++i) {
#pragma GCC unroll 4
        for (int r = 0; r < RV; ++r) {
            acc[i][r] += b[i].ConjugateTimes(v[r]);
        }
    }
}

// ---------------------------------------------------------------- Gram --

// Points taken into one pass over a tile of the Gram matrix.
constexpr int kGramDepth = 512;

// One tile of RB rows by RV vectors of the Gram matrix over points p0 … p1-1.
template <int L, int RB, int RV>
FIR_INLINE void GramTile(const double* A, std::ptrdiff_t panel, int i0, int j0, int p0, int p1,
                         double* G, std::ptrdiff_t ld) {
    const double* bp[RB];
    for (int i = 0; i < RB; ++i) {
        bp[i] = A + (i0 + i) / kGroup * panel + (i0 + i) % kGroup;
    }
    const double* vp[RV];
    double* gp[RB][RV];
    for (int v = 0; v < RV; ++v) {
        const int j = j0 + v * L;
        vp[v] = A + j / kGroup * panel + j % kGroup;
        for (int i = 0; i < RB; ++i) {
            gp[i][v] = G + (i0 + i) * ld + GroupOffset(j);
        }
    }
    CVec<L> acc[RB][RV];
    for (int i = 0; i < RB; ++i) {
        for (int v = 0; v < RV; ++v) {
            // The first pass starts every sum from +0; later ones resume it.
            acc[i][v] = p0 == 0 ? CVec<L>{} : LoadComplex<L>(gp[i][v]);
        }
    }
#pragma GCC unroll 2
    for (int p = p0; p < p1; ++p) {
        const std::ptrdiff_t o = std::ptrdiff_t{p} * kGroupDoubles;
        Complex b[RB];
        for (int i = 0; i < RB; ++i) {
            b[i] = LoadScalar(bp[i] + o, kGroup);
        }
        CVec<L> col[RV];
        for (int v = 0; v < RV; ++v) {
            col[v] = LoadComplex<L>(vp[v] + o);
        }
        AddConjTimes<L, RB, RV>(acc, b, col);
    }
    for (int i = 0; i < RB; ++i) {
        for (int v = 0; v < RV; ++v) {
            StoreComplex<L>(gp[i][v], acc[i][v]);
        }
    }
}

template <int L, int RV>
FIR_INLINE void GramColumn(const double* A, std::ptrdiff_t panel, int T, int j0, int p0, int p1,
                           double* G, std::ptrdiff_t ld) {
    // Rows up to the last column of the tile: the upper half and the diagonal.
    const int iEnd = j0 + RV * L < T ? j0 + RV * L : T;
    int i = 0;
    for (; i + 2 <= iEnd; i += 2) {
        GramTile<L, 2, RV>(A, panel, i, j0, p0, p1, G, ld);
    }
    if (i < iEnd) {
        GramTile<L, 1, RV>(A, panel, i, j0, p0, p1, G, ld);
    }
}

template <int L>
FIR_INLINE void GramImpl(const double* A, int n, int groups, int T, double* G, std::ptrdiff_t ld) {
    const std::ptrdiff_t panel = PanelStride(n);
    const int vectors = groups * kGroup / L;
    for (int p0 = 0; p0 < n; p0 += kGramDepth) {
        const int p1 = n - p0 < kGramDepth ? n : p0 + kGramDepth;
        int v = 0;
        for (; v + 2 <= vectors; v += 2) {
            GramColumn<L, 2>(A, panel, T, v * L, p0, p1, G, ld);
        }
        if (v < vectors) {
            GramColumn<L, 1>(A, panel, T, v * L, p0, p1, G, ld);
        }
    }
}

// -------------------------------------------------------------- Update --

// C(r, ·) -= U(s, ·)·M(r, s) for s ascending, on RB rows by RV vectors.
template <int L, int RB, int RV>
FIR_INLINE void UpdateTile(double* C, std::ptrdiff_t ldc, int r0, int v0, const double* U,
                           std::ptrdiff_t ldu, const double* M, std::ptrdiff_t ldm, int steps) {
    double* cp[RB][RV];
    const double* up[RV];
    for (int v = 0; v < RV; ++v) {
        const std::ptrdiff_t g = GroupOf<L>(v0 + v);
        const int lane = LaneOf<L>(v0 + v);
        up[v] = U + g * ldu + lane;
        for (int i = 0; i < RB; ++i) {
            cp[i][v] = C + (r0 + i) * ldc + g * kGroupDoubles + lane;
        }
    }
    const double* fp[RB];
    for (int i = 0; i < RB; ++i) {
        fp[i] = M + (r0 + i) * ldm;
    }
    CVec<L> acc[RB][RV];
    for (int i = 0; i < RB; ++i) {
        for (int v = 0; v < RV; ++v) {
            acc[i][v] = LoadComplex<L>(cp[i][v]);
        }
    }
#pragma GCC unroll 2
    for (int s = 0; s < steps; ++s) {
        const std::ptrdiff_t o = std::ptrdiff_t{s} * kGroupDoubles;
        CVec<L> u[RV];
        for (int v = 0; v < RV; ++v) {
            u[v] = LoadComplex<L>(up[v] + o);
        }
#pragma GCC unroll 4
        for (int i = 0; i < RB; ++i) {
            const Complex m = LoadScalar(fp[i] + 2 * s, 1);
#pragma GCC unroll 4
            for (int v = 0; v < RV; ++v) {
                // The pivot-row element is the left factor, as in G(r, j) -= G(i, j)·m.
                acc[i][v] -= u[v] * m;
            }
        }
    }
    for (int i = 0; i < RB; ++i) {
        for (int v = 0; v < RV; ++v) {
            StoreComplex<L>(cp[i][v], acc[i][v]);
        }
    }
}

// Groups of columns updated as one band: a band's pivot rows (steps·64 bytes
// a group, at most 64 steps) stay in the L2 cache while every row of C goes
// through the band along its own contiguous run of memory.
constexpr int kUpdateBand = 64;
constexpr std::size_t kUpdateAhead = 256;

// Rows r0 … r0+RB-1 of C on the vectors v0 … v1-1.
template <int L, int RB>
FIR_INLINE void UpdateRows(double* C, std::ptrdiff_t ldc, int r0, int v0, int v1, const double* U,
                           std::ptrdiff_t ldu, const double* M, std::ptrdiff_t ldm, int steps) {
    int v = v0;
    for (; v + 2 <= v1; v += 2) {
        UpdateTile<L, RB, 2>(C, ldc, r0, v, U, ldu, M, ldm, steps);
    }
    if (v < v1) {
        UpdateTile<L, RB, 1>(C, ldc, r0, v, U, ldu, M, ldm, steps);
    }
}

template <int L>
FIR_INLINE void UpdateImpl(double* C, std::ptrdiff_t ldc, int rows, int g0, int g1, const double* U,
                           std::ptrdiff_t ldu, const double* M, std::ptrdiff_t ldm, int steps) {
    if (steps <= 0 || rows <= 0 || g0 >= g1) {
        return;
    }
    C += std::ptrdiff_t{g0} * kGroupDoubles;
    U += g0 * ldu;
    const int vectors = (g1 - g0) * kGroup / L;
    constexpr int kBandVectors = kUpdateBand * kGroup / L;
    for (int b0 = 0; b0 < vectors; b0 += kBandVectors) {
        const int b1 = vectors - b0 < kBandVectors ? vectors : b0 + kBandVectors;
        // The start of the next two rows, far away in memory and out of the
        // hardware prefetcher's sight, is asked for while these two compute;
        // a narrow band, as a single step's own group, is all start.
        const std::size_t bytes = std::size_t(b1 - b0) * L * 2 * sizeof(double);
        const std::size_t ahead = bytes < kUpdateAhead ? bytes : kUpdateAhead;
        int r = 0;
        for (; r + 2 <= rows; r += 2) {
            if (r + 4 <= rows) {
                for (int i = 2; i < 4; ++i) {
                    const char* next = reinterpret_cast<const char*>(C + (r + i) * ldc) +
                                       GroupOf<L>(b0) * kGroupDoubles * sizeof(double);
                    for (std::size_t line = 0; line < ahead; line += 64) {
                        __builtin_prefetch(next + line, 1);
                    }
                }
            }
            UpdateRows<L, 2>(C, ldc, r, b0, b1, U, ldu, M, ldm, steps);
        }
        if (r < rows) {
            UpdateRows<L, 1>(C, ldc, r, b0, b1, U, ldu, M, ldm, steps);
        }
    }
}

// -------------------------------------------------------------- Divide --

template <int L>
FIR_INLINE void DivideImpl(double* row, int g0, int g1, double cre, double cim, double s) {
    for (std::ptrdiff_t g = g0; g < g1; ++g) {
        double* q = row + g * kGroupDoubles;
        for (int lane = 0; lane < kGroup; lane += L) {
            StoreComplex<L>(q + lane, LoadComplex<L>(q + lane).DividedBy(Complex(cre, cim), s));
        }
    }
}

// ---------------------------------------------------------------- Taps --

// One tile of RV vectors of taps by NP points: P(t, p) = Σ_k Gi(t, k)·conj(A(p, k))
// from +0, then taps(t) += P(t, p)·b(p) for the points in ascending order.
template <int L, int RV, int NP>
FIR_INLINE void TapsTile(const double* Gi, std::ptrdiff_t panelStride, int T, int v0,
                         const double* packed, const double* b, double* taps) {
    const double* gp[RV];
    double* tp[RV];
    for (int v = 0; v < RV; ++v) {
        const std::ptrdiff_t g = GroupOf<L>(v0 + v);
        const int lane = LaneOf<L>(v0 + v);
        gp[v] = Gi + g * panelStride + lane;
        tp[v] = taps + g * kGroupDoubles + lane;
    }
    CVec<L> acc[NP][RV];
    for (int p = 0; p < NP; ++p) {
        for (int v = 0; v < RV; ++v) {
            acc[p][v] = CVec<L>{};
        }
    }
#pragma GCC unroll 2
    for (int k = 0; k < T; ++k) {
        const std::ptrdiff_t o = std::ptrdiff_t{k} * kGroupDoubles;
        const double* a = packed + std::ptrdiff_t{k} * 2 * NP;
        Complex x[NP];
        for (int p = 0; p < NP; ++p) {
            x[p] = LoadScalar(a + std::ptrdiff_t{2} * p, 1);
        }
        CVec<L> g[RV];
        for (int v = 0; v < RV; ++v) {
            g[v] = LoadComplex<L>(gp[v] + o);
        }
        AddConjTimes<L, NP, RV>(acc, x, g);
    }
    for (int v = 0; v < RV; ++v) {
        CVec<L> t = LoadComplex<L>(tp[v]);
        for (int p = 0; p < NP; ++p) {
            t += acc[p][v] * LoadScalar(b + std::ptrdiff_t{2} * p, 1);
        }
        StoreComplex<L>(tp[v], t);
    }
}

// One tile of taps over every point of a packed block, in ascending order.
template <int L, int RV>
FIR_INLINE void TapsRun(const double* Gi, std::ptrdiff_t panelStride, int T, int v0,
                        const double* work, int m, const double* b, double* taps) {
    int q = 0;
    for (; q + 2 <= m; q += 2) {
        TapsTile<L, RV, 2>(Gi, panelStride, T, v0, work + std::ptrdiff_t{q} * 2 * T,
                           b + std::ptrdiff_t{2} * q, taps);
    }
    if (q < m) {
        TapsTile<L, RV, 1>(Gi, panelStride, T, v0, work + std::ptrdiff_t{q} * 2 * T,
                           b + std::ptrdiff_t{2} * q, taps);
    }
}

template <int L>
FIR_INLINE void TapsImpl(const double* Gi, std::ptrdiff_t panelStride, int T, int groups,
                         const double* A, int n, const double* b, double* taps, double* work) {
    for (std::ptrdiff_t i = 0; i < std::ptrdiff_t{groups} * kGroupDoubles; ++i) {
        taps[i] = 0.0;
    }
    const std::ptrdiff_t panel = PanelStride(n);
    const int vectors = groups * kGroup / L;
    for (int p0 = 0; p0 < n; p0 += kTapsBlock) {
        const int m = n - p0 < kTapsBlock ? n - p0 : kTapsBlock;
        // Pairs of points, each pair k by k: re(p), im(p), re(p+1), im(p+1),
        // so that the tile reads the factors of its points in one line.
        for (int q = 0; q < m; q += 2) {
            const int np = m - q < 2 ? 1 : 2;
            double* out = work + std::ptrdiff_t{q} * 2 * T;
            for (int k = 0; k < T; ++k) {
                const double* a = A + k / kGroup * panel + k % kGroup;
                for (int p = 0; p < np; ++p) {
                    const std::ptrdiff_t row = std::ptrdiff_t{p0 + q + p} * kGroupDoubles;
                    out[(std::ptrdiff_t{k} * np + p) * 2] = a[row];
                    out[(std::ptrdiff_t{k} * np + p) * 2 + 1] = a[row + kGroup];
                }
            }
        }
        // Each tile of taps runs through the whole block, so its rows of Gi
        // stay in the cache; every tap still takes the points in ascending order.
        const double* bb = b + std::ptrdiff_t{p0} * 2;
        int v = 0;
        for (; v + 2 <= vectors; v += 2) {
            TapsRun<L, 2>(Gi, panelStride, T, v, work, m, bb, taps);
        }
        if (v < vectors) {
            TapsRun<L, 1>(Gi, panelStride, T, v, work, m, bb, taps);
        }
    }
}

}  // namespace
}  // namespace Morvek::Vantra::Hardware::detail::fir

#undef FIR_INLINE
