#pragma once

#include <linalg/Complex.h>

#include <cstddef>

// The fit's vector kernels, one set per vector width: the Householder QR's
// reflectors and the one-sided Jacobi's sums (Factors.h), and the
// element-wise loops of the fast passes over the points (Passes.cpp). Every kernel keeps Complex's
// arithmetic element by element: it vectorises across independent elements only (a group's columns,
// a row's taps), and each element takes its terms in the plain order, one rounded operation at a
// time.
namespace Morvek::Vantra::Hardware::detail::fit {

// The QR stores its columns in groups of kGroupColumns, a group row by row
// with the row's values side by side, so that one reflector meets a whole
// row of a group in one or two vectors.
inline constexpr std::size_t kGroupColumns = 4;

// Applies the reflectors I − scale_j·v_j·v_j^H for j = j0 … j1 − 1 in turn,
// each over rows j … m − 1, to `groups` neighbouring groups: the first
// group's row 0 at `group`, the next group `stride` values on. For
// k = j − j0, v_j's element j is head[k] and element i > j is v[k][i·step];
// a scale of 0 is no reflector. At most the set's own `groups`.
using GroupReflect = void (*)(Linalg::Complex* group, std::size_t stride, int groups,
                              const Linalg::Complex* const* v, std::size_t step,
                              const Linalg::Complex* head, const double* scale, std::size_t j0,
                              std::size_t j1, std::size_t m);

// g[i] = g[i] + x[i], or g[i] + weight·x[i] where `weighted`, for i < n.
using AddRow = void (*)(double* g, const double* x, bool weighted, double weight, std::size_t n);

// For t < n, with z_t = (re[t·step], sign·im[t·step]) (step ±1, sign ±1):
// sr[t] = sr[t] + (z_t·v).re and si[t] = si[t] + (z_t·v).im.
using AddProducts = void (*)(double* sr, double* si, const double* re, const double* im,
                             std::ptrdiff_t step, double sign, Linalg::Complex v, std::size_t n);

// (re[i], im[i]) = a·(pr[i], pi[i]) for i < n.
using MultiplyRow = void (*)(double* re, double* im, const double* pr, const double* pi,
                             Linalg::Complex a, std::size_t n);

// The one-sided Jacobi's sums over rows i < m of the columns p and q, each
// in ascending order of i: sums = (Σ|p_i|², Σ|q_i|², Σ conj(p_i)·q_i).
using PairSums = void (*)(const Linalg::Complex* p, const Linalg::Complex* q, std::size_t m,
                          double* sums);

struct Kernels {
    const char* name;
    GroupReflect reflect;
    // Groups taken at once: as many independent sums as keep the adder busy,
    // as few columns as stay in the L2 cache over a panel's reflectors.
    int groups;
    AddRow addRow;
    AddProducts addProducts;
    MultiplyRow multiply;
    PairSums pairSums;
};

// Two doubles a vector, on any processor.
const Kernels* TwoDoubleKernels();
// nullptr where the processor lacks AVX2, or AVX-512F.
const Kernels* Avx2Kernels();
const Kernels* Avx512Kernels();
// The widest that this processor runs.
const Kernels* WidestKernels();

}  // namespace Morvek::Vantra::Hardware::detail::fit
