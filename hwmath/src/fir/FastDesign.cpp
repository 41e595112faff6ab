#include "fir/FastDesign.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "fir/Angles.h"
#include "fir/Framework.h"
#include "fir/GramMirror.h"

namespace Morvek::Vantra::Hardware::detail::fir {
Block::Block(std::size_t count) {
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
                       const Linalg::Complex* H, const double* F)
    : kernels(kernels),
      fs(fs),
      T(nTaps),
      n(nFreqs),
      groups(GroupsOf(nTaps)),
      ld(GroupedRows::Length(groups)),
      H(H),
      F(F) {}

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
    A = Block(ColumnPanels::Doubles(n, groups));
    // Panel by panel, so that the elements are written in the order they lie
    // in memory.
    const int c = CentreTap(T);
    const ColumnPanels panels = Panels();
    for (int q = 0; q < groups; ++q) {
        const int t1 = std::min(T, (q + 1) * kGroup);
        double* panel = panels.Panel(q);
        for (int p = 0; p < n; ++p) {
            double* e = panel + std::ptrdiff_t{p} * kGroupDoubles;
            for (int t = q * kGroup; t < t1; ++t) {
                const Linalg::Complex u = DesignElement(t - c, w[p]);
                if (std::isnan(u.Real())) {
                    return Outcome::NaNTaps;  // a product (t - c)·w that overflows
                }
                e[t % kGroup] = u.Real();
                e[t % kGroup + kGroup] = u.Imag();
            }
            for (int l = t1 - q * kGroup; l < kGroup; ++l) {
                e[l] = 0.0;
                e[l + kGroup] = 0.0;
            }
        }
    }
    return Outcome::Go;
}

void FastDesign::Gram() {
    // Rows beyond T fill the last row panel of the inverse with zeros.
    const std::size_t size = GroupedRows::Doubles(groups);
    G = Block(size);
    std::fill_n(G.get(), size, 0.0);
    const GroupedRows rows = Rows();
    {
        std::vector<double> work(GramWork(kernels.blocks, T, n));
        fir::Gram(kernels, Panels(), T, rows, work.data());
    }
    // Square by square, so that the rows read and the rows written stay in
    // the cache instead of each element of a column costing a miss.
    constexpr int kSquare = 16;
    for (int i0 = 0; i0 < T; i0 += kSquare) {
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

// Gauss-Jordan in place, with the inverse X kept in the columns of G that the
// elimination has finished with:
//
//     step s:  [ x x x | g g g ]     column s of G is used up by step s, and
//              [ x x x | g g g ]     the inverse gains exactly one column
//              [ x x x | g g g ]     then (the pivot row's own unit column);
//                 X        G         every other column of X is still zero.
//
// The plain loops also update the columns of G left of s, which nothing reads
// again, and the zero columns of X, which stay zero; leaving both out changes
// no element of the result but the sign of a zero, which cannot reach the
// taps, since every product after this starts its sums from +0.
//
// The steps go in nested blocks of 64, 16 and 4 steps. A step updates at once
// only the group of four columns it pivots in, as the pivot search and the
// factors of its next steps need them. Every other column of a block takes
// the block's steps when the block ends, as chains that load an element once
// for all of them, each element still taking its steps one after the other
// in order; the pivot row of a step is brought up to date just before it is
// used. The factors of a row follow it through row swaps.
namespace {

constexpr int kLevels[] = {64, 16, kGroup};
constexpr int kDepth = sizeof kLevels / sizeof kLevels[0];

class Elimination {
public:
    Elimination(const Kernels& kernels, double* G, std::ptrdiff_t ld, int T, int groups, int* order)
        : kernels(kernels),
          G(G),
          ld(ld),
          T(T),
          groups(groups),
          order(order),
          origin(T),
          factors(std::ptrdiff_t{T} * ldm),
          pivotRows(std::ptrdiff_t{groups} * ldu) {
        for (int i = 0; i < T; ++i) {
            origin[i] = i;
        }
    }

    Outcome Run() {
        for (int i0 = 0; i0 < T; i0 += kLevels[0]) {
            const int i1 = std::min(i0 + kLevels[0], T);
            top = i0;
            levels[0] = {i0, i1};
            if (const Outcome o = Block(0); o != Outcome::Go) {
                return o;
            }
            Finish(i0, i1, {0, groups}, Groups(levels[0]));
        }
        return Outcome::Go;
    }

private:
    struct Range {
        int a, b;
    };
    struct Pivot {
        double re, im, s;
    };

    static constexpr std::ptrdiff_t ldm = std::ptrdiff_t{2} * kLevels[0];
    static constexpr std::ptrdiff_t ldu = std::ptrdiff_t{kLevels[0]} * kGroupDoubles;

    static Range Groups(Range steps) { return {steps.a / kGroup, (steps.b + kGroup - 1) / kGroup}; }

    double* Row(int r) const { return G + std::ptrdiff_t{r} * ld; }

    // Rows r0 … r0+rows-1 take steps from … to-1 on groups g.a … g.b-1.
    void Chain(int r0, int rows, Range g, int from, int to) const {
        Update(kernels, Row(r0), ld, rows, g.a, g.b,
               pivotRows.data() + std::ptrdiff_t{from - top} * kGroupDoubles, ldu,
               factors.data() + r0 * ldm + std::ptrdiff_t{2} * (from - top), ldm, to - from);
    }

    // The end of the block of steps c … d-1 for the groups of outer that are not
    // the block's own: every other row takes its steps; each pivot row of the
    // block, brought up to its own step before, is divided by its pivot and
    // takes the block's later steps.
    void Finish(int c, int d, Range outer, Range inner) const {
        for (const Range g : {Range{outer.a, inner.a}, Range{inner.b, outer.b}}) {
            if (g.a >= g.b) {
                continue;
            }
            Chain(0, c, g, c, d);
            Chain(d, T - d, g, c, d);
            // Two pivot rows at a time: once the first has taken the second's
            // step, both take the same later steps, as one chain of two rows.
            int s = c;
            for (; s + 2 <= d; s += 2) {
                Divide(s, g);
                Chain(s, 1, g, s + 1, s + 2);
                Divide(s + 1, g);
                Chain(s, 2, g, s + 2, d);
            }
            if (s < d) {
                Divide(s, g);
            }
        }
    }

    // Pivot row s divided by its pivot, on groups g.
    void Divide(int s, Range g) const {
        const Pivot& p = pivots[s - top];
        fir::Divide(kernels, Row(s), g.a, g.b, p.re, p.im, p.s);
    }

    Outcome Block(int depth) {
        const Range block = levels[depth];
        if (depth == kDepth - 1) {
            for (int s = block.a; s < block.b; ++s) {
                if (const Outcome o = Step(s, depth); o != Outcome::Go) {
                    return o;
                }
            }
            return Outcome::Go;
        }
        for (int c = block.a; c < block.b; c += kLevels[depth + 1]) {
            const int d = std::min(c + kLevels[depth + 1], block.b);
            levels[depth + 1] = {c, d};
            if (const Outcome o = Block(depth + 1); o != Outcome::Go) {
                return o;
            }
            Finish(c, d, Groups(block), Groups(levels[depth + 1]));
        }
        return Outcome::Go;
    }

    Outcome Step(int s, int depth) {
        const std::ptrdiff_t col = GroupOffset(s);
        if (s < T - 1) {
            int p = s;
            const double* e = Row(s) + col;
            double best = std::sqrt(e[0] * e[0] + e[kGroup] * e[kGroup]);
            for (int r = s + 1; r < T; ++r) {
                e = Row(r) + col;
                const double mag = std::sqrt(e[0] * e[0] + e[kGroup] * e[kGroup]);
                if (best < mag) {  // false on a tie and on NaN
                    best = mag;
                    p = r;
                }
            }
            if (p != s) {
                std::swap_ranges(Row(s), Row(s) + ld, Row(p));
                std::swap_ranges(factors.data() + s * ldm, factors.data() + (s + 1) * ldm,
                                 factors.data() + p * ldm);
                std::swap(origin[s], origin[p]);
            }
        }
        order[s] = origin[s];

        // The pivot row as the plain step s sees it: each of its groups takes
        // the steps since the end of the last block that finished it, and the
        // row is kept for the blocks' ends.
        Chain(s, 1, {0, Groups(levels[0]).a}, top, s);
        Chain(s, 1, {Groups(levels[0]).b, groups}, top, s);
        for (int level = 0; level < depth; ++level) {
            const Range outer = Groups(levels[level]);
            const Range inner = Groups(levels[level + 1]);
            Chain(s, 1, {outer.a, inner.a}, levels[level + 1].a, s);
            Chain(s, 1, {inner.b, outer.b}, levels[level + 1].a, s);
        }
        double* pivotRow = Row(s);
        for (int g = 0; g < groups; ++g) {
            std::copy_n(pivotRow + std::ptrdiff_t{g} * kGroupDoubles, kGroupDoubles,
                        pivotRows.data() + g * ldu + std::ptrdiff_t{s - top} * kGroupDoubles);
        }

        const double cre = pivotRow[col];
        const double cim = pivotRow[col + kGroup];
        const double d = cre * cre + cim * cim;
        const double rs = 1.0 / d;
        if (!(std::isfinite(cre) && std::isfinite(cim)) || (cre == 0.0 && cim == 0.0)) {
            return Outcome::NaNTaps;
        }
        if (!std::isfinite(rs)) {
            return Outcome::HandOver;
        }
        pivots[s - top] = {cre, cim, rs};
        const Linalg::Complex pivot(cre, cim);

        const std::ptrdiff_t step = 2 * std::ptrdiff_t{s - top};
        bool finite = true;
        for (int r = 0; r < T; ++r) {
            if (r == s) {
                continue;
            }
            double* e = Row(r) + col;
            const Linalg::Complex m = Linalg::Complex(e[0], e[kGroup]).DividedBy(pivot, rs);
            finite = finite && std::isfinite(m.Real()) && std::isfinite(m.Imag());
            factors[r * ldm + step] = m.Real();
            factors[r * ldm + step + 1] = m.Imag();
            // Column s now belongs to X, whose column of the pivot row's
            // origin is still the unit column there.
            e[0] = 0.0;
            e[kGroup] = 0.0;
        }
        if (!finite) {
            return Outcome::HandOver;
        }
        pivotRow[col] = 1.0;
        pivotRow[col + kGroup] = 0.0;

        // The step's own group: every row but the pivot row takes step s now.
        const int g = s / kGroup;
        const double* f = factors.data() + step;
        Update(kernels, G, ld, s, g, g + 1, pivotRow, kGroupDoubles, f, ldm, 1);
        Update(kernels, Row(s + 1), ld, T - s - 1, g, g + 1, pivotRow, kGroupDoubles,
               f + (s + 1) * ldm, ldm, 1);
        fir::Divide(kernels, pivotRow, g, g + 1, cre, cim, rs);
        return Outcome::Go;
    }

    const Kernels& kernels;
    double* G;
    std::ptrdiff_t ld;
    int T;
    int groups;
    int* order;
    std::vector<int> origin;
    std::vector<double> factors;    // M(r, s): the multipliers of the top block's steps
    std::vector<double> pivotRows;  // U(s, ·): its pivot rows, as at their own step
    Pivot pivots[kLevels[0]] = {};
    Range levels[kDepth] = {};  // the blocks that hold the current step
    int top = 0;                // the first step of the top block
};

}  // namespace

Outcome FastDesign::Inverse() {
    order.resize(T);
    return Elimination(kernels, G.get(), ld, T, groups, order.data()).Run();
}

std::vector<Linalg::Complex> FastDesign::Taps() {
    std::vector<Linalg::Complex> out(T);
    // The inverse in row panels, its columns back in their own order: four
    // rows have room for their panel, so this goes row block by row block
    // through a copy of one block.
    const RowPanels panels = RowPanels::Over(Rows());
    {
        std::vector<double> block(panels.stride);
        for (int q = 0; q < groups; ++q) {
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
    fir::Taps(kernels, panels, T, Panels(), b.data(), taps.data(), work.data());
    for (int t = 0; t < T; ++t) {
        const double* e = taps.data() + GroupOffset(t);
        out[t] = Linalg::Complex(e[0], e[kGroup]);
    }
    return out;
}

}  // namespace Morvek::Vantra::Hardware::detail::fir
