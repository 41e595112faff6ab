#include "Fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "fir/MemoryLimit.h"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

using Linalg::Complex;
using Vector = std::vector<Complex>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Above this estimate the Levinson road's refinement converges too slowly, or
// not at all; QR takes over.
constexpr double kLevinsonConditionLimit = 1e7;

double Norm(const Vector& v) {
    double sum = 0.0;
    for (const Complex& z : v) {
        sum += z.Real() * z.Real() + z.Imag() * z.Imag();
    }
    return std::sqrt(sum);
}

Complex Scaled(const Complex& z, double s) { return {z.Real() * s, z.Imag() * s}; }

// |z| from IEEE operations and sqrt alone, which every platform rounds alike
// (hypot's last bit is the platform's), scaled by the larger part so that no
// square overflows or vanishes.
double Magnitude(const Complex& z) {
    const double a = std::fabs(z.Real());
    const double b = std::fabs(z.Imag());
    if (std::isinf(a) || std::isinf(b)) {
        return kInfinity;
    }
    if (std::isnan(a) || std::isnan(b)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double m = a > b ? a : b;
    if (m == 0.0) {
        return 0.0;
    }
    const double x = a / m;
    const double y = b / m;
    return m * std::sqrt(x * x + y * y);
}

// The Hermitian Toeplitz matrix whose entry (k, l) is g[l − k], g[−d] being
// conj(g[d]). Its products and solutions check `stop` row by row.
class Toeplitz {
public:
    Toeplitz(Vector row, const Stop& stop) : g(std::move(row)), stop(stop) {}

    Complex At(std::size_t k, std::size_t l) const {
        return l >= k ? g[l - k] : g[k - l].Conjugate();
    }

    Vector Apply(const Vector& v) const {
        Vector y(g.size());
        for (std::size_t k = 0; k < g.size(); ++k) {
            stop.Check();
            Complex sum;
            for (std::size_t l = 0; l < g.size(); ++l) {
                sum += At(k, l) * v[l];
            }
            y[k] = sum;
        }
        return y;
    }

    // Levinson's recursion on the leading blocks, with the forward vector f
    // (block · f = e₁) whose reversed conjugate is the backward one. False when
    // the matrix is not found positive definite.
    bool Solve(const Vector& b, Vector& x) const {
        const std::size_t N = g.size();
        const double t0 = g[0].Real();
        if (!(t0 > 0.0)) {
            return false;
        }
        Vector f(N);
        Vector next(N);
        x.assign(N, Complex());
        f[0] = Complex(1.0 / t0, 0.0);
        x[0] = b[0] * f[0];
        for (std::size_t k = 1; k < N; ++k) {
            stop.Check();
            // The new row of the block times f and times x.
            Complex e;
            Complex ex;
            for (std::size_t j = 0; j < k; ++j) {
                const Complex entry = g[k - j].Conjugate();
                e += entry * f[j];
                ex += entry * x[j];
            }
            const double denominator = 1.0 - (e.Real() * e.Real() + e.Imag() * e.Imag());
            if (!(denominator > 0.0)) {
                return false;
            }
            const double alpha = 1.0 / denominator;
            for (std::size_t i = 0; i <= k; ++i) {
                next[i] = Scaled(f[i] - e * f[k - i].Conjugate(), alpha);
            }
            std::swap(f, next);
            const Complex coefficient = b[k] - ex;
            for (std::size_t i = 0; i <= k; ++i) {
                x[i] += coefficient * f[k - i].Conjugate();
            }
        }
        return true;
    }

private:
    Vector g;
    Stop stop;
};

// The largest eigenvalue of a Hermitian positive definite operator, by power
// iteration from a fixed start. Loose on purpose: the condition number is an
// estimate that must hold within a factor of 10.
template <class Operator>
double LargestEigenvalue(std::size_t N, Operator apply) {
    Vector v(N);
    for (std::size_t t = 0; t < N; ++t) {
        v[t] = Complex(1.0 + 0.125 * static_cast<double>(t % 7), 0.25 * static_cast<double>(t % 5));
    }
    const double start = Norm(v);
    for (Complex& z : v) {
        z = Scaled(z, 1.0 / start);
    }
    double estimate = 0.0;
    for (int i = 0; i < 30; ++i) {
        const Vector y = apply(v);
        const double e = Norm(y);
        if (!(e > 0.0) || !(e < kInfinity)) {
            return e;
        }
        for (std::size_t t = 0; t < N; ++t) {
            v[t] = Scaled(y[t], 1.0 / e);
        }
        const bool settled = std::fabs(e - estimate) <= 0.01 * e;
        estimate = e;
        if (settled) {
            break;
        }
    }
    return estimate;
}

// cond₂ of a matrix M from the operators M^H·M and its inverse.
template <class Operator, class Inverse>
double Condition(std::size_t N, Operator apply, Inverse inverse) {
    const double largest = LargestEigenvalue(N, apply);
    const double inverseOfSmallest = LargestEigenvalue(N, inverse);
    return std::sqrt(largest * inverseOfSmallest);
}

// Householder QR of a stored matrix, column by column. Each reflector is
// I − s·v·v^H with v's first element kept apart and the rest below the
// diagonal; the diagonal and above hold R. Each pass over a column, or over a
// row of R, checks `stop`.
class Householder {
public:
    Householder(std::size_t rows, std::size_t cols, const Stop& stop)
        : m(rows), n(cols), head(cols), scale(cols), stop(stop) {
        // Zeroed in pieces, with a check between them: the fill touches
        // every page of a matrix that may take seconds to fill.
        constexpr std::size_t kPiece = std::size_t{1} << 19;
        a.reserve(rows * cols);
        while (a.size() < rows * cols) {
            stop.Check();
            a.resize(std::min(rows * cols, a.size() + kPiece));
        }
    }

    Complex& At(std::size_t i, std::size_t j) { return a[j * m + i]; }
    const Complex& At(std::size_t i, std::size_t j) const { return a[j * m + i]; }

    std::size_t Reflectors() const { return m < n ? m : n; }

    void Factor() {
        for (std::size_t j = 0; j < Reflectors(); ++j) {
            stop.Check();
            double squares = 0.0;
            for (std::size_t i = j; i < m; ++i) {
                squares += At(i, j).Real() * At(i, j).Real() + At(i, j).Imag() * At(i, j).Imag();
            }
            const double norm = std::sqrt(squares);
            if (!(norm > 0.0)) {
                continue;  // nothing to reflect; scale stays 0
            }
            const Complex x0 = At(j, j);
            const double size = std::sqrt(x0.Real() * x0.Real() + x0.Imag() * x0.Imag());
            const Complex phase = size > 0.0 ? Scaled(x0, 1.0 / size) : Complex(1.0, 0.0);
            const Complex alpha = Scaled(phase, -norm);
            head[j] = x0 - alpha;
            const double headSquare =
                head[j].Real() * head[j].Real() + head[j].Imag() * head[j].Imag();
            // The tail's square sum is summed again rather than derived from
            // `squares`, so that no cancellation enters the scale.
            double tail = 0.0;
            for (std::size_t i = j + 1; i < m; ++i) {
                tail += At(i, j).Real() * At(i, j).Real() + At(i, j).Imag() * At(i, j).Imag();
            }
            scale[j] = 2.0 / (headSquare + tail);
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

double SquareRootOfWeight(const Points& points, std::size_t p) {
    return points.W == nullptr ? 1.0 : std::sqrt(points.W[p]);
}

// Element (p, t) of the design matrix.
Complex Design(const Points& points, std::size_t p, std::size_t t) {
    const int c = CentreTap(points.nTaps);
    return UnitValue(AngleStep(points.fs, points.F[p]), static_cast<int>(t) - c,
                     BlockLength(points.nTaps));
}

struct Solution {
    Vector taps;
    double condition = 0.0;
    Vector response;  // of the taps at every point, when the solver has it
};

// QR of [√W·A; √lambda·I] and its least-squares solution.
Solution SolveByQR(const Points& points, double lambda) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    const std::size_t rows = points.n + (lambda > 0.0 ? T : 0);
    // Refused before it is allocated when the system could not give it.
    fir::RequireMemory(std::uint64_t{rows} * T * sizeof(Complex));
    Householder qr(rows, T, points.stop);
    Vector z(rows);
    for (std::size_t p = 0; p < points.n; ++p) {
        points.stop.Check();
        const double s = SquareRootOfWeight(points, p);
        for (std::size_t t = 0; t < T; ++t) {
            qr.At(p, t) = Scaled(Design(points, p, t), s);
        }
        z[p] = Scaled(points.H[p], s);
    }
    if (lambda > 0.0) {
        const double s = std::sqrt(lambda);
        for (std::size_t t = 0; t < T; ++t) {
            qr.At(points.n + t, t) = Complex(s, 0.0);
        }
    }
    qr.Factor();
    qr.ApplyAdjoint(z);
    Solution solution{qr.SolveUpper(z), 0.0, {}};
    solution.condition = Condition(
        T, [&](const Vector& v) { return qr.MultiplyUpperAdjoint(qr.MultiplyUpper(v)); },
        [&](const Vector& v) { return qr.SolveUpper(qr.SolveLowerAdjoint(v)); });
    return solution;
}

// The least-norm taps of an under-determined fit: with B = (√W·A)^H over the
// points of positive weight, B = Q·R, the taps are Q·[R^-H·√W·H; 0].
Vector LeastNorm(const Points& points) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    std::vector<std::size_t> used;
    for (std::size_t p = 0; p < points.n; ++p) {
        if (points.W == nullptr || points.W[p] > 0.0) {
            used.push_back(p);
        }
    }
    fir::RequireMemory(std::uint64_t{T} * used.size() * sizeof(Complex));
    Householder qr(T, used.size(), points.stop);
    Vector h(used.size());
    for (std::size_t q = 0; q < used.size(); ++q) {
        points.stop.Check();
        const std::size_t p = used[q];
        const double s = SquareRootOfWeight(points, p);
        for (std::size_t t = 0; t < T; ++t) {
            qr.At(t, q) = Scaled(Design(points, p, t).Conjugate(), s);
        }
        h[q] = Scaled(points.H[p], s);
    }
    qr.Factor();
    Vector taps = qr.SolveLowerAdjoint(h);
    taps.resize(T);
    qr.Apply(taps);
    return taps;
}

std::size_t PointsOfPositiveWeight(const Points& points) {
    if (points.W == nullptr) {
        return points.n;
    }
    std::size_t count = 0;
    for (std::size_t p = 0; p < points.n; ++p) {
        count += points.W[p] > 0.0 ? 1 : 0;
    }
    return count;
}

// Levinson's solution refined against the true residual, with the response
// of the final taps; false when the design is too ill-conditioned for it.
bool SolveByLevinson(FitRoad road, const Points& points, double lambda, Solution& solution) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    Sums normal = NormalEquations(road, points);
    normal.first[0] = Complex(normal.first[0].Real() + lambda, normal.first[0].Imag());
    const Toeplitz G(std::move(normal.first), points.stop);
    Vector& x = solution.taps;
    if (!G.Solve(normal.second, x)) {
        return false;
    }
    bool solvable = true;
    solution.condition = Condition(
        T, [&](const Vector& v) { return G.Apply(v); },
        [&](const Vector& v) {
            Vector y;
            solvable = G.Solve(v, y) && solvable;
            return y;
        });
    if (!solvable || !(solution.condition <= kLevinsonConditionLimit)) {
        return false;
    }
    // x += G⁻¹·(A^H·W·(H − A·x) − lambda·x) until the step is lost in the
    // rounding of x or stops shrinking. That last step is left out, so that the
    // pass that found it also gave the final taps' response.
    double previous = kInfinity;
    for (int i = 0; i < 16; ++i) {
        Sums pass = Refinement(road, points, x.data());
        Vector& s = pass.second;
        for (std::size_t t = 0; t < T; ++t) {
            s[t] -= Scaled(x[t], lambda);
        }
        Vector d;
        if (!G.Solve(s, d)) {
            return false;
        }
        const double step = Norm(d);
        const double size = Norm(x);
        const bool negligible = step <= 1e-15 * size;
        const bool stalled = !(step < 0.5 * previous);
        if (negligible || stalled) {
            solution.response = std::move(pass.first);
            return negligible || step <= 1e-8 * size;
        }
        for (std::size_t t = 0; t < T; ++t) {
            x[t] += d[t];
        }
        previous = step;
    }
    return false;
}

}  // namespace

FitResult CreateFIRFit(FitRoad road, const Points& points, double lambda) {
    points.stop.Check();
    FitResult result{};
    const auto T = static_cast<std::size_t>(points.nTaps);
    if (T == 0) {
        result.condition = 1.0;
    } else if (lambda == 0.0 && PointsOfPositiveWeight(points) < T) {
        result.taps = LeastNorm(points);
        result.condition = kInfinity;
    } else {
        Solution solution;
        if (!SolveByLevinson(road, points, lambda, solution)) {
            solution = SolveByQR(points, lambda);
        }
        result.taps = std::move(solution.taps);
        result.condition = solution.condition;
        result.residual = std::move(solution.response);
    }

    if (result.residual.empty()) {
        result.residual = CalculateFIRResponse(road, points, result.taps.data());
    }
    double maxError = 0.0;
    double weighted = 0.0;
    double weights = 0.0;
    for (std::size_t p = 0; p < points.n; ++p) {
        Complex& r = result.residual[p];
        r = r - points.H[p];
        const double error = Magnitude(r);
        // A NaN error makes the maximum NaN, and it stays so.
        if (!std::isnan(maxError) && (std::isnan(error) || error > maxError)) {
            maxError = error;
        }
        const double weight = points.W == nullptr ? 1.0 : points.W[p];
        weighted += weight * (r.Real() * r.Real() + r.Imag() * r.Imag());
        weights += weight;
    }
    result.maxError = maxError;
    result.rmsError = std::sqrt(weighted / weights);
    return result;
}

std::vector<Complex> CalculateFIRResponse(FitRoad road, const Points& points, const Complex* taps) {
    return Response(road, points, taps);
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
