#include "Orthogonal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include "CompleteOrthogonal.h"
#include "Condition.h"
#include "Factors.h"
#include "common/MemoryLimit.h"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

using Linalg::Complex;

// The singular values of an orthogonalised Jacobi, the largest and how many
// exceed rcond times it: numpy.linalg.lstsq's rule, rcond = ε·max(m, n) for
// the m × n matrix it would be given.
struct Spectrum {
    std::vector<double> sigma;
    double largest = 0.0;
    double smallest = kInfinity;
    double threshold = 0.0;
};

Spectrum SpectrumOf(const Jacobi& jacobi, std::size_t columns, std::size_t lstsqSize) {
    Spectrum s;
    s.sigma.resize(columns);
    for (std::size_t j = 0; j < columns; ++j) {
        s.sigma[j] = jacobi.ColumnNorm(j);
        s.largest = s.sigma[j] > s.largest ? s.sigma[j] : s.largest;
        s.smallest = s.sigma[j] < s.smallest ? s.sigma[j] : s.smallest;
    }
    s.threshold = kEpsilon * static_cast<double>(lstsqSize) * s.largest;
    return s;
}

bool IsFinite(const Complex& z) { return std::isfinite(z.Real()) && std::isfinite(z.Imag()); }

double SquareRootOfWeight(const Points& points, std::size_t p) {
    return points.W == nullptr ? 1.0 : std::sqrt(points.W[p]);
}

// The angle step of point p in the stored matrix, from F folded into
// [−fs/2, fs/2] as every pass folds it: a point and its aliases F ± k·fs are
// the same point, and their rows are then alike, not told apart by the
// rounding of angles k·nTaps·2π larger, which the rank-revealing road would
// fit with huge taps.
double FoldedStep(const Points& points, std::size_t p) {
    return FoldedAngleStep(points.fs, points.F[p]);
}

// Element (p, t) of the stored design matrix.
Complex Design(const Points& points, std::size_t p, std::size_t t) {
    const int c = CentreTap(points.nTaps);
    return UnitValue(FoldedStep(points, p), static_cast<int>(t) - c, BlockLength(points.nTaps));
}

// Householder QR keeps the misfit of rows whose weights span many orders of
// magnitude only with the heaviest rows first (row sorting). Below this span
// of the positive weights the rows keep the points' order, and their bits.
constexpr double kSortedWeightSpan = 0x1p64;

// The row of each point with the rows in descending order of weight, equal
// weights in the points' order; empty where the weights span less than
// kSortedWeightSpan.
std::vector<std::size_t> HeaviestFirst(const Points& points) {
    if (points.W == nullptr) {
        return {};
    }
    double largest = 0.0;
    double smallest = kInfinity;
    for (std::size_t p = 0; p < points.n; ++p) {
        const double w = points.W[p];
        largest = w > largest ? w : largest;
        smallest = w > 0.0 && w < smallest ? w : smallest;
    }
    if (!(largest > smallest * kSortedWeightSpan)) {
        return {};
    }
    std::vector<std::size_t> byWeight(points.n);
    std::iota(byWeight.begin(), byWeight.end(), std::size_t{0});
    std::stable_sort(byWeight.begin(), byWeight.end(),
                     [&](std::size_t a, std::size_t b) { return points.W[a] > points.W[b]; });
    std::vector<std::size_t> order(points.n);
    for (std::size_t i = 0; i < points.n; ++i) {
        order[byWeight[i]] = i;
    }
    return order;
}

// Where the rows of the scaled problem lie. Complex taps: row p is point p,
// then √lambda·I. Real taps: the real parts of the points' rows, then their
// imaginary parts, then √lambda·I, each a complex value of imaginary part 0,
// and zero rows up to nTaps so that the factor is square. Where the weights
// span more than kSortedWeightSpan, the rows are sorted instead: the points'
// in the order of HeaviestFirst, a real point's two parts side by side, and
// √lambda·I after the points of weight lambda and more.
struct Layout {
    Layout(const Points& points, double lambda, bool realTaps)
        : n(points.n),
          T(static_cast<std::size_t>(points.nTaps)),
          lambda(lambda),
          real(realTaps),
          order(HeaviestFirst(points)),
          heavier(n) {
        const std::size_t own = (real ? 2 * n : n) + (lambda > 0.0 ? T : 0);
        rows = real && own < T ? T : own;
        if (!order.empty() && lambda > 0.0) {
            heavier = 0;
            for (std::size_t p = 0; p < n; ++p) {
                heavier += points.W[p] >= lambda ? 1 : 0;
            }
        }
    }

    // Stores the scaled value v of point p in column j of `column`.
    template <class Column>
    void Put(Column column, std::size_t p, const Complex& v) const {
        if (!order.empty()) {
            const std::size_t i = order[p];
            const std::size_t row = (real ? 2 * i : i) + (lambda > 0.0 && i >= heavier ? T : 0);
            if (real) {
                column(row) = Complex(v.Real(), 0.0);
                column(row + 1) = Complex(v.Imag(), 0.0);
            } else {
                column(row) = v;
            }
        } else if (real) {
            column(p) = Complex(v.Real(), 0.0);
            column(n + p) = Complex(v.Imag(), 0.0);
        } else {
            column(p) = v;
        }
    }

    std::size_t Regularisation() const { return real ? 2 * heavier : heavier; }

    std::size_t n;
    std::size_t T;
    double lambda;
    bool real;
    // The place of each point among the sorted rows (empty: point p in row p).
    std::vector<std::size_t> order;
    // The points whose rows come before √lambda·I.
    std::size_t heavier;
    std::size_t rows = 0;
};

// [√W·(H − A·x); −√lambda·x] in the layout, the residual of the scaled
// problem, from the taps' true response R rather than from the factors.
Vector ScaledResidual(FitPasses passes, const Points& points, const Layout& layout, const Vector& x,
                      Vector& R) {
    R = Response(passes, points, x.data());
    Vector r(layout.rows);
    for (std::size_t p = 0; p < points.n; ++p) {
        layout.Put([&](std::size_t i) -> Complex& { return r[i]; }, p,
                   Scaled(points.H[p] - R[p], SquareRootOfWeight(points, p)));
    }
    if (layout.lambda > 0.0) {
        const double s = -std::sqrt(layout.lambda);
        for (std::size_t t = 0; t < layout.T; ++t) {
            r[layout.Regularisation() + t] = Scaled(x[t], s);
        }
    }
    return r;
}

// The truncated solution, refined against the true residual while that
// shrinks: the factors' rounding, magnified by the small singular values
// kept, would otherwise cost the misfit digits.
struct Refined {
    Vector taps;
    double misfit;
    Vector response;  // of the taps
};

// `qr`, where given, takes z and the residuals to the space that `inverse`
// solves in; without it `inverse` solves in the stored matrix's own.
Refined SolveRefined(FitPasses passes, const Points& points, const Layout& layout,
                     const Householder* qr, const CompleteOrthogonal& inverse, const Vector& z) {
    Refined refined{inverse.Solve(z), 0.0, {}};
    Vector r = ScaledResidual(passes, points, layout, refined.taps, refined.response);
    refined.misfit = Norm(r);
    for (int i = 0; i < 4; ++i) {
        if (qr != nullptr) {
            qr->ApplyAdjoint(r);
        }
        const Vector d = inverse.Solve(r);
        Vector y = refined.taps;
        for (std::size_t t = 0; t < layout.T; ++t) {
            y[t] += d[t];
        }
        Vector response;
        Vector next = ScaledResidual(passes, points, layout, y, response);
        const double nextMisfit = Norm(next);
        if (!(nextMisfit < refined.misfit)) {
            break;
        }
        refined.taps = std::move(y);
        refined.response = std::move(response);
        r = std::move(next);
        refined.misfit = nextMisfit;
    }
    return refined;
}

// Singular values just above the threshold are kept or dropped by their
// rounding, in lstsq as here. Where dropping them costs at most 1e-7 of the
// misfit and half the 1e-9·‖z‖ that the fit allows itself beyond lstsq's,
// they are dropped, which keeps the taps' norm from growing by up to
// 1/(ε·size) for next to nothing.
constexpr double kNearThresholdMisfit = 1e-7;
constexpr double kNearThresholdShare = 5e-10;

Solution SolveBySingularValues(FitPasses passes, const Points& points, const Layout& layout,
                               const Householder* qr, CompleteOrthogonal& inverse, const Vector& z,
                               double estimate) {
    Refined refined = SolveRefined(passes, points, layout, qr, inverse, z);
    Solution solution;
    solution.rank = inverse.Rank();
    if (inverse.DropNearThreshold()) {
        Refined fewer = SolveRefined(passes, points, layout, qr, inverse, z);
        if (fewer.misfit <=
                refined.misfit * (1.0 + kNearThresholdMisfit) + kNearThresholdShare * Norm(z) &&
            Norm(fewer.taps) < Norm(refined.taps)) {
            refined = std::move(fewer);
            solution.rank = inverse.Rank();
        }
    }
    solution.taps = std::move(refined.taps);
    solution.response = std::move(refined.response);
    // Where the pivoted QR stopped early, the power iteration's estimate on
    // R, which reaches the smallest singular value that it left out, unless
    // it is below the decomposition's bound or NaN (an exactly singular R,
    // or none made).
    const double bound = inverse.Condition();
    solution.condition = inverse.Complete() || !(estimate > bound) ? bound : estimate;
    solution.solver = Solver::SVD;
    return solution;
}

// Row p of the adjoint B = (√W·A)^H of the points of positive weight, in
// `column`: from the unit values of `row` on the fast road, which are
// UnitValue's bits, else from their definition. False where an element is
// not finite.
template <class Column>
bool PutAdjointRow(const Points& points, std::size_t p, UnitRow* row, Column column) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    const int c = CentreTap(points.nTaps);
    const double s = SquareRootOfWeight(points, p);
    if (row != nullptr) {
        row->Fill(FoldedStep(points, p));
    }
    bool finite = true;
    for (std::size_t t = 0; t < T; ++t) {
        const Complex d = row != nullptr ? row->At(static_cast<int>(t) - c) : Design(points, p, t);
        Complex& b = column(t);
        b = Scaled(d.Conjugate(), s);
        finite = finite && IsFinite(b);
    }
    return finite;
}

// The stored matrix and z in the layout; false where a value is not finite.
bool FillStored(FitPasses passes, const Points& points, const Layout& layout, Householder& qr,
                Vector& z) {
    bool finite = true;
    const int c = CentreTap(points.nTaps);
    UnitRow row(LongestDelay(points.nTaps), BlockLength(points.nTaps), qr.VectorKernels());
    for (std::size_t p = 0; p < points.n; ++p) {
        points.stop.Check();
        const double s = SquareRootOfWeight(points, p);
        const bool tabled = points.units != nullptr;
        if (passes == FitPasses::Fast && !tabled) {
            row.Fill(FoldedStep(points, p));
        }
        for (std::size_t t = 0; t < layout.T; ++t) {
            const int k = static_cast<int>(t) - c;
            const Complex d = passes == FitPasses::Plain ? Design(points, p, t)
                              : tabled                   ? points.units->At(p, k)
                                                         : row.At(k);
            const Complex a = Scaled(d, s);
            layout.Put([&](std::size_t i) -> Complex& { return qr.At(i, t); }, p, a);
            finite = finite && IsFinite(a);
        }
        const Complex h = Scaled(points.H[p], s);
        layout.Put([&](std::size_t i) -> Complex& { return z[i]; }, p, h);
        finite = finite && IsFinite(h);
    }
    if (layout.lambda > 0.0) {
        const double s = std::sqrt(layout.lambda);
        for (std::size_t t = 0; t < layout.T; ++t) {
            qr.At(layout.Regularisation() + t, t) = Complex(s, 0.0);
        }
    }
    return finite;
}

// Up to this size a table of the unit values costs less than the sines and
// cosines of the passes that it saves; above it, the factorisation dominates.
// The table is at most the stored matrix's size; the Toeplitz road, which
// holds no such matrix, makes none.
constexpr std::uint64_t kUnitTableBytes = std::uint64_t{1} << 20;

// Below this many taps the whole QR costs little more than finding that
// the rank is low.
constexpr std::size_t kRankRevealingTaps = 32;

// Whether the rank is far below the taps: the weighted normal matrix
// A^H·W·A, Hermitian Toeplitz, has a pivoted Cholesky factor that ends, at
// the rounding of its entries, within a quarter of the taps (an eighth above
// 256). Its singular values are those of A squared, so that A's beyond about
// √(ε·T) of the largest are then left: far more than the QR road ever
// substitutes over. It costs T·j² for j columns, none of the points.
bool RankFarBelowTaps(FitPasses passes, const Points& points) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    const std::size_t budget = T <= 256 ? T / 4 : T / 8;
    const Vector g = NormalEquations(passes, points).first;
    const double g0 = g[0].Real();
    if (!(g0 > 0.0) || !std::isfinite(g0)) {
        return false;
    }
    const double tolerance = kEpsilon * static_cast<double>(T) * g0;
    std::vector<double> d(T, g0);
    std::vector<Vector> columns;
    for (std::size_t j = 0;; ++j) {
        points.stop.Check();
        std::size_t p = 0;
        for (std::size_t t = 1; t < T; ++t) {
            p = d[t] > d[p] ? t : p;
        }
        if (!std::isfinite(d[p])) {
            return false;
        }
        if (!(d[p] > tolerance)) {
            return true;
        }
        if (j == budget) {
            return false;
        }
        Vector column(T);
        const double r = 1.0 / std::sqrt(d[p]);
        for (std::size_t t = 0; t < T; ++t) {
            Complex sum = p >= t ? g[p - t] : g[t - p].Conjugate();
            for (const Vector& l : columns) {
                sum -= l[t] * l[p].Conjugate();
            }
            column[t] = Scaled(sum, r);
            d[t] -= column[t].SquaredMagnitude();
        }
        d[p] = 0.0;
        columns.push_back(std::move(column));
    }
}

}  // namespace

Solution SolveByQR(FitPasses passes, const Points& given, double lambda, bool realTaps) {
    const Layout layout(given, lambda, realTaps);
    const std::size_t T = layout.T;
    const std::size_t rows = layout.rows;
    // Refused before it is allocated when the system could not give it.
    fir::RequireMemory(Householder::WorkingBytes(rows, T));
    const Kernels* kernels = passes == FitPasses::Fast ? WidestKernels() : nullptr;
    // Every pass below reads the points' unit values from one table, where
    // it is small (or the caller's): the stored matrix, the rank test and
    // each refinement.
    std::optional<UnitTable> table;
    Points points = given;
    const int last = given.nTaps - 1;
    const bool givenTable = given.units != nullptr && given.units->Last() >= last;
    if (passes == FitPasses::Fast && !givenTable &&
        UnitTable::Bytes(given.n, last) <= kUnitTableBytes) {
        fir::RequireMemory(UnitTable::Bytes(given.n, last));
        table.emplace(given, last, kernels);
        points.units = &*table;
    }
    const std::size_t lstsqSize = rows > T ? rows : T;
    if (!realTaps && lambda == 0.0 && T >= kRankRevealingTaps && RankFarBelowTaps(passes, points)) {
        // The column-pivoted QR of the stored matrix itself, only as far as
        // its rank; where it finds none below T after all, the stored matrix
        // again for the roads below.
        Householder stored(rows, T, points.stop, kernels);
        Vector z(rows);
        if (FillStored(passes, points, layout, stored, z)) {
            CompleteOrthogonal inverse(std::move(stored), T, lstsqSize);
            if (!inverse.Complete()) {
                return SolveBySingularValues(passes, points, layout, nullptr, inverse, z,
                                             std::numeric_limits<double>::quiet_NaN());
            }
        }
    }
    Householder qr(rows, T, points.stop, kernels);
    Vector z(rows);
    const bool finite = FillStored(passes, points, layout, qr, z);
    qr.Factor();
    qr.ApplyAdjoint(z);
    // Here rows ≥ T: at least T points of positive weight, lambda > 0, or
    // the real layout's zero rows.
    Solution solution;
    solution.condition = qr.Condition();
    // Non-finite inputs substitute, so that their NaN reaches the taps.
    if (!finite || solution.condition <= kSubstitutionConditionLimit) {
        solution.taps = qr.SolveUpper(z);
        solution.rank = points.nTaps;
        solution.solver = Solver::QR;
        return solution;
    }
    CompleteOrthogonal inverse(qr, T, lstsqSize);
    return SolveBySingularValues(passes, points, layout, &qr, inverse, z, solution.condition);
}

Solution SolveLeastNorm(FitPasses passes, const Points& points) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    std::vector<std::size_t> used;
    for (std::size_t p = 0; p < points.n; ++p) {
        if (points.W == nullptr || points.W[p] > 0.0) {
            used.push_back(p);
        }
    }
    const std::size_t q = used.size();
    const Kernels* kernels = passes == FitPasses::Fast ? WidestKernels() : nullptr;
    std::optional<UnitRow> fastRow;
    if (passes == FitPasses::Fast) {
        fastRow.emplace(LongestDelay(points.nTaps), BlockLength(points.nTaps), kernels);
    }
    UnitRow* row = fastRow ? &*fastRow : nullptr;
    Vector h(q);
    bool finite = true;
    {
        // The factor alone: the singular values' copy of B is made only where
        // they are needed, after the factor is gone.
        fir::RequireMemory(Householder::WorkingBytes(T, q));
        // With B = Q·R, the taps are Q·[R^-H·√W·H; 0].
        Householder qr(T, q, points.stop, kernels);
        for (std::size_t k = 0; k < q; ++k) {
            points.stop.Check();
            const std::size_t p = used[k];
            finite = PutAdjointRow(points, p, row,
                                   [&](std::size_t t) -> Complex& { return qr.At(t, k); }) &&
                     finite;
            h[k] = Scaled(points.H[p], SquareRootOfWeight(points, p));
            finite = finite && IsFinite(h[k]);
        }
        qr.Factor();
        if (q == 0 || !finite || qr.Condition() <= kSubstitutionConditionLimit) {
            Solution solution;
            solution.condition = kInfinity;
            solution.taps = qr.SolveLowerAdjoint(h);
            solution.taps.resize(T);
            qr.Apply(solution.taps);
            solution.rank = static_cast<int>(q);
            solution.solver = Solver::LeastNorm;
            return solution;
        }
    }
    fir::RequireMemory(Jacobi::Bytes(T, q));
    Jacobi jacobi(T, q, points.stop);
    for (std::size_t k = 0; k < q; ++k) {
        points.stop.Check();
        PutAdjointRow(points, used[k], row,
                      [&](std::size_t t) -> Complex& { return jacobi.X(t, k); });
    }
    Solution solution;
    solution.condition = kInfinity;
    // B·V = U·Σ: the taps are Σ u_j·(v_j^H·h)/σ_j over the σ_j kept.
    jacobi.Orthogonalise();
    const Spectrum s = SpectrumOf(jacobi, q, points.n > T ? points.n : T);
    solution.taps.assign(T, Complex());
    for (std::size_t j = 0; j < q; ++j) {
        if (!(s.sigma[j] > s.threshold)) {
            continue;
        }
        Complex projection;
        for (std::size_t k = 0; k < q; ++k) {
            projection += jacobi.V(k, j).ConjugateTimes(h[k]);
        }
        const Complex coefficient = Scaled(Scaled(projection, 1.0 / s.sigma[j]), 1.0 / s.sigma[j]);
        for (std::size_t t = 0; t < T; ++t) {
            solution.taps[t] += jacobi.X(t, j) * coefficient;
        }
        ++solution.rank;
    }
    solution.solver = Solver::SVD;
    return solution;
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
