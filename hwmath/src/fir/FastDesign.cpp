#include "fir/FastDesign.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace Morvek::Vantra::Hardware::detail::fir {
namespace {

// Steps of the elimination whose updates of the columns outside their own
// block are delayed and applied together; a multiple of the group width.
constexpr int kBlock = 64;

bool Finite(double x) { return x - x == 0.0; }

}  // namespace

FastDesign::FastDesign(const Kernels& kernels, double fs, std::int16_t nTaps, std::int16_t nFreqs,
                       const Linalg::Complex* H, const double* F)
    : k(kernels),
      fs(fs),
      T(nTaps),
      n(nFreqs),
      groups((nTaps + kGroup - 1) / kGroup),
      ld(std::ptrdiff_t{groups} * kGroupDoubles),
      H(H),
      F(F) {}

bool FastDesign::DesignMatrix() {
    A.assign(std::ptrdiff_t{n} * ld, 0.0);
    const std::ptrdiff_t panel = std::ptrdiff_t{n} * kGroupDoubles;
    const int c = (T - 1) / 2;
    const double r = 1.0 / fs;
    bool finite = true;
    for (int p = 0; p < n; ++p) {
        const double w = (r * F[p]) * 6.283185307179586;
        double* row = A.data() + std::ptrdiff_t{p} * kGroupDoubles;
        for (int t = 0; t < T; ++t) {
            const int delay = t - c;
            const double phi = -(static_cast<double>(delay) * w);
            finite = finite && Finite(phi);
            double* e = row + t / kGroup * panel + t % kGroup;
            e[0] = std::cos(phi);
            e[kGroup] = std::sin(phi);
        }
    }
    return finite;
}

void FastDesign::Gram() {
    // Rows beyond T fill the last row panel of the inverse with zeros.
    W.assign(std::ptrdiff_t{groups} * kGroup * ld, 0.0);
    k.gram(A.data(), n, groups, T, W.data(), ld);
    // For a finite A the element below the diagonal is exactly the mirror's
    // (re, 0.0 - im): its terms are the mirror's negated, and 0.0 - keeps an
    // exact zero positive as the sum from +0 does.
    for (int i = 1; i < T; ++i) {
        double* gi = Row(i);
        for (int j = 0; j < i; ++j) {
            const double* m = Row(j) + GroupOffset(i);
            double* e = gi + GroupOffset(j);
            e[0] = m[0];
            e[kGroup] = 0.0 - m[kGroup];
        }
    }
}

// Gauss-Jordan in place, with the inverse X kept in the columns of W that the
// elimination has finished with:
//
//     step s:  [ x x x | w w w ]     column s of W is used up by step s, and
//              [ x x x | w w w ]     the inverse gains exactly one column
//              [ x x x | w w w ]     then (the pivot row's own unit column);
//                 X        W         every other column of X is still zero.
//
// The plain loops also update the columns of W left of s, which nothing reads
// again, and the zero columns of X, which stay zero; leaving both out changes
// no element of the result but the sign of a zero, which cannot reach the
// taps, since every product after this starts its sums from +0.
//
// Steps go in blocks of kBlock. Inside a block each step updates the block's
// own columns at once, as the pivot search and the factors need them; the
// other columns of every row take the block's steps afterwards, each element
// still one step after the other in order. A row's pending steps follow it
// through row swaps, and the pivot row of a step is brought up to date just
// before it is used.
bool FastDesign::Inverse() {
    order.resize(T);
    std::vector<int> origin(T);
    for (int i = 0; i < T; ++i) {
        origin[i] = i;
    }
    const std::ptrdiff_t ldf = std::ptrdiff_t{2} * kBlock;
    const std::ptrdiff_t ldu = std::ptrdiff_t{kBlock} * kGroupDoubles;
    std::vector<double> factors(std::ptrdiff_t{T} * ldf);         // F(r, s) of the block
    std::vector<double> pivotRows(std::ptrdiff_t{groups} * ldu);  // U(s, ·) of the block
    struct Pivot {
        double re, im, s;
    };
    Pivot pivots[kBlock];

    for (int i0 = 0; i0 < T; i0 += kBlock) {
        const int i1 = std::min(i0 + kBlock, T);
        const int g0 = i0 / kGroup;                 // the block's own groups
        const int g1 = (i1 + kGroup - 1) / kGroup;  // are g0 … g1-1
        const int outside[2][2] = {{0, g0}, {g1, groups}};

        for (int s = i0; s < i1; ++s) {
            const int step = s - i0;
            const std::ptrdiff_t col = GroupOffset(s);
            if (s < T - 1) {
                int p = s;
                double best = std::sqrt(Row(s)[col] * Row(s)[col] +
                                        Row(s)[col + kGroup] * Row(s)[col + kGroup]);
                for (int r = s + 1; r < T; ++r) {
                    const double* e = Row(r) + col;
                    const double mag = std::sqrt(e[0] * e[0] + e[kGroup] * e[kGroup]);
                    if (best < mag) {  // false on a tie and on NaN
                        best = mag;
                        p = r;
                    }
                }
                if (p != s) {
                    std::swap_ranges(Row(s), Row(s) + ld, Row(p));
                    std::swap_ranges(factors.data() + s * ldf, factors.data() + (s + 1) * ldf,
                                     factors.data() + p * ldf);
                    std::swap(origin[s], origin[p]);
                }
            }
            order[s] = origin[s];

            // The pivot row as the plain step s sees it: its other columns take
            // the block's earlier steps now, and are kept as U(s, ·).
            double* pivotRow = Row(s);
            for (const auto& range : outside) {
                k.update(pivotRow, ld, 1, range[0], range[1], pivotRows.data(), ldu,
                         factors.data() + s * ldf, ldf, step);
                for (int g = range[0]; g < range[1]; ++g) {
                    std::copy_n(pivotRow + std::ptrdiff_t{g} * kGroupDoubles, kGroupDoubles,
                                pivotRows.data() + g * ldu + std::ptrdiff_t{step} * kGroupDoubles);
                }
            }

            const double cre = pivotRow[col];
            const double cim = pivotRow[col + kGroup];
            const double d = cre * cre + cim * cim;
            const double rs = 1.0 / d;
            if (!(Finite(cre) && Finite(cim) && Finite(rs))) {
                return false;
            }
            pivots[step] = {cre, cim, rs};

            bool finite = true;
            for (int r = 0; r < T; ++r) {
                if (r == s) {
                    continue;
                }
                double* e = Row(r) + col;
                const double fre = (e[0] * cre + e[kGroup] * cim) * rs;
                const double fim = (e[kGroup] * cre - e[0] * cim) * rs;
                finite = finite && Finite(fre) && Finite(fim);
                factors[r * ldf + std::ptrdiff_t{2} * step] = fre;
                factors[r * ldf + std::ptrdiff_t{2} * step + 1] = fim;
                // Column s now belongs to X, whose column of the pivot row's
                // origin is still the unit column there.
                e[0] = 0.0;
                e[kGroup] = 0.0;
            }
            if (!finite) {
                return false;
            }
            pivotRow[col] = 1.0;
            pivotRow[col + kGroup] = 0.0;

            // The block's own columns: every row but the pivot row takes step s.
            const double* f = factors.data() + std::ptrdiff_t{2} * step;
            k.update(W.data(), ld, s, g0, g1, pivotRow, kGroupDoubles, f, ldf, 1);
            k.update(Row(s + 1), ld, T - s - 1, g0, g1, pivotRow, kGroupDoubles, f + (s + 1) * ldf,
                     ldf, 1);
            k.divide(pivotRow, g0, g1, cre, cim, rs);
        }

        // The other columns: rows outside the block take all its steps; each
        // row of the block is divided by its pivot and then takes the later steps.
        const int steps = i1 - i0;
        for (const auto& range : outside) {
            k.update(W.data(), ld, i0, range[0], range[1], pivotRows.data(), ldu, factors.data(),
                     ldf, steps);
            k.update(Row(i1), ld, T - i1, range[0], range[1], pivotRows.data(), ldu,
                     factors.data() + i1 * ldf, ldf, steps);
        }
        for (int s = i0; s < i1; ++s) {
            const int step = s - i0;
            for (const auto& range : outside) {
                k.divide(Row(s), range[0], range[1], pivots[step].re, pivots[step].im,
                         pivots[step].s);
                k.update(Row(s), ld, 1, range[0], range[1],
                         pivotRows.data() + std::ptrdiff_t{step + 1} * kGroupDoubles, ldu,
                         factors.data() + s * ldf + std::ptrdiff_t{2} * (step + 1), ldf,
                         steps - step - 1);
            }
        }
    }
    return true;
}

std::vector<Linalg::Complex> FastDesign::Taps() {
    std::vector<Linalg::Complex> out(T);
    if (n == 0) {
        return out;  // every tap is a sum over no points
    }
    // The inverse in row panels, its columns back in their own order: four
    // rows take exactly the room of their panel, so this goes row block by
    // row block through a copy of one block.
    const std::ptrdiff_t panelStride = 4 * ld;
    {
        std::vector<double> block(panelStride);
        for (int q = 0; q < groups; ++q) {
            double* panel = W.data() + q * panelStride;
            std::copy_n(panel, 4 * ld, block.data());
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
    std::vector<double> work(TapsWork(T));
    k.taps(W.data(), panelStride, T, groups, A.data(), n, b.data(), taps.data(), work.data());
    for (int t = 0; t < T; ++t) {
        const double* e = taps.data() + GroupOffset(t);
        out[t] = Linalg::Complex(e[0], e[kGroup]);
    }
    return out;
}

}  // namespace Morvek::Vantra::Hardware::detail::fir
