// The register tiles of the kernel sets (fir/KernelSet.h), written once for
// any number of lanes L (doubles a vector) and compiled by each kernel set's
// own source file, which defines FIR_KERNEL_TARGET (empty, or a target
// attribute) before including this. A tile holds no loop but the one over its
// depth: the framework (fir/Framework.cpp) blocks, packs and prefetches.
// Everything here is internal to the including file, so two kernel sets never
// share a symbol whatever their instruction sets.
//
// The vectors and their loads and stores are common/Lanes.inl's. Their
// complex values are the core's complex type on vector lanes, so that every
// product, quotient and sum takes the operations of the plain loops in the
// order that type writes them.

#ifndef FIR_KERNEL_TARGET
#error "define FIR_KERNEL_TARGET before including MicroKernels.inl"
#endif

#include <linalg/Complex.h>

#include <utility>

#define LANES_TARGET FIR_KERNEL_TARGET
#include "common/Lanes.inl"

#define FIR_INLINE __attribute__((always_inline)) inline FIR_KERNEL_TARGET

namespace Morvek::Vantra::Hardware::detail::fir {
namespace {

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

// ---------------------------------------------------------------- Tiles --

template <int L, int RB, int RV>
FIR_KERNEL_TARGET void GramTileOf(const double* b, const double* a, std::ptrdiff_t panel, int depth,
                                  double* g, std::ptrdiff_t ld, bool resume) {
    const double* vp[RV];
    double* gp[RB][RV];
    for (int v = 0; v < RV; ++v) {
        vp[v] = a + VectorGroup(v, L) * panel + VectorLane(v, L);
        for (int i = 0; i < RB; ++i) {
            gp[i][v] = g + i * ld + VectorGroup(v, L) * kGroupDoubles + VectorLane(v, L);
        }
    }
    CVec<L> acc[RB][RV];
    for (int i = 0; i < RB; ++i) {
        for (int v = 0; v < RV; ++v) {
            // The first pass starts every sum from +0; later ones resume it.
            acc[i][v] = resume ? LoadComplex<L>(gp[i][v]) : CVec<L>{};
        }
    }
#pragma GCC unroll 2
    for (int p = 0; p < depth; ++p) {
        const double* bp = b + std::ptrdiff_t{p} * 2 * RB;
        Complex x[RB];
        for (int i = 0; i < RB; ++i) {
            x[i] = LoadScalar(bp + std::ptrdiff_t{2} * i, 1);
        }
        const std::ptrdiff_t o = std::ptrdiff_t{p} * kGroupDoubles;
        CVec<L> col[RV];
        for (int v = 0; v < RV; ++v) {
            col[v] = LoadComplex<L>(vp[v] + o);
        }
        AddConjTimes<L, RB, RV>(acc, x, col);
    }
    for (int i = 0; i < RB; ++i) {
        for (int v = 0; v < RV; ++v) {
            StoreComplex<L>(gp[i][v], acc[i][v]);
        }
    }
}

template <int L, int RB, int RV>
FIR_KERNEL_TARGET void UpdateTileOf(double* c, std::ptrdiff_t ldc, const double* u,
                                    std::ptrdiff_t ldu, const double* m, std::ptrdiff_t ldm,
                                    int steps) {
    double* cp[RB][RV];
    const double* up[RV];
    for (int v = 0; v < RV; ++v) {
        up[v] = u + VectorGroup(v, L) * ldu + VectorLane(v, L);
        for (int i = 0; i < RB; ++i) {
            cp[i][v] = c + i * ldc + VectorGroup(v, L) * kGroupDoubles + VectorLane(v, L);
        }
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
        CVec<L> w[RV];
        for (int v = 0; v < RV; ++v) {
            w[v] = LoadComplex<L>(up[v] + o);
        }
#pragma GCC unroll 4
        for (int i = 0; i < RB; ++i) {
            const Complex f = LoadScalar(m + i * ldm + std::ptrdiff_t{2} * s, 1);
#pragma GCC unroll 4
            for (int v = 0; v < RV; ++v) {
                // The pivot-row element is the left factor, as in G(r, j) -= G(i, j)·m.
                acc[i][v] -= w[v] * f;
            }
        }
    }
    for (int i = 0; i < RB; ++i) {
        for (int v = 0; v < RV; ++v) {
            StoreComplex<L>(cp[i][v], acc[i][v]);
        }
    }
}

template <int L, int NP, int RV>
FIR_KERNEL_TARGET void TapsTileOf(const double* gi, std::ptrdiff_t panel, int T, const double* x,
                                  const double* b, double* taps) {
    const double* gp[RV];
    double* tp[RV];
    for (int v = 0; v < RV; ++v) {
        gp[v] = gi + VectorGroup(v, L) * panel + VectorLane(v, L);
        tp[v] = taps + VectorGroup(v, L) * kGroupDoubles + VectorLane(v, L);
    }
    CVec<L> acc[NP][RV];
    for (int p = 0; p < NP; ++p) {
        for (int v = 0; v < RV; ++v) {
            acc[p][v] = CVec<L>{};
        }
    }
#pragma GCC unroll 2
    for (int k = 0; k < T; ++k) {
        const double* xp = x + std::ptrdiff_t{k} * 2 * NP;
        Complex a[NP];
        for (int p = 0; p < NP; ++p) {
            a[p] = LoadScalar(xp + std::ptrdiff_t{2} * p, 1);
        }
        const std::ptrdiff_t o = std::ptrdiff_t{k} * kGroupDoubles;
        CVec<L> g[RV];
        for (int v = 0; v < RV; ++v) {
            g[v] = LoadComplex<L>(gp[v] + o);
        }
        AddConjTimes<L, NP, RV>(acc, a, g);
    }
    for (int v = 0; v < RV; ++v) {
        CVec<L> t = LoadComplex<L>(tp[v]);
        for (int p = 0; p < NP; ++p) {
            t += acc[p][v] * LoadScalar(b + std::ptrdiff_t{2} * p, 1);
        }
        StoreComplex<L>(tp[v], t);
    }
}

template <int L>
FIR_KERNEL_TARGET void DivideGroupOf(double* group, double cre, double cim, double s) {
    for (int lane = 0; lane < kGroup; lane += L) {
        StoreComplex<L>(group + lane, LoadComplex<L>(group + lane).DividedBy(Complex(cre, cim), s));
    }
}

// Every tile of shape RB × RV that the blocks' tile shapes hold.
template <int L, BlockSizes B, int RB, int RV>
consteval void AddTiles(Kernels& k) {
    if constexpr (RB <= B.gramTile.rows && RV <= B.gramTile.vectors) {
        k.gram[RB - 1][RV - 1] = GramTileOf<L, RB, RV>;
    }
    if constexpr (RB <= B.updateTile.rows && RV <= B.updateTile.vectors) {
        k.update[RB - 1][RV - 1] = UpdateTileOf<L, RB, RV>;
    }
    if constexpr (RB <= B.tapsTile.rows && RV <= B.tapsTile.vectors) {
        k.taps[RB - 1][RV - 1] = TapsTileOf<L, RB, RV>;
    }
}
template <int L, BlockSizes B, int... Shape>
consteval void AddAllTiles(Kernels& k, std::integer_sequence<int, Shape...>) {
    (AddTiles<L, B, Shape / kMaxTileVectors + 1, Shape % kMaxTileVectors + 1>(k), ...);
}

// The set of L lanes with the block sizes B: the tiles of every shape up to
// B's. Block sizes the framework cannot run stop the build.
template <int L, BlockSizes B>
consteval Kernels KernelSet(const char* name) {
    static_assert(Registrable(B, L), "block sizes the framework cannot run");
    Kernels k{name, L, B, {}, {}, {}, DivideGroupOf<L>};
    AddAllTiles<L, B>(k, std::make_integer_sequence<int, kMaxTileRows * kMaxTileVectors>{});
    return k;
}

}  // namespace
}  // namespace Morvek::Vantra::Hardware::detail::fir

#undef FIR_INLINE
