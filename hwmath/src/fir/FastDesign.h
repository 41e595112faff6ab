#pragma once

#include <linalg/Complex.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fir/FIRKernels.h"

namespace Morvek::Vantra::Hardware::detail::fir {

// Room for a number of doubles that nothing has touched yet, owned alone and
// released with the object. A large block is an anonymous mapping of its
// own, advised onto huge pages where the system grants them (a large matrix
// then costs a few page faults instead of thousands, and its strided walks
// far fewer TLB misses); unmapping it ends the advice with it, so none stays
// on memory that the host's later allocations reuse. A small one comes from
// the heap, unadvised. std::bad_alloc when the room cannot be had.
class Block {
public:
    Block() = default;
    explicit Block(std::size_t count);
    Block(Block&& b) noexcept;
    Block& operator=(Block&& b) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block();

    double* get() const { return data; }

private:
    void Release() noexcept;

    double* data = nullptr;
    std::size_t mapped = 0;  // bytes of the mapping; 0 for a heap block
};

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

    // Bytes the four phases need at most, for a memory check before any of it
    // is taken.
    static std::uint64_t WorkingSet(int nTaps, int nFreqs);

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
    Block A;  // column panels, n × T
    Block W;  // grouped rows: G, then in place its inverse
    // Column k of W holds column order[k] of the inverse once Inverse() is done.
    std::vector<int> order;
};

}  // namespace Morvek::Vantra::Hardware::detail::fir
