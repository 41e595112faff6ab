#include "Toeplitz.h"

#include <cstddef>
#include <utility>

#include "Condition.h"

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

using Linalg::Complex;

// The Hermitian Toeplitz matrix whose entry (k, l) is g[l − k], g[−d] being
// conj(g[d]), with `shift` added to the real part of its diagonal: the row
// itself is read, not copied. Its products and solutions check `stop` row by
// row.
class Toeplitz {
public:
    Toeplitz(const Vector& row, double shift, const Stop& stop)
        : g(row), diagonal(row[0].Real() + shift, row[0].Imag()), stop(stop) {}

    Complex At(std::size_t k, std::size_t l) const {
        return l == k ? diagonal : l > k ? g[l - k] : g[k - l].Conjugate();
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
        const double t0 = diagonal.Real();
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
            const double denominator = 1.0 - e.SquaredMagnitude();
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
    const Vector& g;
    Complex diagonal;
    Stop stop;
};

// For real taps the normal equations are those of the stacked real and
// imaginary parts: the real parts of the complex ones.
void RealParts(Vector& v) {
    for (Complex& z : v) {
        z = Complex(z.Real(), 0.0);
    }
}

}  // namespace

bool SolveByToeplitz(FitPasses passes, const Points& points, Sums& normal, double lambda,
                     bool realTaps, Solution& solution) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    if (realTaps) {
        RealParts(normal.first);
        RealParts(normal.second);
    }
    const Toeplitz G(normal.first, lambda, points.stop);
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
    if (!solvable || !(solution.condition <= kToeplitzConditionLimit)) {
        return false;
    }
    solution.rank = points.nTaps;
    solution.solver = Solver::Toeplitz;
    // x += G⁻¹·(A^H·W·(H − A·x) − lambda·x) until the step is lost in the
    // rounding of x or stops shrinking. That last step is left out, so that the
    // pass that found it also gave the final taps' response.
    double previous = kInfinity;
    for (int i = 0; i < 16; ++i) {
        Sums pass = Refinement(passes, points, x.data());
        Vector& s = pass.second;
        if (realTaps) {
            RealParts(s);
        }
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

}  // namespace Morvek::Vantra::Hardware::detail::fit
