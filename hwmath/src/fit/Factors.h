#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "Condition.h"
#include "Vectors.h"

// The factorisations of the orthogonal roads: Householder QR, with column
// pivoting where the rank is to be revealed, and one-sided Jacobi.
namespace Morvek::Vantra::Hardware::detail::fit {

using Linalg::Complex;

inline constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Householder QR of a stored matrix, column by column. Each reflector is
// I − s·v·v^H with v's first element kept apart and the rest below the
// diagonal; the diagonal and above hold R. Each pass over a column, or over a
// row of R, checks `stop`.
class Householder {
public:
    Householder(std::size_t rows, std::size_t cols, const Stop& stop = {})
        : m(rows), n(cols), a(Zeros(rows * cols, stop)), head(cols), scale(cols), stop(stop) {}

    Complex& At(std::size_t i, std::size_t j) { return a[j * m + i]; }
    const Complex& At(std::size_t i, std::size_t j) const { return a[j * m + i]; }

    std::size_t Reflectors() const { return m < n ? m : n; }

    // Blocked by reflectors: a panel of kBlock columns is factored, then each
    // later column (kGroup at a time) takes that panel's reflectors in turn
    // while it stays in cache. Every column meets the same reflectors in the
    // same order as one reflector at a time over the whole matrix would give
    // it, so the bits are the same; the matrix is swept once per panel
    // instead of once per reflector.
    void Factor() {
        const std::size_t k = Reflectors();
        for (std::size_t j0 = 0; j0 < k; j0 += kBlock) {
            const std::size_t j1 = j0 + kBlock < k ? j0 + kBlock : k;
            for (std::size_t j = j0; j < j1; ++j) {
                stop.Check();
                ReflectColumn(j, j1);
            }
            std::size_t l = j1;
            for (; l + kGroup <= n; l += kGroup) {
                stop.Check();
                for (std::size_t j = j0; j < j1; ++j) {
                    ReflectGroup(j, l);
                }
            }
            for (; l < n; ++l) {
                for (std::size_t j = j0; j < j1; ++j) {
                    Reflect(j, [&](std::size_t i) -> Complex& { return At(i, l); });
                }
            }
        }
    }

    // Householder QR with column pivoting: at each step the remaining column
    // of the largest norm (the first of them) comes first, its original index
    // kept in `order`. The norms are downdated as LAPACK's zlaqp2 does, and
    // summed again where the downdating has cancelled. Stops once every
    // remaining column is at most `negligible` times the first pivot's norm,
    // and returns how many reflectors it made.
    std::size_t FactorPivoted(std::vector<std::size_t>& order, double negligible) {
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
        for (std::size_t j = 0; j < Reflectors(); ++j) {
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
                for (std::size_t i = 0; i < m; ++i) {
                    const Complex t = At(i, j);
                    At(i, j) = At(i, pivot);
                    At(i, pivot) = t;
                }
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
        return Reflectors();
    }

    // z = Q^H·z for a column of m elements.
    void ApplyAdjoint(Vector& z) const {
        for (std::size_t j = 0; j < Reflectors(); ++j) {
            stop.Check();
            Reflect(j, [&](std::size_t i) -> Complex& { return z[i]; });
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
        std::size_t l = j + 1;
        for (; l + kGroup <= end; l += kGroup) {
            ReflectGroup(j, l);
        }
        for (; l < end; ++l) {
            Reflect(j, [&](std::size_t i) -> Complex& { return At(i, l); });
        }
        At(j, j) = alpha;
    }

    // ‖column l‖ over its rows from `top` on.
    double ColumnNorm(std::size_t l, std::size_t top) const {
        double sum = 0.0;
        for (std::size_t i = top; i < m; ++i) {
            sum += At(i, l).SquaredMagnitude();
        }
        return std::sqrt(sum);
    }

    static constexpr std::size_t kGroup = 4;
    static constexpr std::size_t kBlock = 16;

    // Reflect on the kGroup columns from l on at once: each column's sums in
    // Reflect's order, so the same bits, but with kGroup independent chains
    // of additions in flight instead of one.
    void ReflectGroup(std::size_t j, std::size_t l) {
        if (scale[j] == 0.0) {
            return;
        }
        static_assert(kGroup == 4);
        // Named, not an array, so that the sums stay in registers.
        Complex* const c0 = &At(0, l);
        Complex* const c1 = &At(0, l + 1);
        Complex* const c2 = &At(0, l + 2);
        Complex* const c3 = &At(0, l + 3);
        const Complex* const v = &At(0, j);
        const Complex h = head[j];
        Complex s0 = h.Conjugate() * c0[j];
        Complex s1 = h.Conjugate() * c1[j];
        Complex s2 = h.Conjugate() * c2[j];
        Complex s3 = h.Conjugate() * c3[j];
        for (std::size_t i = j + 1; i < m; ++i) {
            const Complex w = v[i].Conjugate();
            s0 += w * c0[i];
            s1 += w * c1[i];
            s2 += w * c2[i];
            s3 += w * c3[i];
        }
        const Complex f0 = Scaled(s0, scale[j]);
        const Complex f1 = Scaled(s1, scale[j]);
        const Complex f2 = Scaled(s2, scale[j]);
        const Complex f3 = Scaled(s3, scale[j]);
        c0[j] -= f0 * h;
        c1[j] -= f1 * h;
        c2[j] -= f2 * h;
        c3[j] -= f3 * h;
        for (std::size_t i = j + 1; i < m; ++i) {
            const Complex w = v[i];
            c0[i] -= f0 * w;
            c1[i] -= f1 * w;
            c2[i] -= f2 * w;
            c3[i] -= f3 * w;
        }
    }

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
    Vector a;
    Vector head;
    std::vector<double> scale;
    Stop stop;
};

// One-sided Jacobi (Hestenes): X·V with V unitary, rotated pair by pair until
// X's columns are orthogonal to working precision. Then X's column j is
// σ_j·u_j and V's column j is v_j, with X₀ = Σ σ_j·u_j·v_j^H.
class Jacobi {
public:
    Jacobi(std::size_t rows, std::size_t cols) : m(rows), n(cols), x(rows * cols), v(cols * cols) {
        for (std::size_t j = 0; j < n; ++j) {
            v[j * n + j] = Complex(1.0, 0.0);
        }
    }

    Complex& X(std::size_t i, std::size_t j) { return x[j * m + i]; }
    const Complex& X(std::size_t i, std::size_t j) const { return x[j * m + i]; }
    const Complex& V(std::size_t i, std::size_t j) const { return v[j * n + i]; }

    void Orthogonalise() {
        for (int sweep = 0; sweep < kSweeps; ++sweep) {
            bool rotated = false;
            for (std::size_t j = 0; j + 1 < n; ++j) {
                for (std::size_t k = j + 1; k < n; ++k) {
                    rotated = Rotate(j, k) || rotated;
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
        for (std::size_t i = 0; i < m; ++i) {
            a += X(i, j).SquaredMagnitude();
            b += X(i, k).SquaredMagnitude();
            g += X(i, j).ConjugateTimes(X(i, k));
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
    Vector x;
    Vector v;
};

}  // namespace Morvek::Vantra::Hardware::detail::fit
