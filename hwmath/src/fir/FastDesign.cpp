#include "fir/FastDesign.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "common/Angles.h"
#include "fir/Elimination.h"
#include "fir/Framework.h"
#include "fir/GramMirror.h"

namespace Morvek::Vantra::Hardware::detail::fir {
Block::Block(std::size_t count, const Stop& stop) {
    constexpr std::size_t kHuge = std::size_t{1} << 21;
    const std::size_t bytes = count * sizeof(double);
    if (bytes < kHuge) {
        data = new double[count];
        return;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
#if defined(MADV_HUGEPAGE)
    // Advice only: where it is refused, the pages are ordinary ones.
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    data = static_cast<double*>(p);
    mapped = bytes;
    // Every page faulted in now, in address order, with the zeros the mapping
    // holds: the kernel clears each (huge) page before the phase's own loops
    // run, not amid them. Measured 5–10 % faster on the design matrix at 1024
    // taps and the same at 512; MAP_POPULATE or MADV_POPULATE_WRITE were no
    // faster, and the first without huge pages slower. A stop is checked at
    // every huge page: faulting in a large block can take most of a second.
    constexpr std::size_t kPageDoubles = 4096 / sizeof(double);
    constexpr std::size_t kHugeDoubles = kHuge / sizeof(double);
    try {
        for (std::size_t i = 0; i < count; i += kPageDoubles) {
            if (i % kHugeDoubles == 0) {
                stop.Check();
            }
            data[i] = 0.0;
        }
    } catch (...) {
        Release();  // no destructor runs for a constructor that throws
        throw;
    }
}

Block::Block(Block&& b) noexcept
    : data(std::exchange(b.data, nullptr)), mapped(std::exchange(b.mapped, 0)) {}

Block& Block::operator=(Block&& b) noexcept {
    if (this != &b) {
        Release();
        data = std::exchange(b.data, nullptr);
        mapped = std::exchange(b.mapped, 0);
    }
    return *this;
}

Block::~Block() { Release(); }

void Block::Release() noexcept {
    if (mapped > 0) {
        munmap(data, mapped);
    } else {
        delete[] data;
    }
    data = nullptr;
    mapped = 0;
}

FastDesign::FastDesign(const Kernels& kernels, double fs, std::int16_t nTaps, std::int16_t nFreqs,
                       const Linalg::Complex* H, const double* F, const Stop& stop)
    : kernels(kernels),
      fs(fs),
      T(nTaps),
      n(nFreqs),
      groups(GroupsOf(nTaps)),
      ld(GroupedRows::Length(groups)),
      H(H),
      F(F),
      stop(stop) {}

std::uint64_t FastDesign::WorkingSet(int nTaps, int nFreqs) {
    const std::uint64_t T = nTaps;
    const std::uint64_t n = nFreqs;
    const int groupCount = GroupsOf(nTaps);
    const std::uint64_t groups = groupCount;
    const std::uint64_t ld = GroupedRows::Length(groupCount);
    const std::uint64_t doubles = ColumnPanels::Doubles(nFreqs, groupCount)   // A
                                  + GroupedRows::Doubles(groupCount)          // G
                                  + GramWork(kLargestBlocks, nTaps, nFreqs)   // the Gram's
                                  + T * 2 * 64 + groups * 64 * kGroupDoubles  // the elimination's
                                  + 5 * ld + 3 * n +
                                  std::uint64_t(TapsWork(kLargestBlocks, nTaps));  // the taps'
    return doubles * sizeof(double) + T * (sizeof(Linalg::Complex) + 2 * sizeof(int));
}

namespace {

// Points whose rows of the design matrix are formed before they go to the
// panels: a run of lines to each panel, the rows still in the cache.
constexpr int kDesignPoints = 8;

}  // namespace

Outcome FastDesign::DesignMatrix() {
    std::vector<double> w(n);
    for (int p = 0; p < n; ++p) {
        w[p] = AngleStep(fs, F[p]);
        // The centre tap's angle is -(0·w), NaN for a non-finite w.
        if (!std::isfinite(w[p])) {
            return Outcome::NaNTaps;
        }
    }
    // Every element is written below but the lines that pad the panels,
    // which nothing reads.
    A = Block(ColumnPanels::Doubles(n, groups), stop);
    // A few points at a time, each along its whole row as the plain design
    // forms them, the order of angles in which the sine and cosine run
    // fastest; then the rows go to the panels, a run of lines to each.
    const int c = CentreTap(T);
    const ColumnPanels panels = Panels();
    const std::ptrdiff_t rowDoubles = std::ptrdiff_t{groups} * kGroupDoubles;
    // Columns past T in the last group stay zero.
    std::vector<double> rows(std::size_t(kDesignPoints) * std::size_t(rowDoubles), 0.0);
    for (int p0 = 0; p0 < n; p0 += kDesignPoints) {
        stop.Check();
        const int points = std::min(n - p0, kDesignPoints);
        for (int i = 0; i < points; ++i) {
            double* row = rows.data() + i * rowDoubles;
            for (int t = 0; t < T; ++t) {
                const Linalg::Complex u = DesignElement(t - c, w[p0 + i]);
                if (std::isnan(u.Real())) {
                    return Outcome::NaNTaps;  // a product (t - c)·w that overflows
                }
                row[GroupOffset(t)] = u.Real();
                row[GroupOffset(t) + kGroup] = u.Imag();
            }
        }
        // The first rows touch every page of A, which the system may take
        // long to give: a check between the panels.
        for (int q = 0; q < groups; ++q) {
            stop.Check();
            double* to = panels.Panel(q) + std::ptrdiff_t{p0} * kGroupDoubles;
            for (int i = 0; i < points; ++i) {
                std::copy_n(rows.data() + i * rowDoubles + std::ptrdiff_t{q} * kGroupDoubles,
                            kGroupDoubles, to + std::ptrdiff_t{i} * kGroupDoubles);
            }
        }
    }
    return Outcome::Go;
}

void FastDesign::Gram() {
    // Rows beyond T fill the last row panel of the inverse with zeros.
    const std::size_t size = GroupedRows::Doubles(groups);
    G = Block(size, stop);
    // In pieces, with a check between them: the fill touches every page.
    constexpr std::size_t kFillPiece = std::size_t{1} << 20;
    for (std::size_t i = 0; i < size; i += kFillPiece) {
        stop.Check();
        std::fill_n(G.get() + i, std::min(kFillPiece, size - i), 0.0);
    }
    const GroupedRows rows = Rows();
    {
        std::vector<double> work(GramWork(kernels.blocks, T, n));
        fir::Gram(kernels, Panels(), T, rows, work.data(), stop);
    }
    // Square by square, so that the rows read and the rows written stay in
    // the cache instead of each element of a column costing a miss.
    constexpr int kSquare = 16;
    for (int i0 = 0; i0 < T; i0 += kSquare) {
        stop.Check();
        for (int j0 = 0; j0 <= i0; j0 += kSquare) {
            for (int i = i0; i < std::min(T, i0 + kSquare); ++i) {
                double* gi = rows.Row(i);
                for (int j = j0; j < std::min(i, j0 + kSquare); ++j) {
                    const double* m = rows.Row(j) + GroupOffset(i);
                    const Linalg::Complex e = GramMirror({m[0], m[kGroup]});
                    gi[GroupOffset(j)] = e.Real();
                    gi[GroupOffset(j) + kGroup] = e.Imag();
                }
            }
        }
    }
}

Outcome FastDesign::Inverse() {
    order.resize(T);
    return Elimination(kernels, G.get(), ld, T, groups, order.data(), stop).Run();
}

std::vector<Linalg::Complex> FastDesign::Taps() {
    std::vector<Linalg::Complex> out(T);
    // The inverse in row panels, its columns back in their own order: a group's
    // rows have room for their panel, so this goes row block by row block
    // through a copy of one block.
    const RowPanels panels = RowPanels::Over(Rows());
    {
        std::vector<double> block(panels.stride);
        for (int q = 0; q < groups; ++q) {
            stop.Check();
            double* panel = G.get() + q * panels.stride;
            std::copy_n(panel, panels.stride, block.data());
            for (int c = 0; c < T; ++c) {
                const std::ptrdiff_t from = GroupOffset(c);
                double* to = panel + std::ptrdiff_t{order[c]} * kGroupDoubles;
                for (int l = 0; l < kGroup; ++l) {
                    to[l] = block[l * ld + from];
                    to[l + kGroup] = block[l * ld + from + kGroup];
                }
            }
        }
    }
    std::vector<double> b(2 * std::ptrdiff_t{n});
    for (int p = 0; p < n; ++p) {
        b[std::ptrdiff_t{2} * p] = H[p].Real();
        b[std::ptrdiff_t{2} * p + 1] = H[p].Imag();
    }
    std::vector<double> taps(ld);
    std::vector<double> work(TapsWork(kernels.blocks, T));
    fir::Taps(kernels, panels, T, Panels(), b.data(), taps.data(), work.data(), stop);
    for (int t = 0; t < T; ++t) {
        const double* e = taps.data() + GroupOffset(t);
        out[t] = Linalg::Complex(e[0], e[kGroup]);
    }
    return out;
}

}  // namespace Morvek::Vantra::Hardware::detail::fir
