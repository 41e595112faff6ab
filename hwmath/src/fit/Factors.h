#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "Condition.h"
#include "HugePages.h"
#include "KernelSet.h"
#include "Vectors.h"

// The factorisations of the orthogonal roads: Householder QR, with column
// pivoting where the rank is to be revealed, and one-sided Jacobi.
namespace Morvek::Vantra::Hardware::detail::fit {

using Linalg::Complex;

inline constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Householder QR of a stored matrix, column by column. Each reflector is
// I − s·v·v^H with v's first element kept apart and the rest below the
// diagonal; the diagonal and above hold R. The columns are stored in groups
// of kGroupColumns, each group row by row (KernelSet.h). Without vector
// kernels the factor is the plain one, each reflector over the whole
// matrix in turn. Each pass over a column, a batch of groups, or a row of R
// checks `stop`.
class Householder {
public:
    Householder(std::size_t rows, std::size_t cols, const Stop& stop = {},
                const Kernels* kernels = nullptr)
        : m(rows),
          n(cols),
          a(Zeros<Matrix>(rows * Groups(cols) * kGroupColumns + kAlignment - 1, stop)),
          start(Start(a)),
          head(cols),
          scale(cols),
          stop(stop),
          kernels(kernels) {}

    Complex& At(std::size_t i, std::size_t j) { return a[Offset(i, j)]; }
    const Complex& At(std::size_t i, std::size_t j) const { return a[Offset(i, j)]; }

    std::size_t Reflectors() const { return m < n ? m : n; }
    std::size_t Rows() const { return m; }
    const Kernels* VectorKernels() const { return kernels; }

    // The bytes a factor of rows × cols holds while it factors: its matrix,
    // and with vector kernels a panel of reflectors.
    static std::uint64_t WorkingBytes(std::size_t rows, std::size_t cols) {
        const std::uint64_t panel = cols < kBlock ? cols : kBlock;
        return (std::uint64_t{Groups(cols)} * kGroupColumns + panel) * rows * sizeof(Complex) +
               Matrix::allocator_type::kPage;
    }
    const Stop& Stopper() const { return stop; }

    // With kernels, blocked by reflectors: a panel of kBlock columns is
    // factored, then each batch of later groups takes that panel's
    // reflectors in turn while it stays in cache. Every column meets the same
    // reflectors in the same order as one reflector at a time over the whole
    // matrix would give it, so the bits are the same; the matrix is swept
    // once per panel instead of once per reflector.
    void Factor() { Factor(0, Reflectors()); }

    // Reflectors `from` … `to` − 1 only, each over every column after it, as
    // Factor() makes them.
    void Factor(std::size_t from, std::size_t to) {
        Factor(from, to, [](std::size_t, std::size_t) {});
    }

    // The same, calling done(l0, l1) as soon as columns l0 … l1 − 1 after
    // `to` hold their final values, each of them once: with kernels a batch
    // at a time, while it is still in cache.
    template <class Done>
    void Factor(std::size_t from, std::size_t to, Done done) {
        if (kernels == nullptr) {
            for (std::size_t j = from; j < to; ++j) {
                stop.Check();
                ReflectColumn(j, n);
            }
            done(to, n);
            return;
        }
        // The panel's reflectors side by side, each a column of its own, so
        // that a sweep reads only its own.
        Vector panel(m * (to - from < kBlock ? to - from : kBlock));
        for (std::size_t j0 = from; j0 < to; j0 += kBlock) {
            const std::size_t j1 = j0 + kBlock < to ? j0 + kBlock : to;
            for (std::size_t j = j0; j < j1; ++j) {
                stop.Check();
                ReflectColumn(j, j1);
                for (std::size_t i = j + 1; i < m; ++i) {
                    panel[(j - j0) * m + i] = At(i, j);
                }
            }
            if (j1 == to) {
                ReflectColumns(j0, j1, j1, n, panel.data(), done);
            } else {
                ReflectColumns(j0, j1, j1, n, panel.data());
            }
        }
    }

    // Householder QR with column pivoting: at each step the remaining column
    // of the largest norm (the first of them) comes first, its original index
    // kept in `order`. The norms are downdated as LAPACK's zlaqp2 does, and
    // summed again where the downdating has cancelled. Stops once every
    // remaining column is at most `negligible` times the first pivot's norm,
    // and returns how many reflectors it made.
    std::size_t FactorPivoted(std::vector<std::size_t>& order, double negligible,
                              std::size_t limit = std::numeric_limits<std::size_t>::max()) {
        order.resize(n);
        std::vector<double> norms(n);
        std::vector<double> originals(n);
        for (std::size_t l = 0; l < n; ++l) {
            order[l] = l;
            norms[l] = ColumnNorm(l, 0);
            originals[l] = norms[l];
        }
        const double tolerance = std::sqrt(kEpsilon);
        double first = 0.0;
        const std::size_t reflectors = Reflectors() < limit ? Reflectors() : limit;
        for (std::size_t j = 0; j < reflectors; ++j) {
            stop.Check();
            std::size_t pivot = j;
            for (std::size_t l = j + 1; l < n; ++l) {
                pivot = norms[l] > norms[pivot] ? l : pivot;
            }
            if (j == 0) {
                first = norms[pivot];
            }
            if (!(norms[pivot] > negligible * first)) {
                return j;
            }
            if (pivot != j) {
                SwapColumns(j, pivot);
                std::swap(order[j], order[pivot]);
                std::swap(norms[j], norms[pivot]);
                std::swap(originals[j], originals[pivot]);
            }
            ReflectColumn(j, n);
            for (std::size_t l = j + 1; l < n; ++l) {
                if (!(norms[l] > 0.0)) {
                    continue;
                }
                const double ratio = Magnitude(At(j, l)) / norms[l];
                double shrink = 1.0 - ratio * ratio;
                shrink = shrink > 0.0 ? shrink : 0.0;
                const double relative = norms[l] / originals[l];
                if (shrink * relative * relative <= tolerance) {
                    norms[l] = ColumnNorm(l, j + 1);
                    originals[l] = norms[l];
                } else {
                    norms[l] *= std::sqrt(shrink);
                }
            }
        }
        return reflectors;
    }

    // Exchanges columns a and b, before either is reflected.
    void SwapColumns(std::size_t a, std::size_t b) {
        for (std::size_t i = 0; i < m; ++i) {
            const Complex t = At(i, a);
            At(i, a) = At(i, b);
            At(i, b) = t;
        }
    }

    // ‖column l‖ over its rows from `top` on.
    double ColumnNorm(std::size_t l, std::size_t top) const {
        double sum = 0.0;
        for (std::size_t i = top; i < m; ++i) {
            sum += At(i, l).SquaredMagnitude();
        }
        return std::sqrt(sum);
    }

    // z = Q^H·z for a column of m elements. With kernels each reflector's
    // update of a row is followed at once by the next reflector's term of
    // that row, in one pass rather than two: the same operations in the
    // same order as one reflector after another.
    void ApplyAdjoint(Vector& z) const {
        if (kernels == nullptr) {
            for (std::size_t j = 0; j < Reflectors(); ++j) {
                stop.Check();
                Reflect(j, [&](std::size_t i) -> Complex& { return z[i]; });
            }
            return;
        }
        const auto made = [&](std::size_t j) {
            while (j < Reflectors() && scale[j] == 0.0) {
                ++j;
            }
            return j;
        };
        std::size_t j = made(0);
        if (j == Reflectors()) {
            return;
        }
        Complex s = head[j].Conjugate() * z[j];
        for (std::size_t i = j + 1; i < m; ++i) {
            s += At(i, j).Conjugate() * z[i];
        }
        while (j < Reflectors()) {
            stop.Check();
            const Complex f = Scaled(s, scale[j]);
            z[j] -= f * head[j];
            const std::size_t k = made(j + 1);
            if (k == Reflectors()) {
                for (std::size_t i = j + 1; i < m; ++i) {
                    z[i] -= f * At(i, j);
                }
                return;
            }
            for (std::size_t i = j + 1; i <= k; ++i) {
                z[i] -= f * At(i, j);
            }
            s = head[k].Conjugate() * z[k];
            for (std::size_t i = k + 1; i < m; ++i) {
                z[i] -= f * At(i, j);
                s += At(i, k).Conjugate() * z[i];
            }
            j = k;
        }
    }

    // z = Q·z for a column of m elements.
    void Apply(Vector& z) const {
        for (std::size_t j = Reflectors(); j-- > 0;) {
            stop.Check();
            Reflect(j, [&](std::size_t i) -> Complex& { return z[i]; });
        }
    }

    // x solving R·x = z for the leading n elements of z (m ≥ n).
    Vector SolveUpper(const Vector& z) const {
        Vector x(n);
        for (std::size_t i = n; i-- > 0;) {
            stop.Check();
            Complex sum = z[i];
            for (std::size_t j = i + 1; j < n; ++j) {
                sum -= At(i, j) * x[j];
            }
            x[i] = sum / At(i, i);
        }
        return x;
    }

    // y solving R^H·y = z for the leading Reflectors() rows of R.
    Vector SolveLowerAdjoint(const Vector& z) const {
        const std::size_t k = Reflectors();
        Vector y(k);
        for (std::size_t i = 0; i < k; ++i) {
            stop.Check();
            Complex sum = z[i];
            for (std::size_t j = 0; j < i; ++j) {
                sum -= At(j, i).Conjugate() * y[j];
            }
            y[i] = sum / At(i, i).Conjugate();
        }
        return y;
    }

    // R·v for a square R (m ≥ n).
    Vector MultiplyUpper(const Vector& v) const {
        Vector y(n);
        for (std::size_t i = 0; i < n; ++i) {
            stop.Check();
            Complex sum;
            for (std::size_t j = i; j < n; ++j) {
                sum += At(i, j) * v[j];
            }
            y[i] = sum;
        }
        return y;
    }

    // R^H·v for a square R (m ≥ n).
    Vector MultiplyUpperAdjoint(const Vector& v) const {
        Vector y(n);
        for (std::size_t i = 0; i < n; ++i) {
            stop.Check();
            Complex sum;
            for (std::size_t j = 0; j <= i; ++j) {
                sum += At(j, i).Conjugate() * v[j];
            }
            y[i] = sum;
        }
        return y;
    }

    // The estimated cond₂ of the square R (m ≥ n).
    double Condition() const {
        return fit::Condition(
            n, [&](const Vector& v) { return MultiplyUpperAdjoint(MultiplyUpper(v)); },
            [&](const Vector& v) { return SolveUpper(SolveLowerAdjoint(v)); });
    }

private:
    // Makes reflector j from column j and applies it to the columns after it
    // up to `end`.
    void ReflectColumn(std::size_t j, std::size_t end) {
        double squares = 0.0;
        for (std::size_t i = j; i < m; ++i) {
            squares += At(i, j).SquaredMagnitude();
        }
        const double norm = std::sqrt(squares);
        if (!(norm > 0.0)) {
            return;  // nothing to reflect; scale stays 0
        }
        const Complex x0 = At(j, j);
        const double size = std::sqrt(x0.SquaredMagnitude());
        const Complex phase = size > 0.0 ? Scaled(x0, 1.0 / size) : Complex(1.0, 0.0);
        const Complex alpha = Scaled(phase, -norm);
        head[j] = x0 - alpha;
        const double headSquare = head[j].SquaredMagnitude();
        // The tail's square sum is summed again rather than derived from
        // `squares`, so that no cancellation enters the scale.
        double tail = 0.0;
        for (std::size_t i = j + 1; i < m; ++i) {
            tail += At(i, j).SquaredMagnitude();
        }
        const double reflectorScale = 2.0 / (headSquare + tail);
        if (std::isinf(reflectorScale)) {
            // A column of rounding noise whose squares vanish: left as it
            // is, which R's triangle reads as zeros below the diagonal.
            return;
        }
        scale[j] = reflectorScale;
        ReflectColumns(j, j + 1, j + 1, end);
        At(j, j) = alpha;
    }

    // Reflectors j0 … j1 − 1 in turn on each column from `from` to `end`:
    // whole groups through the kernel, a batch at a time, the rest one by one.
    // The reflectors' vectors are read from `panel`, m apart, where given.
    // done(l0, l1) follows each batch and each single column.
    void ReflectColumns(std::size_t j0, std::size_t j1, std::size_t from, std::size_t end,
                        const Complex* panel = nullptr) {
        ReflectColumns(j0, j1, from, end, panel, [](std::size_t, std::size_t) {});
    }
    template <class Done>
    void ReflectColumns(std::size_t j0, std::size_t j1, std::size_t from, std::size_t end,
                        const Complex* panel, Done done) {
        std::size_t l = from;
        if (kernels != nullptr) {
            for (; l < end && l % kGroupColumns != 0; ++l) {
                ReflectEach(j0, j1, l);
                done(l, l + 1);
            }
            std::array<const Complex*, kBlock> v{};
            for (std::size_t j = j0; j < j1; ++j) {
                v[j - j0] = panel != nullptr ? panel + (j - j0) * m : &At(0, j);
            }
            const std::size_t step = panel != nullptr ? 1 : kGroupColumns;
            const auto batch = static_cast<std::size_t>(kernels->groups);
            while (l + kGroupColumns <= end) {
                stop.Check();
                const std::size_t whole = (end - l) / kGroupColumns;
                const std::size_t groups = whole < batch ? whole : batch;
                kernels->reflect(&At(0, l), m * kGroupColumns, static_cast<int>(groups), v.data(),
                                 step, &head[j0], &scale[j0], j0, j1, m);
                done(l, l + groups * kGroupColumns);
                l += groups * kGroupColumns;
            }
        }
        // A reflector over the many columns of a wide factor is a long
        // pass, so each column checks.
        for (; l < end; ++l) {
            stop.Check();
            ReflectEach(j0, j1, l);
            done(l, l + 1);
        }
    }
    void ReflectEach(std::size_t j0, std::size_t j1, std::size_t l) {
        for (std::size_t j = j0; j < j1; ++j) {
            Reflect(j, [&](std::size_t i) -> Complex& { return At(i, l); });
        }
    }

    static std::size_t Groups(std::size_t cols) {
        return (cols + kGroupColumns - 1) / kGroupColumns;
    }
    std::size_t Offset(std::size_t i, std::size_t j) const {
        return start + (j / kGroupColumns * m + i) * kGroupColumns + j % kGroupColumns;
    }

    // Rows of groups start on cache lines, so that no vector of a row spans
    // two: the first element on a 64-byte boundary.
    static constexpr std::size_t kAlignment = 64 / sizeof(Complex);
    static std::size_t Start(const Matrix& v) {
        const auto address = reinterpret_cast<std::uintptr_t>(v.data());
        return (kAlignment - address / sizeof(Complex) % kAlignment) % kAlignment;
    }

    // Reflectors a panel of the blocked factor holds, packed side by side
    // while they run down each batch of later groups.
    static constexpr std::size_t kBlock = 16;

    // Applies reflector j to the column whose element i `element` gives.
    template <class Element>
    void Reflect(std::size_t j, Element element) const {
        if (scale[j] == 0.0) {
            return;
        }
        Complex s = head[j].Conjugate() * element(j);
        for (std::size_t i = j + 1; i < m; ++i) {
            s += At(i, j).Conjugate() * element(i);
        }
        const Complex f = Scaled(s, scale[j]);
        element(j) -= f * head[j];
        for (std::size_t i = j + 1; i < m; ++i) {
            element(i) -= f * At(i, j);
        }
    }

    std::size_t m;
    std::size_t n;
    Matrix a;
    std::size_t start;
    Vector head;
    std::vector<double> scale;
    Stop stop;
    const Kernels* kernels;
};

// One-sided Jacobi (Hestenes): X·V with V unitary, rotated pair by pair until
// X's columns are orthogonal to working precision, checking `stop` before
// each pair's rotation, which on tall columns is itself a long pass. Then
// X's column j is σ_j·u_j and V's column j is v_j, with X₀ = Σ σ_j·u_j·v_j^H.
// With vector kernels a pair's sums take their lanes, with the same bits.
class Jacobi {
public:
    Jacobi(std::size_t rows, std::size_t cols, const Stop& stop = {},
           const Kernels* kernels = nullptr)
        : m(rows), n(cols), x(rows * cols), v(cols * cols), stop(stop), kernels(kernels) {
        for (std::size_t j = 0; j < n; ++j) {
            v[j * n + j] = Complex(1.0, 0.0);
        }
    }

    Complex& X(std::size_t i, std::size_t j) { return x[j * m + i]; }
    const Complex& X(std::size_t i, std::size_t j) const { return x[j * m + i]; }
    const Complex& V(std::size_t i, std::size_t j) const { return v[j * n + i]; }

    // The bytes a Jacobi of rows × cols holds: X and V, and a byte a pair
    // while it orthogonalises.
    static std::uint64_t Bytes(std::size_t rows, std::size_t cols) {
        return ((std::uint64_t{rows} + cols) * sizeof(Complex) + 1) * cols +
               2 * Matrix::allocator_type::kPage;
    }

    // A pair found orthogonal is passed over until one of its columns is
    // rotated: its sums, and so the decision, would be the same again. The
    // late sweeps, which rotate few pairs, then cost only those pairs.
    void Orthogonalise() {
        std::vector<std::uint8_t> settled(n * n);
        for (int sweep = 0; sweep < kSweeps; ++sweep) {
            bool rotated = false;
            for (std::size_t j = 0; j + 1 < n; ++j) {
                for (std::size_t k = j + 1; k < n; ++k) {
                    stop.Check();
                    if (settled[j * n + k] != 0) {
                        continue;
                    }
                    if (!Rotate(j, k)) {
                        settled[j * n + k] = 1;
                        continue;
                    }
                    rotated = true;
                    for (std::size_t l = 0; l < n; ++l) {
                        settled[(l < j ? l * n + j : j * n + l)] = 0;
                        settled[(l < k ? l * n + k : k * n + l)] = 0;
                    }
                }
            }
            if (!rotated) {
                break;
            }
        }
    }

    double ColumnNorm(std::size_t j) const {
        double sum = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            sum += X(i, j).SquaredMagnitude();
        }
        return std::sqrt(sum);
    }

private:
    // Far more than the few sweeps a triangular factor needs; only a matrix
    // with NaN or rounding that never settles reaches it.
    static constexpr int kSweeps = 40;

    // Rotates columns j and k (and V's) so that they are orthogonal: with
    // g = x_j^H·x_k = |g|·e, the real rotation of x_j and x_k·conj(e).
    bool Rotate(std::size_t j, std::size_t k) {
        double a = 0.0;
        double b = 0.0;
        Complex g;
        if (kernels != nullptr) {
            double sums[4];
            kernels->pairSums(x.data() + j * m, x.data() + k * m, m, sums);
            a = sums[0];
            b = sums[1];
            g = Complex(sums[2], sums[3]);
        } else {
            for (std::size_t i = 0; i < m; ++i) {
                a += X(i, j).SquaredMagnitude();
                b += X(i, k).SquaredMagnitude();
                g += X(i, j).ConjugateTimes(X(i, k));
            }
        }
        const double size = Magnitude(g);
        if (!(size > kEpsilon * std::sqrt(a) * std::sqrt(b))) {
            return false;
        }
        const double zeta = (b - a) / (2.0 * size);
        const double root =
            std::fabs(zeta) > 1e150 ? std::fabs(zeta) : std::sqrt(1.0 + zeta * zeta);
        const double t = (zeta < 0.0 ? -1.0 : 1.0) / (std::fabs(zeta) + root);
        const double c = 1.0 / std::sqrt(1.0 + t * t);
        const double s = c * t;
        if (!(t != 0.0)) {
            return false;  // columns too unequal for a rotation to matter
        }
        // Divided, not scaled by 1/size, which overflows for a subnormal size.
        const Complex e(g.Real() / size, -g.Imag() / size);
        RotatePair(x.data() + j * m, x.data() + k * m, m, c, s, e);
        RotatePair(v.data() + j * n, v.data() + k * n, n, c, s, e);
        return true;
    }

    static void RotatePair(Complex* p, Complex* q, std::size_t length, double c, double s,
                           const Complex& e) {
        for (std::size_t i = 0; i < length; ++i) {
            const Complex pj = p[i];
            const Complex qk = q[i] * e;
            p[i] = Scaled(pj, c) - Scaled(qk, s);
            q[i] = Scaled(pj, s) + Scaled(qk, c);
        }
    }

    std::size_t m;
    std::size_t n;
    Matrix x;
    Matrix v;
    Stop stop;
    const Kernels* kernels;
};

}  // namespace Morvek::Vantra::Hardware::detail::fit
