#include "CompleteOrthogonal.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/MemoryLimit.h"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

// The pivoted QR stops where every remaining column is this far below the
// rank's threshold: the singular values they hold are then among those
// dropped, and leaving them out moves the kept ones by about that fraction
// of the threshold, near the rounding of R itself (ε·√rows·‖R‖). Stopping
// there rather than at the rounding spares the core its noise, on which
// Jacobi settles slowly.
constexpr double kNegligible = 1e-2;

// Columns a block of the stored matrix's pivoted QR takes: those of one
// panel of the blocked factor.
constexpr std::size_t kPivotBlock = 16;

// A fixed mixing of a row's index (splitmix64's finaliser), which spreads
// the rows over the sketch's rows and signs alike on every run.
std::uint64_t Mixed(std::uint64_t i) {
    std::uint64_t z = i + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

// What one pass over the rows k … m − 1 of columns k … T − 1 of `a`, still
// to be factored, gives: each column's norm there, and a count sketch of
// those rows (each added, with a sign, into one of `rows` rows), which keeps
// their columns' geometry closely enough to choose pivots among them. Each
// column's sums take its rows in order, whichever columns come first.
class Trailing {
public:
    Trailing(const Householder& a, std::size_t k, std::size_t T, std::size_t rows)
        : norms(T - k),
          sketch(rows, T - k, a.Stopper()),
          a(a),
          k(k),
          bucket(a.Rows()),
          sign(a.Rows()) {
        for (std::size_t i = k; i < a.Rows(); ++i) {
            const std::uint64_t h = Mixed(i);
            bucket[i] = static_cast<std::size_t>(h % rows);
            sign[i] = ((h >> 32U) & 1U) != 0 ? -1.0 : 1.0;
        }
    }

    // Adds columns l0 … l1 − 1, a group's columns at a time, row by row, as
    // they are stored: each column's squares in a sum of its own, and each
    // row, its sign applied exactly, into its bucket of the sketch.
    void Add(std::size_t l0, std::size_t l1) {
        for (std::size_t g = l0 - l0 % kGroupColumns; g < l1; g += kGroupColumns) {
            a.Stopper().Check();
            const std::size_t from = g > l0 ? g : l0;
            const std::size_t to = g + kGroupColumns < l1 ? g + kGroupColumns : l1;
            if (to - from == kGroupColumns) {
                AddGroup<kGroupColumns>(from);
            } else {
                for (std::size_t l = from; l < to; ++l) {
                    AddGroup<1>(l);
                }
            }
        }
    }

    // The norms, once every column is added.
    double Largest() {
        double largest = 0.0;
        for (double& norm : norms) {
            norm = std::sqrt(norm);
            largest = norm > largest ? norm : largest;
        }
        return largest;
    }

    std::vector<double> norms;  // of columns k … T − 1
    Householder sketch;

private:
    // Columns l … l + width − 1 of one group. A column's rows, and the
    // sketch's, lie kGroupColumns values apart.
    template <std::size_t width>
    void AddGroup(std::size_t l) {
        const Complex* column[width];
        Complex* target[width];
        double sums[width];
        for (std::size_t c = 0; c < width; ++c) {
            column[c] = &a.At(0, l + c);
            target[c] = &sketch.At(0, l + c - k);
            sums[c] = norms[l + c - k];
        }
        for (std::size_t i = k; i < a.Rows(); ++i) {
            const std::size_t row = bucket[i] * kGroupColumns;
            for (std::size_t c = 0; c < width; ++c) {
                const Complex& v = column[c][i * kGroupColumns];
                sums[c] += v.SquaredMagnitude();
                // y − v is y + (−v), and −v is v·(−1), exactly.
                Complex& y = target[c][row];
                y = y + Scaled(v, sign[i]);
            }
        }
        for (std::size_t c = 0; c < width; ++c) {
            norms[l + c - k] = sums[c];
        }
    }

    const Householder& a;
    std::size_t k;
    std::vector<std::size_t> bucket;
    std::vector<double> sign;  // ±1
};

// The sketch's rows for the block of columns from k on.
std::size_t SketchRows(const Householder& a, std::size_t k, std::size_t T) {
    const std::size_t count = T - k < kPivotBlock ? T - k : kPivotBlock;
    return a.Rows() - k < 4 * count ? a.Rows() - k : 4 * count;
}

}  // namespace

CompleteOrthogonal::Pivoted CompleteOrthogonal::PivotStored(Householder&& stored, std::size_t T,
                                                            std::size_t lstsqSize) {
    // The second QR and the core, each at most T × T, beside the stored
    // matrix.
    fir::RequireMemory(Householder::WorkingBytes(T, T) + Jacobi::Bytes(T, T));
    Pivoted p{std::move(stored), {}, 0};
    Householder& a = p.qr;
    p.order.resize(T);
    for (std::size_t l = 0; l < T; ++l) {
        p.order[l] = l;
    }
    // The first sketch's norms are the columns' own: the largest is the
    // first pivot's.
    std::unique_ptr<Trailing> trailing;
    double first = 0.0;
    if (T > 0) {
        trailing = std::make_unique<Trailing>(a, 0, T, SketchRows(a, 0, T));
        trailing->Add(0, T);
        first = trailing->Largest();
    }
    const double negligible = kNegligible * kEpsilon * static_cast<double>(lstsqSize) * first;
    std::size_t k = 0;
    double largest = first;
    while (k < T) {
        const std::size_t count = T - k < kPivotBlock ? T - k : kPivotBlock;
        if (!(largest > negligible)) {
            break;
        }
        // The greedy pivoted QR of the sketch chooses the block's columns.
        std::vector<std::size_t> chosen;
        chosen.resize(trailing->sketch.FactorPivoted(chosen, 0.0, count));
        if (chosen.empty()) {
            break;
        }
        for (std::size_t& l : chosen) {
            l += k;
        }
        // Into place one after another, each from where the swaps before
        // it have left it.
        std::vector<std::size_t> at(T);
        for (std::size_t l = 0; l < T; ++l) {
            at[l] = l;
        }
        std::vector<std::size_t> holds = at;  // the column now at each place
        for (std::size_t c = 0; c < chosen.size(); ++c) {
            const std::size_t from = at[chosen[c]];
            const std::size_t to = k + c;
            if (from != to) {
                a.SwapColumns(from, to);
                std::swap(p.order[from], p.order[to]);
                const std::size_t displaced = holds[to];
                holds[from] = displaced;
                at[displaced] = from;
                holds[to] = chosen[c];
                at[chosen[c]] = to;
            }
        }
        // The next block's sketch takes each batch of the remaining columns
        // as the block's reflectors leave it.
        const std::size_t next = k + chosen.size();
        trailing.reset();
        if (next < T) {
            trailing = std::make_unique<Trailing>(a, next, T, SketchRows(a, next, T));
            a.Factor(k, next, [&](std::size_t l0, std::size_t l1) { trailing->Add(l0, l1); });
            largest = trailing->Largest();
        } else {
            a.Factor(k, next);
        }
        k = next;
    }
    p.kept = k;
    return p;
}

CompleteOrthogonal::Pivoted CompleteOrthogonal::Pivot(const Householder& qr, std::size_t T,
                                                      std::size_t lstsqSize) {
    // The copy of R, the second QR and the core, each at most T × T.
    fir::RequireMemory(2 * Householder::WorkingBytes(T, T) + Jacobi::Bytes(T, T));
    Pivoted p{Householder(T, T, qr.Stopper(), qr.VectorKernels()), {}, 0};
    for (std::size_t j = 0; j < T; ++j) {
        for (std::size_t i = 0; i <= j; ++i) {
            p.qr.At(i, j) = qr.At(i, j);
        }
    }
    // The first pivot's norm is at most the largest singular value, so the
    // threshold taken from it is at most lstsq's.
    const double negligible = kNegligible * kEpsilon * static_cast<double>(lstsqSize);
    p.kept = p.qr.FactorPivoted(p.order, negligible);
    return p;
}

Householder CompleteOrthogonal::Adjoint(const Pivoted& pivoted, std::size_t T) {
    // The leading rows of the pivoted factor, upper trapezoidal: below their
    // diagonal the storage holds the reflectors, which count as zeros.
    const std::size_t k = pivoted.kept;
    Householder adjoint(T, k, pivoted.qr.Stopper(), pivoted.qr.VectorKernels());
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t t = i; t < T; ++t) {
            adjoint.At(t, i) = pivoted.qr.At(i, t).Conjugate();
        }
    }
    adjoint.Factor();
    return adjoint;
}

Jacobi CompleteOrthogonal::Core(const Householder& adjoint, std::size_t k) {
    // Lᴴ, lower triangular, from the second QR's triangle L.
    Jacobi jacobi(k, k, adjoint.Stopper(), adjoint.VectorKernels());
    for (std::size_t j = 0; j < k; ++j) {
        for (std::size_t i = j; i < k; ++i) {
            jacobi.X(i, j) = adjoint.At(j, i).Conjugate();
        }
    }
    jacobi.Orthogonalise();
    return jacobi;
}

CompleteOrthogonal::CompleteOrthogonal(const Householder& qr, std::size_t T, std::size_t lstsqSize)
    : T(T),
      pivoted(Pivot(qr, T, lstsqSize)),
      adjoint(Adjoint(pivoted, T)),
      jacobi(Core(adjoint, pivoted.kept)),
      lstsqSize(lstsqSize) {
    Reveal();
}

CompleteOrthogonal::CompleteOrthogonal(Householder&& stored, std::size_t T, std::size_t lstsqSize)
    : T(T),
      pivoted(PivotStored(std::move(stored), T, lstsqSize)),
      adjoint(Adjoint(pivoted, T)),
      jacobi(Core(adjoint, pivoted.kept)),
      lstsqSize(lstsqSize) {
    Reveal();
}

void CompleteOrthogonal::Reveal() {
    const std::size_t k = pivoted.kept;
    sigma.resize(k);
    for (std::size_t j = 0; j < k; ++j) {
        sigma[j] = jacobi.ColumnNorm(j);
        largest = sigma[j] > largest ? sigma[j] : largest;
        smallest = sigma[j] < smallest ? sigma[j] : smallest;
    }
    if (k < T) {
        double squares = 0.0;
        for (std::size_t j = k; j < T; ++j) {
            for (std::size_t i = k; i < pivoted.qr.Rows(); ++i) {
                squares += pivoted.qr.At(i, j).SquaredMagnitude();
            }
        }
        smallest = std::sqrt(squares);
    }
    threshold = kEpsilon * static_cast<double>(lstsqSize) * largest;
    for (std::size_t j = 0; j < k; ++j) {
        rank += sigma[j] > threshold ? 1 : 0;
    }
}

bool CompleteOrthogonal::DropNearThreshold() {
    const double raised = 2.0 * threshold;
    int kept = 0;
    for (const double s : sigma) {
        kept += s > raised ? 1 : 0;
    }
    if (kept == rank) {
        return false;
    }
    threshold = raised;
    rank = kept;
    return true;
}

Vector CompleteOrthogonal::Solve(const Vector& z) const {
    // With R·P ≈ Q₂·[R₁; 0], R₁ᴴ = Q₃·[L; 0] and Lᴴ·V = U·Σ (Jacobi's X = U·Σ):
    // R₁ = U·Σ·(Q₃·[V; 0])ᴴ, so x = P·Q₃·[V·Σ⁻¹·Uᴴ·c; 0] with c = (Q₂ᴴ·z)₁.
    const std::size_t k = pivoted.kept;
    Vector c(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(pivoted.qr.Rows()));
    pivoted.qr.ApplyAdjoint(c);
    Vector w(T);
    for (std::size_t j = 0; j < k; ++j) {
        if (!(sigma[j] > threshold)) {
            continue;
        }
        Complex projection;
        for (std::size_t i = 0; i < k; ++i) {
            projection += jacobi.X(i, j).ConjugateTimes(c[i]);
        }
        // (u_j^H·c)/σ_j with u_j = X_j/σ_j, in two scalings so that no
        // square of σ_j enters.
        const double r = 1.0 / sigma[j];
        const Complex coefficient = Scaled(Scaled(projection, r), r);
        for (std::size_t i = 0; i < k; ++i) {
            w[i] += jacobi.V(i, j) * coefficient;
        }
    }
    adjoint.Apply(w);
    Vector x(T);
    for (std::size_t i = 0; i < T; ++i) {
        x[pivoted.order[i]] = w[i];
    }
    return x;
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
