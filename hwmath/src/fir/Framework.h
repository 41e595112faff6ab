#pragma once

#include <cstddef>

#include "common/Stop.h"
#include "fir/KernelSet.h"
#include "fir/Layouts.h"

// The loops of the fast FIR design around a kernel set's register tiles: the
// blocking, the edges, the packing and the prefetch, written once for every
// set and compiled for no particular instruction set.
namespace Morvek::Vantra::Hardware::detail::fir {

// Doubles of work that Gram and Taps take with the given block sizes.
std::size_t GramWork(const BlockSizes& blocks, int T, int n);
std::size_t TapsWork(const BlockSizes& blocks, int T);

// G(i, j) = Σ_p conj(A(p, i))·A(p, j) over p ascending, for every j ≥ i of
// the T columns (and some j < i beside the diagonal), the rest of G left as
// it is. work holds GramWork(kernels.blocks, T, A.n) doubles. `stop` is
// checked before each tile of columns of a block, as wide as the kernel
// set's tile.
void Gram(const Kernels& kernels, const ColumnPanels& A, int T, const GroupedRows& G, double* work,
          const Stop& stop = {});

// For rows r < rows and groups g0 ≤ g < g1 of C, and s = 0 … steps-1 in
// order: C(r, g) -= U(s, g)·M(r, s), M the elimination's multipliers.
// U(s, g) at U + g·ldu + 8s (grouped), M(r, s) at M + r·ldm + 2s as
// (re, im); C row r at C + r·ldc. `stop` is checked before every 64 rows of
// a band.
void Update(const Kernels& kernels, double* C, std::ptrdiff_t ldc, int rows, int g0, int g1,
            const double* U, std::ptrdiff_t ldu, const double* M, std::ptrdiff_t ldm, int steps,
            const Stop& stop = {});

// row(g) /= c for groups g0 ≤ g < g1, with s = 1 / (c.re² + c.im²) already
// formed.
void Divide(const Kernels& kernels, double* row, int g0, int g1, double cre, double cim, double s);

// taps(t) = Σ_p (Σ_k Gi(t, k)·conj(A(p, k)))·b(p), p ascending, k ascending,
// each inner sum from +0, for the T taps. b as n (re, im) pairs; taps
// written as a grouped row (A.groups·8 doubles). work holds
// TapsWork(kernels.blocks, T) doubles. `stop` is checked before each tile of
// columns of a block, as wide as the kernel set's tile.
void Taps(const Kernels& kernels, const RowPanels& Gi, int T, const ColumnPanels& A,
          const double* b, double* taps, double* work, const Stop& stop = {});

}  // namespace Morvek::Vantra::Hardware::detail::fir
