// The kernel bodies, written once for any number of lanes L (doubles a vector)
// and compiled by each kernel set's own source file, which defines
// FIR_KERNEL_TARGET (empty, or a target attribute) before including this.
// Everything here is internal to the including file, so two kernel sets
// never share a symbol whatever their instruction sets.
//
// The vector types are the compilers' generic vectors: each +, - and * is
// the IEEE operation lane by lane, and -ffp-contract=off keeps every product
// rounded by itself.

#ifndef FIR_KERNEL_TARGET
#error "define FIR_KERNEL_TARGET before including FIRKernels.inl"
#endif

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

// acc += conj(b)·v, that is re += v.re·b.re + v.im·b.im and
// im += v.im·b.re - v.re·b.im: the plain product conj(x)·y with the
// conjugate's sign folded in, which rounds to the same bits.
template <int L, int RB, int RV>
FIR_INLINE void ConjMac(Vec<L> (&re)[RB][RV], Vec<L> (&im)[RB][RV], const double (&bre)[RB],
                        const double (&bim)[RB], const Vec<L> (&vre)[RV], const Vec<L> (&vim)[RV]) {
#pragma GCC unroll 4
    for (int i = 0; i < RB; ++i) {
#pragma GCC unroll 4
        for (int v = 0; v < RV; ++v) {
            re[i][v] = re[i][v] + (vre[v] * bre[i] + vim[v] * bim[i]);
            im[i][v] = im[i][v] + (vim[v] * bre[i] - vre[v] * bim[i]);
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
    Vec<L> re[RB][RV];
    Vec<L> im[RB][RV];
    for (int i = 0; i < RB; ++i) {
        for (int v = 0; v < RV; ++v) {
            // The first pass starts every sum from +0; later ones resume it.
            re[i][v] = p0 == 0 ? Vec<L>{} : Load<L>(gp[i][v]);
            im[i][v] = p0 == 0 ? Vec<L>{} : Load<L>(gp[i][v] + kGroup);
        }
    }
#pragma GCC unroll 2
    for (int p = p0; p < p1; ++p) {
        const std::ptrdiff_t o = std::ptrdiff_t{p} * kGroupDoubles;
        double bre[RB];
        double bim[RB];
        for (int i = 0; i < RB; ++i) {
            bre[i] = bp[i][o];
            bim[i] = bp[i][o + kGroup];
        }
        Vec<L> vre[RV];
        Vec<L> vim[RV];
        for (int v = 0; v < RV; ++v) {
            vre[v] = Load<L>(vp[v] + o);
            vim[v] = Load<L>(vp[v] + o + kGroup);
        }
        ConjMac<L, RB, RV>(re, im, bre, bim, vre, vim);
    }
    for (int i = 0; i < RB; ++i) {
        for (int v = 0; v < RV; ++v) {
            Store<L>(gp[i][v], re[i][v]);
            Store<L>(gp[i][v] + kGroup, im[i][v]);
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
    Vec<L> re[RB][RV];
    Vec<L> im[RB][RV];
    for (int i = 0; i < RB; ++i) {
        for (int v = 0; v < RV; ++v) {
            re[i][v] = Load<L>(cp[i][v]);
            im[i][v] = Load<L>(cp[i][v] + kGroup);
        }
    }
#pragma GCC unroll 2
    for (int s = 0; s < steps; ++s) {
        const std::ptrdiff_t o = std::ptrdiff_t{s} * kGroupDoubles;
        Vec<L> ure[RV];
        Vec<L> uim[RV];
        for (int v = 0; v < RV; ++v) {
            ure[v] = Load<L>(up[v] + o);
            uim[v] = Load<L>(up[v] + o + kGroup);
        }
#pragma GCC unroll 4
        for (int i = 0; i < RB; ++i) {
            const double fre = fp[i][2 * s];
            const double fim = fp[i][2 * s + 1];
#pragma GCC unroll 4
            for (int v = 0; v < RV; ++v) {
                // The pivot-row element is the left factor, as in G(r, j) -= G(i, j)·f.
                re[i][v] = re[i][v] - (ure[v] * fre - uim[v] * fim);
                im[i][v] = im[i][v] - (uim[v] * fre + ure[v] * fim);
            }
        }
    }
    for (int i = 0; i < RB; ++i) {
        for (int v = 0; v < RV; ++v) {
            Store<L>(cp[i][v], re[i][v]);
            Store<L>(cp[i][v] + kGroup, im[i][v]);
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
            const Vec<L> are = Load<L>(q + lane);
            const Vec<L> aim = Load<L>(q + lane + kGroup);
            Store<L>(q + lane, (are * cre + aim * cim) * s);
            Store<L>(q + lane + kGroup, (aim * cre - are * cim) * s);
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
    Vec<L> re[NP][RV];
    Vec<L> im[NP][RV];
    for (int p = 0; p < NP; ++p) {
        for (int v = 0; v < RV; ++v) {
            re[p][v] = Vec<L>{};
            im[p][v] = Vec<L>{};
        }
    }
#pragma GCC unroll 2
    for (int k = 0; k < T; ++k) {
        const std::ptrdiff_t o = std::ptrdiff_t{k} * kGroupDoubles;
        const double* a = packed + std::ptrdiff_t{k} * 2 * NP;
        double bre[NP];
        double bim[NP];
        for (int p = 0; p < NP; ++p) {
            bre[p] = a[std::ptrdiff_t{2} * p];
            bim[p] = a[std::ptrdiff_t{2} * p + 1];
        }
        Vec<L> vre[RV];
        Vec<L> vim[RV];
        for (int v = 0; v < RV; ++v) {
            vre[v] = Load<L>(gp[v] + o);
            vim[v] = Load<L>(gp[v] + o + kGroup);
        }
        ConjMac<L, NP, RV>(re, im, bre, bim, vre, vim);
    }
    for (int v = 0; v < RV; ++v) {
        Vec<L> tre = Load<L>(tp[v]);
        Vec<L> tim = Load<L>(tp[v] + kGroup);
        for (int p = 0; p < NP; ++p) {
            const double bre = b[std::ptrdiff_t{2} * p];
            const double bim = b[std::ptrdiff_t{2} * p + 1];
            tre = tre + (re[p][v] * bre - im[p][v] * bim);
            tim = tim + (im[p][v] * bre + re[p][v] * bim);
        }
        Store<L>(tp[v], tre);
        Store<L>(tp[v] + kGroup, tim);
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
