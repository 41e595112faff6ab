#include "Orthogonal.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "Condition.h"
#include "common/MemoryLimit.h"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

using Linalg::Complex;

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Householder QR of a stored matrix, column by column. Each reflector is
// I − s·v·v^H with v's first element kept apart and the rest below the
// diagonal; the diagonal and above hold R. Each pass over a column, or over a
// row of R, checks `stop`.
class Householder {
public:
    Householder(std::size_t rows, std::size_t cols, const Stop& stop)
        : m(rows), n(cols), a(Zeros(rows * cols, stop)), head(cols), scale(cols), stop(stop) {}

    Complex& At(std::size_t i, std::size_t j) { return a[j * m + i]; }
    const Complex& At(std::size_t i, std::size_t j) const { return a[j * m + i]; }

    std::size_t Reflectors() const { return m < n ? m : n; }

    void Factor() {
        for (std::size_t j = 0; j < Reflectors(); ++j) {
            stop.Check();
            double squares = 0.0;
            for (std::size_t i = j; i < m; ++i) {
                squares += At(i, j).SquaredMagnitude();
            }
            const double norm = std::sqrt(squares);
            if (!(norm > 0.0)) {
                continue;  // nothing to reflect; scale stays 0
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
                // A column of rounding noise whose squares vanish: left as
                // it is, which R's triangle reads as zeros below the diagonal.
                continue;
            }
            scale[j] = reflectorScale;
            for (std::size_t l = j + 1; l < n; ++l) {
                stop.Check();
                Reflect(j, [&](std::size_t i) -> Complex& { return At(i, l); });
            }
            At(j, j) = alpha;
        }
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

// Element (p, t) of the design matrix.
Complex Design(const Points& points, std::size_t p, std::size_t t) {
    const int c = CentreTap(points.nTaps);
    return UnitValue(AngleStep(points.fs, points.F[p]), static_cast<int>(t) - c,
                     BlockLength(points.nTaps));
}

// The pseudo-inverse of the square R from its singular values, truncated:
// R⁺·z = Σ v_j·(u_j^H·z)/σ_j over the σ_j above the threshold.
class TruncatedInverse {
public:
    TruncatedInverse(const Householder& qr, std::size_t T, std::size_t lstsqSize)
        : T(T), jacobi(T, T) {
        for (std::size_t j = 0; j < T; ++j) {
            for (std::size_t i = 0; i <= j; ++i) {
                jacobi.X(i, j) = qr.At(i, j);
            }
        }
        jacobi.Orthogonalise();
        spectrum = SpectrumOf(jacobi, T, lstsqSize > T ? lstsqSize : T);
    }

    Vector Solve(const Vector& z) const {
        Vector x(T);
        for (std::size_t j = 0; j < T; ++j) {
            if (!Kept(j)) {
                continue;
            }
            Complex projection;
            for (std::size_t i = 0; i < T; ++i) {
                projection += jacobi.X(i, j).ConjugateTimes(z[i]);
            }
            // (u_j^H·z)/σ_j with u_j = X_j/σ_j, in two scalings so that no
            // square of σ_j enters.
            const double r = 1.0 / spectrum.sigma[j];
            const Complex coefficient = Scaled(Scaled(projection, r), r);
            for (std::size_t t = 0; t < T; ++t) {
                x[t] += jacobi.V(t, j) * coefficient;
            }
        }
        return x;
    }

    int Rank() const {
        int rank = 0;
        for (std::size_t j = 0; j < T; ++j) {
            rank += Kept(j) ? 1 : 0;
        }
        return rank;
    }

    double Condition() const { return spectrum.largest / spectrum.smallest; }

private:
    bool Kept(std::size_t j) const { return spectrum.sigma[j] > spectrum.threshold; }

    std::size_t T;
    Jacobi jacobi;
    Spectrum spectrum;
};

// Where the rows of the scaled problem lie. Complex taps: row p is point p,
// then √lambda·I. Real taps: the real parts of the points' rows, then their
// imaginary parts, then √lambda·I, each a complex value of imaginary part 0,
// and zero rows up to nTaps so that the factor is square.
struct Layout {
    Layout(const Points& points, double lambda, bool realTaps)
        : n(points.n), T(static_cast<std::size_t>(points.nTaps)), lambda(lambda), real(realTaps) {
        const std::size_t own = (real ? 2 * n : n) + (lambda > 0.0 ? T : 0);
        rows = real && own < T ? T : own;
    }

    // Stores the scaled value v of point p in column j of `column`.
    template <class Column>
    void Put(Column column, std::size_t p, const Complex& v) const {
        if (real) {
            column(p) = Complex(v.Real(), 0.0);
            column(n + p) = Complex(v.Imag(), 0.0);
        } else {
            column(p) = v;
        }
    }

    std::size_t Regularisation() const { return real ? 2 * n : n; }

    std::size_t n;
    std::size_t T;
    double lambda;
    bool real;
    std::size_t rows = 0;
};

// [√W·(H − A·x); −√lambda·x] in the layout, the residual of the scaled
// problem, from the taps' true response rather than from the factors.
Vector ScaledResidual(FitRoad road, const Points& points, const Layout& layout, const Vector& x) {
    const Vector R = Response(road, points, x.data());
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
Solution SolveBySingularValues(FitRoad road, const Points& points, const Layout& layout,
                               const Householder& qr, const Vector& z) {
    const std::size_t T = layout.T;
    const TruncatedInverse inverse(qr, T, z.size());
    Solution solution;
    solution.taps = inverse.Solve(z);
    Vector r = ScaledResidual(road, points, layout, solution.taps);
    double misfit = Norm(r);
    for (int i = 0; i < 4; ++i) {
        qr.ApplyAdjoint(r);
        const Vector d = inverse.Solve(r);
        Vector y = solution.taps;
        for (std::size_t t = 0; t < T; ++t) {
            y[t] += d[t];
        }
        Vector next = ScaledResidual(road, points, layout, y);
        const double nextMisfit = Norm(next);
        if (!(nextMisfit < misfit)) {
            break;
        }
        solution.taps = std::move(y);
        r = std::move(next);
        misfit = nextMisfit;
    }
    solution.rank = inverse.Rank();
    solution.condition = inverse.Condition();
    solution.solver = Solver::SVD;
    return solution;
}

}  // namespace

Solution SolveByQR(FitRoad road, const Points& points, double lambda, bool realTaps) {
    const Layout layout(points, lambda, realTaps);
    const std::size_t T = layout.T;
    const std::size_t rows = layout.rows;
    // Refused before it is allocated when the system could not give it.
    fir::RequireMemory(std::uint64_t{rows} * T * sizeof(Complex));
    Householder qr(rows, T, points.stop);
    Vector z(rows);
    bool finite = true;
    for (std::size_t p = 0; p < points.n; ++p) {
        points.stop.Check();
        const double s = SquareRootOfWeight(points, p);
        for (std::size_t t = 0; t < T; ++t) {
            const Complex a = Scaled(Design(points, p, t), s);
            layout.Put([&](std::size_t i) -> Complex& { return qr.At(i, t); }, p, a);
            finite = finite && IsFinite(a);
        }
        const Complex h = Scaled(points.H[p], s);
        layout.Put([&](std::size_t i) -> Complex& { return z[i]; }, p, h);
        finite = finite && IsFinite(h);
    }
    if (lambda > 0.0) {
        const double s = std::sqrt(lambda);
        for (std::size_t t = 0; t < T; ++t) {
            qr.At(layout.Regularisation() + t, t) = Complex(s, 0.0);
        }
    }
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
    return SolveBySingularValues(road, points, layout, qr, z);
}

Solution SolveLeastNorm(const Points& points) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    std::vector<std::size_t> used;
    for (std::size_t p = 0; p < points.n; ++p) {
        if (points.W == nullptr || points.W[p] > 0.0) {
            used.push_back(p);
        }
    }
    const std::size_t q = used.size();
    // Both the factor and the singular values' copy of its rows.
    fir::RequireMemory(std::uint64_t{2} * T * q * sizeof(Complex));
    // With B = (√W·A)^H over the points of positive weight, B = Q·R, the taps
    // are Q·[R^-H·√W·H; 0].
    Householder qr(T, q, points.stop);
    Vector h(q);
    bool finite = true;
    for (std::size_t k = 0; k < q; ++k) {
        points.stop.Check();
        const std::size_t p = used[k];
        const double s = SquareRootOfWeight(points, p);
        for (std::size_t t = 0; t < T; ++t) {
            qr.At(t, k) = Scaled(Design(points, p, t).Conjugate(), s);
            finite = finite && IsFinite(qr.At(t, k));
        }
        h[k] = Scaled(points.H[p], s);
        finite = finite && IsFinite(h[k]);
    }
    Jacobi jacobi(T, q);
    for (std::size_t k = 0; k < q; ++k) {
        for (std::size_t t = 0; t < T; ++t) {
            jacobi.X(t, k) = qr.At(t, k);
        }
    }
    qr.Factor();
    Solution solution;
    solution.condition = kInfinity;
    if (q == 0 || !finite || qr.Condition() <= kSubstitutionConditionLimit) {
        solution.taps = qr.SolveLowerAdjoint(h);
        solution.taps.resize(T);
        qr.Apply(solution.taps);
        solution.rank = static_cast<int>(q);
        solution.solver = Solver::LeastNorm;
        return solution;
    }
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
