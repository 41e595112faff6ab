#pragma once

#include <linalg/Complex.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fir/FIRKernels.h"

namespace Morvek::Vantra::Hardware::detail::fir {

// The least-squares FIR design on vector kernels, to the same bits as the
// plain Matrix operations, in four phases that a benchmark can time one by
// one. A phase that returns false met a non-finite value where the fast road
// cannot follow the plain one bit for bit (a design-matrix element, a pivot,
// its reciprocal or an elimination factor); the caller then computes the
// whole design on the plain road. Call the phases in order, once each.
//
// Memory: the design matrix (n × T) and the Gram matrix, which is inverted
// in place (T × T), plus work of O(T) rows; the pseudo-inverse is never
// stored, its blocks go straight into the taps.
class FastDesign {
public:
    FastDesign(const Kernels& kernels, double fs, std::int16_t nTaps, std::int16_t nFreqs,
               const Linalg::Complex* H, const double* F);

    bool DesignMatrix();
    void Gram();
    bool Inverse();
    // Leaves the inverse rearranged in place: the last phase.
    std::vector<Linalg::Complex> Taps();

private:
    double* Row(int r) { return W.get() + std::ptrdiff_t{r} * ld; }
    const double* Row(int r) const { return W.get() + std::ptrdiff_t{r} * ld; }

    const Kernels& k;
    double fs;
    int T;
    int n;
    int groups;
    std::ptrdiff_t ld;
    const Linalg::Complex* H;
    const double* F;
    std::unique_ptr<double[]> A;  // column panels, n × T
    std::unique_ptr<double[]> W;  // grouped rows: G, then in place its inverse
    // Column k of W holds column order[k] of the inverse once Inverse() is done.
    std::vector<int> order;
};

}  // namespace Morvek::Vantra::Hardware::detail::fir
