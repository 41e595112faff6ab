#pragma once

#include <cstddef>

// The vector kernels of the fast FIR design, on raw arrays of doubles.
//
// Layouts (a "group" is four consecutive columns, stored as four real parts
// followed by their four imaginary parts, so that one vector load takes the
// same part of neighbouring columns):
//   column panels   A, n × T: panel q holds columns 4q … 4q+3 of every row,
//                   row p at A + q·PanelStride(n) + 8p.
//   grouped rows    G, T × T: row r at G + r·ld, group q of it at + 8q.
//   row panels      Gi, T × T: panel q holds rows 4q … 4q+3 of every column,
//                   column k at Gi + q·panel + 8k.
// Columns and rows beyond T fill the last group with zeros.
//
// Every kernel keeps the arithmetic of the plain loops element by element: it
// vectorises across independent output elements only, and each element takes
// its terms one rounded operation at a time in ascending order.
namespace Morvek::Vantra::Hardware::detail::fir {

inline constexpr int kGroup = 4;
inline constexpr int kGroupDoubles = 2 * kGroup;

// Where the real part of column c lies in a grouped row; the imaginary part
// follows kGroup doubles later.
inline constexpr std::ptrdiff_t GroupOffset(int c) {
    return std::ptrdiff_t{c / kGroup} * kGroupDoubles + c % kGroup;
}

// Doubles from one column panel to the next: a group more than the points
// take, so that panels a power of two apart do not share their cache sets.
inline constexpr std::ptrdiff_t PanelStride(int n) {
    return (std::ptrdiff_t{n} + 1) * kGroupDoubles;
}

struct Kernels {
    const char* name;

    // G(i, j) = Σ_p conj(A(p, i))·A(p, j) over p ascending, for every j ≥ i
    // (and some j < i beside the diagonal). A in column panels, n rows, q
    // groups; G grouped rows with ld doubles a row, written whole.
    void (*gram)(const double* A, int n, int groups, int T, double* G, std::ptrdiff_t ld);

    // For rows r < rows and groups g0 ≤ g < g1 of C, and s = 0 … steps-1 in
    // order: C(r, g) -= U(s, g)·M(r, s), M the elimination's multipliers.
    // U(s, g) at U + g·ldu + 8s (grouped), M(r, s) at M + r·ldm + 2s as
    // (re, im); C row r at C + r·ldc.
    void (*update)(double* C, std::ptrdiff_t ldc, int rows, int g0, int g1, const double* U,
                   std::ptrdiff_t ldu, const double* M, std::ptrdiff_t ldm, int steps);

    // row(g) /= c for groups g0 ≤ g < g1, with s = 1 / (c.re² + c.im²) already
    // formed: the quotient of Complex element by element.
    void (*divide)(double* row, int g0, int g1, double cre, double cim, double s);

    // taps(t) = Σ_p (Σ_k Gi(t, k)·conj(A(p, k)))·b(p), p ascending, k ascending,
    // each inner sum from +0. Gi in row panels of panelStride doubles; A in
    // column panels; b as n (re, im) pairs; taps written as grouped rows of one
    // row (groups·8 doubles). work holds at least kTapsWork(T) doubles.
    void (*taps)(const double* Gi, std::ptrdiff_t panelStride, int T, int groups, const double* A,
                 int n, const double* b, double* taps, double* work);
};

// Points packed at once by the taps kernel, and the work space it needs.
inline constexpr int kTapsBlock = 64;
inline constexpr std::ptrdiff_t TapsWork(int T) { return std::ptrdiff_t{2} * kTapsBlock * T; }

// Two doubles a vector: SSE2 on x86-64, NEON on aarch64, scalar code elsewhere.
extern const Kernels kTwoDoubleKernels;
// Four doubles a vector, for x86-64 processors with AVX2; never fused
// multiply-adds. Null where the build has no such kernels.
const Kernels* Avx2Kernels();

}  // namespace Morvek::Vantra::Hardware::detail::fir
