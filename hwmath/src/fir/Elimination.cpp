#include "fir/Elimination.h"

#include <linalg/Complex.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Morvek::Vantra::Hardware::detail::fir {

Elimination::Elimination(const Kernels& kernels, double* G, std::ptrdiff_t ld, int T, int groups,
                         int* order, const Stop& stop)
    : kernels(kernels),
      G(G),
      ld(ld),
      T(T),
      groups(groups),
      order(order),
      stop(stop),
      origin(T),
      factors(std::ptrdiff_t{T} * ldm),
      pivotRows(std::ptrdiff_t{groups} * ldu) {
    for (int i = 0; i < T; ++i) {
        origin[i] = i;
    }
}

int Elimination::Blocks::FirstUntaken(int g, int s) const {
    int first = level[0].a;
    for (int depth = 0; depth < kDepth; ++depth) {
        const Range held = Groups(level[depth]);
        if (g < held.a || g >= held.b) {
            break;
        }
        first = depth + 1 < kDepth ? level[depth + 1].a : s;
    }
    return first;
}

Elimination::Range Elimination::Blocks::RunOf(int g, int groups) const {
    Range run{0, groups};
    for (const Range& steps : level) {
        const Range held = Groups(steps);
        if (g < held.a) {
            run.b = std::min(run.b, held.a);
            break;
        }
        if (g >= held.b) {
            run.a = std::max(run.a, held.b);
            break;
        }
        run = held;
    }
    return run;
}

Outcome Elimination::Run() { return Eliminate({0, T}, 0); }

Outcome Elimination::Eliminate(Range steps, int depth) {
    for (int c = steps.a; c < steps.b; c += kLevels[depth]) {
        const int d = std::min(c + kLevels[depth], steps.b);
        blocks.level[depth] = {c, d};
        if (depth == 0) {
            top = c;
        }
        if (depth + 1 < kDepth) {
            if (const Outcome o = Eliminate({c, d}, depth + 1); o != Outcome::Go) {
                return o;
            }
        } else {
            for (int s = c; s < d; ++s) {
                stop.Check();
                if (const Outcome o = Step(s); o != Outcome::Go) {
                    return o;
                }
            }
        }
        Close(depth);
    }
    return Outcome::Go;
}

void Elimination::Close(int depth) {
    const int d = blocks.level[depth].b;
    Blocks closed = blocks;
    closed.level[depth] = {d, d};
    // Closing a block only joins runs: the closed blocks give one value
    // across each run of the open ones.
    blocks.ForEachRun(groups, [&](Range run) {
        Advance(run, blocks.FirstUntaken(run.a, d), closed.FirstUntaken(run.a, d));
    });
    blocks = closed;
}

// Groups g take the steps from … to-1. Their pivot rows go first, in order:
// pivot row r takes the steps below r, is kept as U(r) and divided by its
// pivot; then every other row takes all the steps, and each pivot row those
// after its own. Two pivot rows at a time: both take the same earlier steps,
// as one chain of two rows, and the same later ones once the first has taken
// the second's step.
void Elimination::Advance(Range g, int from, int to) {
    if (from >= to) {
        return;
    }
    int s = from;
    for (; s + 2 <= to; s += 2) {
        Chain(s, 2, g, from, s);
        KeepAndDivide(s, g);
        Chain(s + 1, 1, g, s, s + 1);
        KeepAndDivide(s + 1, g);
    }
    if (s < to) {
        Chain(s, 1, g, from, s);
        KeepAndDivide(s, g);
    }
    Chain(0, from, g, from, to);
    Chain(to, T - to, g, from, to);
    for (s = from; s + 2 <= to; s += 2) {
        Chain(s, 1, g, s + 1, s + 2);
        Chain(s, 2, g, s + 2, to);
    }
}

// Pivot row s, up to its own step on groups g, kept for the chains and
// divided by its pivot: its step s.
void Elimination::KeepAndDivide(int s, Range g) {
    const double* row = Row(s);
    for (int q = g.a; q < g.b; ++q) {
        std::copy_n(row + std::ptrdiff_t{q} * kGroupDoubles, kGroupDoubles,
                    pivotRows.data() + q * ldu + std::ptrdiff_t{s - top} * kGroupDoubles);
    }
    const Pivot& p = pivots[s - top];
    Divide(kernels, Row(s), g.a, g.b, p.re, p.im, p.s);
}

Outcome Elimination::Step(int s) {
    if (const int p = PivotRow(s); p != s) {
        Swap(s, p);
    }
    order[s] = origin[s];
    if (const Outcome o = CheckPivot(s); o != Outcome::Go) {
        return o;
    }
    if (const Outcome o = ComputeFactors(s); o != Outcome::Go) {
        return o;
    }
    UpdateOwnGroup(s);
    return Outcome::Go;
}

// The plain search's row: the first of the largest magnitudes
// sqrt(re² + im²) at or below s. A square root is monotonic, so a sum of
// squares no larger than the best one's cannot give a larger magnitude: the
// root is taken only where the sum grows, and compared there as the plain
// search compares it (a tie keeps the upper row). A NaN sum fails both
// comparisons, as its root does.
int Elimination::PivotRow(int s) const {
    const std::ptrdiff_t col = GroupOffset(s);
    const double* e = Row(s) + col;
    double bestSum = Linalg::Complex(e[0], e[kGroup]).SquaredMagnitude();
    double best = std::sqrt(bestSum);
    int p = s;
    for (int r = s + 1; r < T; ++r) {
        e = Row(r) + col;
        const double sum = Linalg::Complex(e[0], e[kGroup]).SquaredMagnitude();
        if (bestSum < sum) {
            bestSum = sum;
            if (const double mag = std::sqrt(sum); best < mag) {
                best = mag;
                p = r;
            }
        }
    }
    return p;
}

void Elimination::Swap(int s, int p) {
    std::swap_ranges(Row(s), Row(s) + ld, Row(p));
    std::swap_ranges(Factors(s), Factors(s + 1), Factors(p));
    std::swap(origin[s], origin[p]);
}

Outcome Elimination::CheckPivot(int s) {
    const double* e = Row(s) + GroupOffset(s);
    const double cre = e[0];
    const double cim = e[kGroup];
    const double rs = 1.0 / Linalg::Complex(cre, cim).SquaredMagnitude();
    if (!(std::isfinite(cre) && std::isfinite(cim)) || (cre == 0.0 && cim == 0.0)) {
        return Outcome::NaNTaps;
    }
    if (!std::isfinite(rs)) {
        return Outcome::HandOver;
    }
    pivots[s - top] = {cre, cim, rs};
    return Outcome::Go;
}

Outcome Elimination::ComputeFactors(int s) {
    const Pivot& p = pivots[s - top];
    const Linalg::Complex pivot(p.re, p.im);
    const std::ptrdiff_t col = GroupOffset(s);
    const std::ptrdiff_t step = 2 * std::ptrdiff_t{s - top};
    bool finite = true;
    for (const Range rows : {Range{0, s}, Range{s + 1, T}}) {
        if (rows.a == rows.b) {
            continue;  // no row past the last one to point at
        }
        double* e = Row(rows.a) + col;
        double* f = Factors(rows.a) + step;
        for (int r = rows.a; r < rows.b; ++r, e += ld, f += ldm) {
            const Linalg::Complex m = Linalg::Complex(e[0], e[kGroup]).DividedBy(pivot, p.s);
            finite &= std::isfinite(m.Real()) && std::isfinite(m.Imag());
            f[0] = m.Real();
            f[1] = m.Imag();
            // Column s now belongs to X, whose column of the pivot row's
            // origin is still the unit column there.
            e[0] = 0.0;
            e[kGroup] = 0.0;
        }
    }
    if (!finite) {
        return Outcome::HandOver;
    }
    double* pivotRow = Row(s);
    pivotRow[col] = 1.0;
    pivotRow[col + kGroup] = 0.0;
    return Outcome::Go;
}

// Every row but the pivot row takes step s now on its group, and the pivot
// row is divided there.
void Elimination::UpdateOwnGroup(int s) {
    const int g = s / kGroup;
    const double* pivotRow = Row(s);
    const double* f = factors.data() + 2 * std::ptrdiff_t{s - top};
    Update(kernels, G, ld, s, g, g + 1, pivotRow, kGroupDoubles, f, ldm, 1, stop);
    if (s + 1 < T) {  // no row past the last one to point at
        Update(kernels, Row(s + 1), ld, T - s - 1, g, g + 1, pivotRow, kGroupDoubles,
               f + (s + 1) * ldm, ldm, 1, stop);
    }
    const Pivot& p = pivots[s - top];
    Divide(kernels, Row(s), g, g + 1, p.re, p.im, p.s);
}

// Rows r0 … r0+rows-1 take steps from … to-1 on groups g.a … g.b-1.
void Elimination::Chain(int r0, int rows, Range g, int from, int to) const {
    Update(kernels, Row(r0), ld, rows, g.a, g.b,
           pivotRows.data() + std::ptrdiff_t{from - top} * kGroupDoubles, ldu,
           factors.data() + r0 * ldm + std::ptrdiff_t{2} * (from - top), ldm, to - from, stop);
}

}  // namespace Morvek::Vantra::Hardware::detail::fir
