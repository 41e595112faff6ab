#pragma once

#include <linalg/Complex.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/Stop.h"
#include "fir/KernelSet.h"
#include "fir/Layouts.h"

namespace Morvek::Vantra::Hardware::detail::fir {

// Room for a number of doubles whose values are not yet set, owned alone and
// released with the object. A large block is an anonymous mapping of its
// own, advised onto huge pages where the system grants them (a large matrix
// then costs a few page faults instead of thousands, and its strided walks
// far fewer TLB misses) and faulted in at once; unmapping it ends the advice
// with it, so none stays on memory that the host's later allocations reuse.
// A small one comes from the heap, unadvised. std::bad_alloc when the room
// cannot be had.
class Block {
public:
    Block() = default;
    // `stop` is checked while a large block's pages are faulted in.
    explicit Block(std::size_t count, const Stop& stop = {});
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
// one. A phase tells how the design goes on:
//
// - Go: the next phase follows.
// - NaNTaps: a value was met from which every tap of the plain design is
//   (NaN, NaN), so the caller need compute nothing more. A non-finite angle
//   makes a NaN element of A, at least in the centre tap's column, and so a
//   row of the Gram matrix that is NaN throughout; the elimination then takes
//   that row as the pivot row at some step. A pivot that is NaN, infinite or
//   an exact zero makes every elimination factor of that step NaN (an
//   infinite pivot's reciprocal is 0, a zero one's is infinite, and 0·∞ is
//   NaN), and with them every element of the inverse, of P and of the taps.
//   Only the payload and sign of those NaN are not the plain design's.
// - HandOver: a non-finite value the vector kernels cannot follow bit for bit
//   (the reciprocal of a tiny pivot, an elimination factor that overflows);
//   the caller computes the whole design on the plain design.
//
// Call the phases in order, once each, while they say Go.
//
// Memory: the design matrix (n × T) and the Gram matrix, which is inverted
// in place (T × T), plus work of O(T) rows; the pseudo-inverse is never
// stored, its blocks go straight into the taps.
enum class Outcome { Go, NaNTaps, HandOver };

class FastDesign {
public:
    FastDesign(const Kernels& kernels, double fs, std::int16_t nTaps, std::int16_t nFreqs,
               const Linalg::Complex* H, const double* F, const Stop& stop = {});

    // Bytes the four phases need at most, for a memory check before any of it
    // is taken.
    static std::uint64_t WorkingSet(int nTaps, int nFreqs);

    Outcome DesignMatrix();
    void Gram();
    Outcome Inverse();
    // Leaves the inverse rearranged in place: the last phase.
    std::vector<Linalg::Complex> Taps();

private:
    ColumnPanels Panels() const { return {A.get(), n, groups}; }
    GroupedRows Rows() const { return {G.get(), ld}; }

    const Kernels& kernels;
    double fs;
    int T;
    int n;
    int groups;
    std::ptrdiff_t ld;
    const Linalg::Complex* H;
    const double* F;
    Stop stop;
    Block A;  // column panels, n × T
    Block G;  // grouped rows: the Gram matrix, then in place its inverse
    // Column j of G holds column order[j] of the inverse once Inverse() is done.
    std::vector<int> order;
};

}  // namespace Morvek::Vantra::Hardware::detail::fir
