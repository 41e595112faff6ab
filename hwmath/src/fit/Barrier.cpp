#include "Barrier.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/Angles.h"
#include "common/MemoryLimit.h"
#include "fit/LagSums.h"
#include "fit/Passes.h"
#include "fit/Vectors.h"

// The barrier φ(z, t) = τ·t − Σ log(t² − |r_p(z)|²), z the taps' real
// coordinates and r_p = w_p·(R(F_p) − H_p), is minimised by Newton's method
// for a growing τ; its minimisers approach the optimum (t* ≥ t − 2·n / τ).
// At each centred point the weights a_p = 2 / (t² − |r_p|²) are the dual
// weights of the program: their least-squares fit x(a) proves
// max |r(x')| ≥ Σ a·|r(x(a))|² / Σ a·|r(x(a))| for every x' (the caller's
// bound), and the barrier's minimiser is that fit.
//
// The line search needs no logarithm: along a Newton direction φ is convex,
// so its derivative, a sum of rational terms, is driven to its zero by
// Newton's method within a bracket.
namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

using Linalg::Complex;

// The most n·m² a design may cost per step.
constexpr double kLargestWork = 0x1p30;
constexpr int kMostSteps = 200;
// τ grows by this factor once a point is this well centred (the Newton
// decrement's square); of growths 10 and 30 and centring 1e-4 … 0.1, these
// took the fewest steps on the benchmark's designs.
constexpr double kGrowth = 30.0;
constexpr double kCentred = 0.1;
// Columns of the design below this fraction of the largest, in its pivoted
// QR, are beyond its numerical rank.
constexpr double kRank = 0x1p-40;
// The regularising rows' size relative to their column's norm.
constexpr double kRidge = 0x1p-45;
constexpr int kHalvings = 60;
constexpr int kLineIterations = 30;
constexpr double kLineTolerance = 0x1p-30;
// The largest Newton decrement at which the path's bound is taken.
constexpr double kPathDecrement = 0.5;
// A gap of the path below this fraction of t is rounding.
constexpr double kNegligibleGap = 0x1p-40;
// The points the barrier starts with: an error of at least this fraction of
// the largest.
constexpr double kActive = 0.5;
// The start's t above its largest error.
constexpr double kHeadroom = 0.0625;
// A Newton step in the taps' coordinates is refined until a round corrects
// it by at most kDrift (relative to the step), in at most kRefinements
// rounds; in the basis, once, whatever its correction.
constexpr double kDrift = 1e-4;
constexpr int kRefinements = 4;

// The problem in real coordinates: per point of positive weight, m values of
// the real part of w·D(k(t)) against z and m of the imaginary part, and the
// target w·H.
struct Rows {
    std::size_t m = 0;
    std::size_t count = 0;
    std::vector<double> values;      // count × 2m
    std::vector<double> target;      // count × 2
    std::vector<std::size_t> index;  // the point of each row
    // Each row's w and its unit values D(0 … lags − 1), for LagSums.
    std::vector<double> weight;
    std::size_t lags = 0;
    std::vector<double> units;  // count × 2·lags: the real parts, then the imaginary

    const double* Re(std::size_t i) const { return &values[i * 2 * m]; }
    const double* Im(std::size_t i) const { return &values[i * 2 * m + m]; }
    const double* UnitsRe(std::size_t i) const { return &units[i * 2 * lags]; }
    const double* UnitsIm(std::size_t i) const { return &units[i * 2 * lags + lags]; }
};

std::size_t Coordinates(const ChebyshevDesign& design) {
    const auto T = static_cast<std::size_t>(design.nTaps);
    return design.realTaps ? T : 2 * T;
}

Rows BuildRows(std::size_t n, const Complex* H, const std::vector<double>& w,
               const ChebyshevDesign& design) {
    Rows rows;
    rows.m = Coordinates(design);
    for (std::size_t p = 0; p < n; ++p) {
        rows.count += w[p] > 0.0 ? 1 : 0;
    }
    const std::size_t m = rows.m;
    rows.lags = LagSums::Lags(design.nTaps);
    // The rows and their unit values, a subset of them, their basis and the
    // Newton system.
    fir::RequireMemory(sizeof(double) *
                       (rows.count * (12 * m + 4 * rows.lags + 18) + 4 * (m + 1) * (m + 2)));
    rows.values.resize(rows.count * 2 * m);
    rows.target.resize(rows.count * 2);
    rows.units.resize(rows.count * 2 * rows.lags);
    const int c = CentreTap(design.nTaps);
    UnitRow unit(static_cast<int>(rows.lags) - 1, BlockLength(design.nTaps));
    std::size_t i = 0;
    for (std::size_t p = 0; p < n; ++p) {
        if (!(w[p] > 0.0)) {
            continue;
        }
        design.stop.Check();
        unit.Fill(AngleStep(design.fs, design.F[p]));
        double* re = &rows.values[i * 2 * m];
        double* im = re + m;
        for (int k = 0; k < design.nTaps; ++k) {
            const Complex d = unit.At(k - c);
            const auto t = static_cast<std::size_t>(k);
            if (design.realTaps) {
                re[t] = w[p] * d.Real();
                im[t] = w[p] * d.Imag();
            } else {
                re[2 * t] = w[p] * d.Real();
                re[2 * t + 1] = -(w[p] * d.Imag());
                im[2 * t] = w[p] * d.Imag();
                im[2 * t + 1] = w[p] * d.Real();
            }
        }
        rows.target[2 * i] = w[p] * H[p].Real();
        rows.target[2 * i + 1] = w[p] * H[p].Imag();
        std::copy(unit.re.begin(), unit.re.end(),
                  rows.units.begin() + static_cast<std::ptrdiff_t>(2 * i * rows.lags));
        std::copy(unit.im.begin(), unit.im.end(),
                  rows.units.begin() + static_cast<std::ptrdiff_t>((2 * i + 1) * rows.lags));
        rows.weight.push_back(w[p]);
        rows.index.push_back(p);
        ++i;
    }
    return rows;
}

// Σ a[i]·b[i] over begin … end − 1 in eight interleaved partial sums, added
// in a fixed order at the end: the same bits everywhere, without the
// latency of one chain of additions.
double Dot(const double* a, const double* b, std::size_t begin, std::size_t end) {
    double s[8] = {};
    std::size_t i = begin;
    for (; i + 8 <= end; i += 8) {
        for (std::size_t j = 0; j < 8; ++j) {
            s[j] += a[i + j] * b[i + j];
        }
    }
    for (std::size_t j = 0; i < end; ++i, ++j) {
        s[j] += a[i] * b[i];
    }
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// x ← (I − b·v·vᵀ)·x over the entries k … N − 1 (x[i] − f·v[i] as
// x[i] + (−f)·v[i]: the same bits).
void Reflect(const Kernels& kernels, const double* v, double b, std::size_t k, std::size_t N,
             double* x) {
    const double f = b * Dot(v, x, k, N);
    kernels.addRow(x + k, v + k, true, -f, N - k);
}

// The rows' column space in an orthonormal basis: with G = Q·R·Pᵀ by
// Householder QR with column pivoting, stopped at the numerical rank, the
// barrier works in u = R·Pᵀ·z against the rows of Q, whose conditioning is
// the barrier's own; an ill-conditioned design only enters when the taps
// are formed again, z = P·[R₁₁⁻¹·u; 0].
struct Basis {
    std::size_t m = 0;
    std::size_t rank = 0;
    std::vector<std::size_t> order;  // column j of the factor is coordinate order[j]
    std::vector<double> R;           // rank × m, row-major, columns in pivot order
};

Basis Orthonormalise(Rows& rows, const Stop& stop) {
    const Kernels& kernels = *WidestKernels();
    const std::size_t N = 2 * rows.count;
    const std::size_t m = rows.m;
    Basis basis;
    basis.m = m;
    std::vector<double> A(N * m);
    for (std::size_t i = 0; i < rows.count; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            A[j * N + 2 * i] = rows.Re(i)[j];
            A[j * N + 2 * i + 1] = rows.Im(i)[j];
        }
    }
    for (std::size_t j = 0; j < m; ++j) {
        basis.order.push_back(j);
    }
    std::vector<double> beta;
    std::vector<double> diagonal;
    double top = 0.0;
    const std::size_t most = N < m ? N : m;
    for (std::size_t k = 0; k < most; ++k) {
        stop.Check();
        std::size_t pivot = k;
        double largest = -1.0;
        for (std::size_t j = k; j < m; ++j) {
            const double sum = Dot(&A[j * N], &A[j * N], k, N);
            if (sum > largest) {
                largest = sum;
                pivot = j;
            }
        }
        for (std::size_t i = 0; i < N; ++i) {
            std::swap(A[k * N + i], A[pivot * N + i]);
        }
        std::swap(basis.order[k], basis.order[pivot]);
        const double norm = std::sqrt(largest);
        top = k == 0 ? norm : top;
        if (!(norm > kRank * top) || !std::isfinite(norm)) {
            break;
        }
        double* v = &A[k * N];
        const double alpha = v[k] > 0.0 ? -norm : norm;
        const double b = 1.0 / (norm * (norm + std::fabs(v[k])));
        v[k] -= alpha;
        for (std::size_t j = k + 1; j < m; ++j) {
            Reflect(kernels, v, b, k, N, &A[j * N]);
        }
        beta.push_back(b);
        diagonal.push_back(alpha);
        basis.rank = k + 1;
    }
    const std::size_t rank = basis.rank;
    basis.R.assign(rank * m, 0.0);
    for (std::size_t i = 0; i < rank; ++i) {
        basis.R[i * m + i] = diagonal[i];
        for (std::size_t j = i + 1; j < m; ++j) {
            basis.R[i * m + j] = A[j * N + i];
        }
    }
    // Q's columns, Q·e_c = H_0 ⋯ H_(rank−1)·e_c, as the new rows.
    std::vector<double> values(rows.count * 2 * rank);
    std::vector<double> x(N);
    for (std::size_t c = 0; c < rank; ++c) {
        stop.Check();
        x.assign(N, 0.0);
        x[c] = 1.0;
        // H_k leaves e_c as it is for k > c.
        for (std::size_t k = c + 1; k-- > 0;) {
            Reflect(kernels, &A[k * N], beta[k], k, N, x.data());
        }
        for (std::size_t i = 0; i < rows.count; ++i) {
            values[i * 2 * rank + c] = x[2 * i];
            values[i * 2 * rank + rank + c] = x[2 * i + 1];
        }
    }
    rows.values = std::move(values);
    rows.m = rank;
    return basis;
}

// u = R·Pᵀ·z.
std::vector<double> ToBasis(const Basis& basis, const std::vector<double>& z) {
    std::vector<double> u(basis.rank);
    for (std::size_t i = 0; i < basis.rank; ++i) {
        double sum = 0.0;
        for (std::size_t j = i; j < basis.m; ++j) {
            sum += basis.R[i * basis.m + j] * z[basis.order[j]];
        }
        u[i] = sum;
    }
    return u;
}

// z = P·[R₁₁⁻¹·u; 0].
std::vector<double> FromBasis(const Basis& basis, const std::vector<double>& u) {
    std::vector<double> y(basis.rank);
    std::vector<double> z(basis.m, 0.0);
    for (std::size_t i = basis.rank; i-- > 0;) {
        double sum = u[i];
        for (std::size_t j = i + 1; j < basis.rank; ++j) {
            sum -= basis.R[i * basis.m + j] * y[j];
        }
        y[i] = sum / basis.R[i * basis.m + i];
        z[basis.order[i]] = y[i];
    }
    return z;
}

double Dot(const double* a, const std::vector<double>& z) { return Dot(a, z.data(), 0, z.size()); }

// r = G·z − target, two values a point.
void Residual(const Rows& rows, const std::vector<double>& z, std::vector<double>& r) {
    for (std::size_t i = 0; i < rows.count; ++i) {
        r[2 * i] = Dot(rows.Re(i), z) - rows.target[2 * i];
        r[2 * i + 1] = Dot(rows.Im(i), z) - rows.target[2 * i + 1];
    }
}

// (t − |r|)·(t + |r|): without the cancellation of t² − |r|² where the
// constraint is nearly active.
double Slack(double t, double r0, double r1) {
    const double e = std::sqrt(r0 * r0 + r1 * r1);
    return (t - e) * (t + e);
}

// The Newton system of φ at (z, t) in its square-root form: per point
// the 3 × (m + 1) rows P(y)·E_p, E_p taking (z, t) to (t, r_p) and P(y) the
// quadratic representation of y = (t, r)^(-1/2) in the cone's algebra,
// 2·y·yᵀ − det(y)·diag(1, −1, −1). The barrier's Hessian is then 2·JᵀJ and
// its gradient 2·Jᵀc + τ·e_t with c = (−1, 0, 0) a point: the step is a
// least-squares problem solved by Householder QR, which sees the condition of
// J rather than its square.
struct Newton {
    std::vector<double> J;  // column-major, rows × (m + 1), t last
    std::vector<double> c;
    std::size_t rows = 0;
    std::vector<double> dual;  // a = 2 / (t² − |r|²) at each point, 0 where dropped
    double upper = 0.0;
};

// P(y) for y = (t, r0, r1)^(-1/2): 2·y·yᵀ − det(y)·diag(1, −1, −1).
// e = |r|, as the caller found it.
void Representation(double t, double r0, double r1, double e, double (&P)[3][3]) {
    const double high = 1.0 / std::sqrt(t + e);
    const double low = 1.0 / std::sqrt(t - e);
    const double y0 = 0.5 * (high + low);
    const double spread = e > 0.0 ? 0.5 * (high - low) / e : 0.0;
    const double y[3] = {y0, spread * r0, spread * r1};
    const double det = high * low;
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
            P[j][k] = 2.0 * (y[j] * y[k]);
        }
    }
    P[0][0] -= det;
    P[1][1] += det;
    P[2][2] += det;
}

// P(y) at point i, with its dual weight recorded and its error taken into
// the largest.
void AtPoint(const Rows& rows, const std::vector<double>& r, double t, std::size_t i,
             Newton& newton, double& upper, double (&P)[3][3]) {
    const double r0 = r[2 * i];
    const double r1 = r[2 * i + 1];
    const double e = std::sqrt(r0 * r0 + r1 * r1);
    newton.dual[rows.index[i]] = 2.0 / ((t - e) * (t + e));  // Slack's
    upper = e > upper ? e : upper;
    Representation(t, r0, r1, e, P);
}

void Assemble(const Rows& rows, const std::vector<double>& r, double t, const Stop& stop,
              Newton& newton) {
    const std::size_t m = rows.m;
    const std::size_t size = m + 1;
    const std::size_t N = 3 * rows.count + size;  // and the regularising rows
    newton.rows = N;
    newton.J.assign(N * size, 0.0);
    newton.c.assign(N, 0.0);
    double upper = 0.0;
    for (std::size_t i = 0; i < rows.count; ++i) {
        if (i % 64 == 0) {
            stop.Check();
        }
        double P[3][3];
        AtPoint(rows, r, t, i, newton, upper, P);
        const double* re = rows.Re(i);
        const double* im = rows.Im(i);
        for (std::size_t j = 0; j < 3; ++j) {
            const std::size_t row = 3 * i + j;
            for (std::size_t k = 0; k < m; ++k) {
                newton.J[k * N + row] = P[j][1] * re[k] + P[j][2] * im[k];
            }
            newton.J[m * N + row] = P[j][0];
        }
        newton.c[3 * i] = -1.0;
    }
    // Rows kRidge·‖column‖·e_k keep J of full rank where the design is not.
    for (std::size_t k = 0; k < size; ++k) {
        const double sum = Dot(&newton.J[k * N], &newton.J[k * N], 0, 3 * rows.count);
        newton.J[k * N + 3 * rows.count + k] = kRidge * std::sqrt(sum);
    }
    newton.upper = upper;
}

// The Newton step: JᵀJ·step = −Jᵀc − (τ/2)·e_t, by Householder QR of J, and
// its decrement's square 2·‖R·step‖². False when R is singular.
bool SolveNewton(Newton& newton, double tau, const Stop& stop, std::vector<double>& step,
                 double& decrement) {
    const Kernels& kernels = *WidestKernels();
    const std::size_t N = newton.rows;
    const std::size_t size = newton.J.size() / N;
    std::vector<double>& A = newton.J;
    std::vector<double>& c = newton.c;
    for (std::size_t k = 0; k < size; ++k) {
        stop.Check();
        double* col = &A[k * N];
        const double norm = std::sqrt(Dot(col, col, k, N));
        if (!(norm > 0.0) || !std::isfinite(norm)) {
            return false;
        }
        const double alpha = col[k] > 0.0 ? -norm : norm;
        const double beta = 1.0 / (norm * (norm + std::fabs(col[k])));
        col[k] -= alpha;  // the reflector's vector, col[k …]
        for (std::size_t j = k + 1; j < size; ++j) {
            Reflect(kernels, col, beta, k, N, &A[j * N]);
        }
        Reflect(kernels, col, beta, k, N, c.data());
        col[k] = alpha;
    }
    // R(k, j) = A[j·N + k], j ≥ k. w = R⁻ᵀ·e_t, then R·step = −(Qᵀc) − (τ/2)·w.
    const auto R = [&](std::size_t k, std::size_t j) { return A[j * N + k]; };
    std::vector<double> w(size, 0.0);
    for (std::size_t k = 0; k < size; ++k) {
        double sum = k + 1 == size ? 1.0 : 0.0;
        for (std::size_t i = 0; i < k; ++i) {
            sum -= R(i, k) * w[i];
        }
        w[k] = sum / R(k, k);
    }
    std::vector<double> rhs(size);
    decrement = 0.0;
    for (std::size_t k = 0; k < size; ++k) {
        rhs[k] = -c[k] - (0.5 * tau) * w[k];
        decrement += 2.0 * (rhs[k] * rhs[k]);
    }
    step.assign(size, 0.0);
    for (std::size_t k = size; k-- > 0;) {
        double sum = rhs[k];
        for (std::size_t j = k + 1; j < size; ++j) {
            sum -= R(k, j) * step[j];
        }
        step[k] = sum / R(k, k);
    }
    for (const double x : step) {
        if (!std::isfinite(x)) {
            return false;
        }
    }
    return true;
}

// The same system in normal form: JᵀJ = Σ E_pᵀ·P(y)²·E_p, a Gram matrix of
// the design's rows weighted per point by the 2 × 2 block of P(y)², formed
// four points at a time in an (m + 1)² matrix that stays in cache, and
// solved by Cholesky with a step of refinement. A third of the QR's
// operations; where the matrix is not numerically positive definite the
// step falls back to the QR.
struct Normal {
    std::vector<double> H;       // size × size, row-major, the upper triangle
    std::vector<double> U;       // its Cholesky factor, UᵀU = H
    std::vector<double> g;       // Jᵀc
    std::vector<double> scaled;  // per point of a group: a, b, and the t column's c
    std::vector<double> zeros;
};

// The group's rows, padded with zero rows to four.
constexpr std::size_t kGroup = 4;

// P(y)² at point i.
void SquaredAt(const Rows& rows, const std::vector<double>& r, double t, std::size_t i,
               Newton& newton, double& upper, double (&P)[3][3], double (&Q)[3][3]) {
    AtPoint(rows, r, t, i, newton, upper, P);
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
            Q[j][k] = (P[j][0] * P[0][k] + P[j][1] * P[1][k]) + P[j][2] * P[2][k];
        }
    }
}

// The normal form in the taps' own coordinates (rows as BuildRows made
// them): the design's part from LagSums, the t row and column and the
// gradient from the rows, O(m) a point.
void AssembleByLags(const Rows& rows, const std::vector<double>& r, double t, const Stop& stop,
                    int nTaps, bool realTaps, Newton& newton, Normal& normal) {
    const std::size_t m = rows.m;
    const std::size_t size = m + 1;
    normal.H.assign(size * size, 0.0);
    normal.g.assign(size, 0.0);
    LagSums sums(nTaps, realTaps, *WidestKernels());
    double upper = 0.0;
    double tt = 0.0;
    double gt = 0.0;
    for (std::size_t i = 0; i < rows.count; ++i) {
        if (i % 64 == 0) {
            stop.Check();
        }
        double P[3][3];
        double Q[3][3];
        SquaredAt(rows, r, t, i, newton, upper, P, Q);
        sums.Add(rows.UnitsRe(i), rows.UnitsIm(i), rows.weight[i], Q[1][1], Q[1][2], Q[2][2]);
        const double* re = rows.Re(i);
        const double* im = rows.Im(i);
        for (std::size_t j = 0; j < m; ++j) {
            normal.H[j * size + m] += Q[1][0] * re[j] + Q[2][0] * im[j];
            normal.g[j] -= P[1][0] * re[j] + P[2][0] * im[j];
        }
        tt += Q[0][0];
        gt -= P[0][0];
    }
    sums.Write(normal.H.data(), size);
    normal.H[m * size + m] = tt;
    normal.g[m] = gt;
    newton.upper = upper;
}

void AssembleNormal(const Rows& rows, const std::vector<double>& r, double t, const Stop& stop,
                    Newton& newton, Normal& normal) {
    const std::size_t m = rows.m;
    const std::size_t size = m + 1;
    normal.H.assign(size * size, 0.0);
    normal.g.assign(size, 0.0);
    normal.scaled.assign(kGroup * 3 * m, 0.0);
    normal.zeros.assign(m, 0.0);
    double upper = 0.0;
    for (std::size_t i0 = 0; i0 < rows.count; i0 += kGroup) {
        if (i0 % 64 == 0) {
            stop.Check();
        }
        const double* re[kGroup];
        const double* im[kGroup];
        const double* a[kGroup];
        const double* b[kGroup];
        const double* c[kGroup];
        for (std::size_t q = 0; q < kGroup; ++q) {
            double* aq = &normal.scaled[q * 3 * m];
            double* bq = aq + m;
            double* cq = bq + m;
            a[q] = aq;
            b[q] = bq;
            c[q] = cq;
            const std::size_t i = i0 + q;
            if (i >= rows.count) {
                re[q] = im[q] = normal.zeros.data();
                for (std::size_t j = 0; j < 3 * m; ++j) {
                    aq[j] = 0.0;
                }
                continue;
            }
            re[q] = rows.Re(i);
            im[q] = rows.Im(i);
            double P[3][3];
            double Q[3][3];
            SquaredAt(rows, r, t, i, newton, upper, P, Q);
            for (std::size_t j = 0; j < m; ++j) {
                aq[j] = Q[1][1] * re[q][j] + Q[1][2] * im[q][j];
                bq[j] = Q[2][1] * re[q][j] + Q[2][2] * im[q][j];
                cq[j] = Q[1][0] * re[q][j] + Q[2][0] * im[q][j];
                normal.g[j] -= P[1][0] * re[q][j] + P[2][0] * im[q][j];
            }
            normal.H[m * size + m] += Q[0][0];
            normal.g[m] -= P[0][0];
        }
        for (std::size_t j = 0; j < m; ++j) {
            double* h = &normal.H[j * size];
            const double a0 = a[0][j], a1 = a[1][j], a2 = a[2][j], a3 = a[3][j];
            const double b0 = b[0][j], b1 = b[1][j], b2 = b[2][j], b3 = b[3][j];
            for (std::size_t k = j; k < m; ++k) {
                h[k] += ((a0 * re[0][k] + b0 * im[0][k]) + (a1 * re[1][k] + b1 * im[1][k])) +
                        ((a2 * re[2][k] + b2 * im[2][k]) + (a3 * re[3][k] + b3 * im[3][k]));
            }
            h[m] += (c[0][j] + c[1][j]) + (c[2][j] + c[3][j]);
        }
    }
    newton.upper = upper;
}

// Uᵀ·U·x = x in place.
void SolveFactored(const std::vector<double>& U, std::size_t size, std::vector<double>& x) {
    for (std::size_t k = 0; k < size; ++k) {
        double sum = x[k];
        for (std::size_t i = 0; i < k; ++i) {
            sum -= U[i * size + k] * x[i];
        }
        x[k] = sum / U[k * size + k];
    }
    for (std::size_t k = size; k-- > 0;) {
        double sum = x[k];
        for (std::size_t j = k + 1; j < size; ++j) {
            sum -= U[k * size + j] * x[j];
        }
        x[k] = sum / U[k * size + k];
    }
}

// How closely a Newton step must solve its normal form: the refinements
// allowed, and the largest correction (relative to the step, in its largest
// entry) that ends them.
struct Accuracy {
    int rounds;
    double drift;
};

// The Newton step of SolveNewton from the normal form. False where a pivot
// is not positive, the step not finite, or its refinement not within
// `refinement`.
bool SolveNormal(Normal& normal, double tau, Accuracy refinement, const Stop& stop,
                 std::vector<double>& step, double& decrement) {
    const Kernels& kernels = *WidestKernels();
    const int refinements = refinement.rounds;
    const double drift = refinement.drift;
    const std::size_t size = normal.g.size();
    std::vector<double>& U = normal.U;
    U = normal.H;
    for (std::size_t j = 0; j < size; ++j) {
        stop.Check();
        double* row = &U[j * size];
        const double pivot = row[j];
        if (!(pivot > 0.0) || !std::isfinite(pivot)) {
            return false;
        }
        const double inverse = 1.0 / std::sqrt(pivot);
        for (std::size_t k = j; k < size; ++k) {
            row[k] *= inverse;
        }
        // target[k] − f·row[k] as target[k] + (−f)·row[k]: the same bits.
        for (std::size_t i = j + 1; i < size; ++i) {
            kernels.addRow(&U[i * size + i], &row[i], true, -row[i], size - i);
        }
    }
    std::vector<double> rhs(size);
    for (std::size_t k = 0; k < size; ++k) {
        rhs[k] = -normal.g[k];
    }
    rhs[size - 1] -= 0.5 * tau;
    step = rhs;
    SolveFactored(U, size, step);
    // Steps of refinement against H itself, until one corrects the step by
    // at most `drift`.
    const auto H = [&](std::size_t i, std::size_t j) {
        return i <= j ? normal.H[i * size + j] : normal.H[j * size + i];
    };
    std::vector<double> residual(size);
    bool refined = false;
    for (int round = 0; round < refinements && !refined; ++round) {
        for (std::size_t i = 0; i < size; ++i) {
            double sum = rhs[i];
            for (std::size_t j = 0; j < size; ++j) {
                sum -= H(i, j) * step[j];
            }
            residual[i] = sum;
        }
        SolveFactored(U, size, residual);
        double largest = 0.0;
        double correction = 0.0;
        for (std::size_t i = 0; i < size; ++i) {
            step[i] += residual[i];
            largest = std::fmax(largest, std::fabs(step[i]));
            correction = std::fmax(correction, std::fabs(residual[i]));
        }
        refined = !(correction > drift * largest);
    }
    if (!refined) {
        return false;
    }
    decrement = 0.0;
    // 2·‖U·step‖².
    for (std::size_t i = 0; i < size; ++i) {
        double sum = 0.0;
        for (std::size_t j = i; j < size; ++j) {
            sum += U[i * size + j] * step[j];
        }
        decrement += 2.0 * (sum * sum);
    }
    for (const double x : step) {
        if (!std::isfinite(x)) {
            return false;
        }
    }
    return std::isfinite(decrement);
}

// φ along the step: whether t + α·Δt exceeds every |r + α·Δr|, and φ's
// derivative in α there.
struct Line {
    const std::vector<double>& r;
    const std::vector<double>& dr;
    double t;
    double dt;
    double tau;

    bool Feasible(double alpha) const {
        const double ta = t + alpha * dt;
        for (std::size_t i = 0; i < r.size(); i += 2) {
            if (!(Slack(ta, r[i] + alpha * dr[i], r[i + 1] + alpha * dr[i + 1]) > 0.0)) {
                return false;
            }
        }
        return true;
    }

    // φ's first and second derivatives in α: with s = t² − |r|² a point,
    // τ·Δt − Σ s′/s and Σ ((s′/s)² − s″/s).
    void Slopes(double alpha, double& slope, double& curvature) const {
        const double ta = t + alpha * dt;
        slope = tau * dt;
        curvature = 0.0;
        for (std::size_t i = 0; i < r.size(); i += 2) {
            const double r0 = r[i] + alpha * dr[i];
            const double r1 = r[i + 1] + alpha * dr[i + 1];
            const double ds = 2.0 * (ta * dt - (r0 * dr[i] + r1 * dr[i + 1]));
            const double dds = 2.0 * (dt * dt - (dr[i] * dr[i] + dr[i + 1] * dr[i + 1]));
            const double slack = Slack(ta, r0, r1);
            const double q = ds / slack;
            slope -= q;
            curvature += q * q - dds / slack;
        }
    }
};

// The step length: the Newton step, shortened to stay inside the cones, and
// to φ's minimum along it should φ rise before its end; 0 when φ falls
// nowhere along it.
//
// The minimum is found by Newton's method on the derivative, kept inside the
// bracket [low, high] of its sign change (bisected where Newton leaves it),
// until a step moves less than kLineTolerance of the step length.
double StepLength(const Line& line) {
    double alpha = 1.0;
    bool feasible = line.Feasible(alpha);
    for (int i = 0; i < kHalvings && !feasible; ++i) {
        alpha *= 0.5;
        feasible = line.Feasible(alpha);
    }
    if (!feasible) {
        return 0.0;
    }
    double slope = 0.0;
    double curvature = 0.0;
    line.Slopes(alpha, slope, curvature);
    if (!(slope > 0.0)) {
        return alpha;
    }
    double low = 0.0;
    double high = alpha;
    double x = 0.5 * alpha;
    for (int i = 0; i < kLineIterations; ++i) {
        line.Slopes(x, slope, curvature);
        if (slope > 0.0) {
            high = x;
        } else {
            low = x;
        }
        double next = x - slope / curvature;
        if (!(next > low && next < high)) {
            next = 0.5 * (low + high);
        }
        const bool close = std::fabs(next - x) <= kLineTolerance * alpha;
        x = next;
        if (close) {
            break;
        }
    }
    // Where φ rose at every point tried, it falls only before the first
    // of them: as good as nowhere.
    return low > 0.0 ? x : 0.0;
}

// The path's own bound at a point of Newton decrement λ (its square given)
// for τ and the barrier's parameter ν (2 a cone): t* ≥ t − (ν + (λ + √ν)·λ /
// (1 − λ)) / τ for λ < 1, the bound of a self-concordant barrier's
// approximately central points. 0 farther from the path.
double PathBound(double t, double tau, double nu, double decrement) {
    const double lambda = std::sqrt(decrement);
    if (!(lambda < kPathDecrement)) {
        return 0.0;
    }
    const double gap = (nu + (lambda + std::sqrt(nu)) * lambda / (1.0 - lambda)) / tau;
    return t - gap;
}

std::vector<double> RealCoordinates(const std::vector<Complex>& taps, bool realTaps) {
    std::vector<double> z;
    for (const Complex& x : taps) {
        z.push_back(x.Real());
        if (!realTaps) {
            z.push_back(x.Imag());
        }
    }
    return z;
}

std::vector<Complex> Taps(const std::vector<double>& z, bool realTaps) {
    std::vector<Complex> taps;
    const std::size_t stride = realTaps ? 1 : 2;
    for (std::size_t j = 0; j < z.size(); j += stride) {
        taps.emplace_back(z[j], realTaps ? 0.0 : z[j + 1]);
    }
    return taps;
}

// A power of two near 1 / max w·|H| (1 where that is 0 or not finite),
// within 2^±1000 so that it and its inverse are normal.
double ScaleOf(std::size_t n, const Complex* H, const std::vector<double>& w) {
    double largest = 0.0;
    for (std::size_t p = 0; p < n; ++p) {
        if (w[p] > 0.0) {
            const double e = w[p] * Magnitude(H[p]);
            largest = e > largest ? e : largest;
        }
    }
    if (!(largest > 0.0) || !std::isfinite(largest)) {
        return 1.0;
    }
    int exponent = 0;
    std::frexp(largest, &exponent);
    exponent = exponent > 1000 ? 1000 : (exponent < -1000 ? -1000 : exponent);
    return std::ldexp(1.0, -exponent);
}

// The rows of the chosen points.
Rows Subset(const Rows& all, const std::vector<bool>& chosen) {
    Rows rows;
    rows.m = all.m;
    rows.lags = all.lags;
    for (std::size_t i = 0; i < all.count; ++i) {
        if (!chosen[i]) {
            continue;
        }
        rows.values.insert(rows.values.end(), all.Re(i), all.Re(i) + 2 * all.m);
        rows.target.push_back(all.target[2 * i]);
        rows.target.push_back(all.target[2 * i + 1]);
        rows.index.push_back(all.index[i]);
        rows.weight.push_back(all.weight[i]);
        rows.units.insert(rows.units.end(), all.UnitsRe(i), all.UnitsRe(i) + 2 * all.lags);
        ++rows.count;
    }
    return rows;
}

}  // namespace

bool BarrierAffordable(std::size_t n, const ChebyshevDesign& design) {
    if (Coordinates(design) == 0) {
        return false;  // no taps: nothing to move, the error is what it is
    }
    const auto m = static_cast<double>(Coordinates(design)) + 1.0;
    return static_cast<double>(n) * m * m <= kLargestWork;
}

namespace {

// The barrier on the points of `rows` alone, from the taps' coordinates
// `start`: a relaxation of the whole problem, so that its bounds bound the
// whole problem's optimum too. It works in the taps' own coordinates, its
// Newton systems formed by LagSums, until a step there loses more than
// kDrift to rounding (an ill-conditioned design, or a path that makes it
// so); from then on, and for every later call (`basisOnly`), in the
// orthonormal basis.
BarrierResult RunBarrier(Rows rows, std::size_t n, const ChebyshevDesign& design,
                         const std::vector<double>& start, double known, double tolerance,
                         const DualBound& bound, bool& basisOnly) {
    Basis basis;
    std::vector<double> z = start;
    if (basisOnly) {
        basis = Orthonormalise(rows, design.stop);
        z = ToBasis(basis, start);
    }
    std::size_t m = rows.m;
    const auto tapsAt = [&](const std::vector<double>& at) {
        return Taps(basisOnly ? FromBasis(basis, at) : at, design.realTaps);
    };
    std::vector<double> r(2 * rows.count);
    std::vector<double> dr(2 * rows.count);
    Residual(rows, z, r);

    BarrierResult result;
    result.taps = Taps(start, design.realTaps);
    result.lower = known;
    for (std::size_t i = 0; i < rows.count; ++i) {
        const double e = std::sqrt(r[2 * i] * r[2 * i] + r[2 * i + 1] * r[2 * i + 1]);
        result.upper = e > result.upper ? e : result.upper;
    }
    if (!(result.upper > 0.0)) {
        return result;
    }
    double t = result.upper * (1.0 + kHeadroom);
    // τ where φ's derivative in t vanishes at the start.
    double tau = 0.0;
    for (std::size_t i = 0; i < rows.count; ++i) {
        tau += 2.0 * t / Slack(t, r[2 * i], r[2 * i + 1]);
    }
    const double points = static_cast<double>(rows.count);
    // Or, where a bound is known, τ whose path's gap is the start's.
    if (known > 0.0 && known < t) {
        const double gapped = 2.0 * points / (t - known);
        tau = gapped > tau ? gapped : tau;
    }
    constexpr Accuracy kOnce{1, std::numeric_limits<double>::infinity()};
    constexpr Accuracy kUntilClose{kRefinements, kDrift};
    Newton newton;
    newton.dual.assign(n, 0.0);
    Normal normal;
    std::vector<double> step;
    bool centred = false;
    while (result.steps < kMostSteps) {
        design.stop.Check();
        if (basisOnly) {
            AssembleNormal(rows, r, t, design.stop, newton, normal);
        } else {
            AssembleByLags(rows, r, t, design.stop, design.nTaps, design.realTaps, newton, normal);
        }
        if (newton.upper < result.upper) {
            result.upper = newton.upper;
            result.taps = tapsAt(z);
        }
        // A dual bound costs a least-squares fit: taken only once the path's
        // own gap is within the tolerance, where it may certify the taps.
        if (centred && 2.0 * points / tau <= tolerance * t) {
            const double lower = bound(newton.dual);
            result.lower = lower > result.lower ? lower : result.lower;
            ++result.bounds;
        }
        if (result.upper <= (1.0 + tolerance) * result.lower) {
            break;
        }
        double decrement = 0.0;
        const bool solved =
            SolveNormal(normal, tau, basisOnly ? kOnce : kUntilClose, design.stop, step, decrement);
        if (!solved && !basisOnly) {
            basisOnly = true;
            basis = Orthonormalise(rows, design.stop);
            z = ToBasis(basis, z);
            m = rows.m;
            Residual(rows, z, r);
            centred = false;  // its bound is taken
            continue;
        }
        if (!solved) {
            Assemble(rows, r, t, design.stop, newton);
            if (!SolveNewton(newton, tau, design.stop, step, decrement)) {
                break;
            }
        }
        const double path = PathBound(t, tau, 2.0 * points, decrement);
        result.lower = path > result.lower ? path : result.lower;
        if (result.upper <= (1.0 + tolerance) * result.lower) {
            break;
        }
        ++result.steps;
        std::vector<double> dz(step.begin(), step.begin() + static_cast<std::ptrdiff_t>(m));
        for (std::size_t i = 0; i < rows.count; ++i) {
            dr[2 * i] = Dot(rows.Re(i), dz);
            dr[2 * i + 1] = Dot(rows.Im(i), dz);
        }
        const double alpha = StepLength(Line{r, dr, t, step[m], tau});
        if (alpha > 0.0) {
            for (std::size_t j = 0; j < m; ++j) {
                z[j] += alpha * step[j];
            }
            t += alpha * step[m];
            // The residuals as the line search found them inside the cones.
            for (std::size_t i = 0; i < r.size(); ++i) {
                r[i] += alpha * dr[i];
            }
        }
        // Centred (or as centred as rounding allows): a larger τ, unless the
        // path's gap is already lost in the rounding of t.
        centred = decrement <= kCentred || alpha == 0.0;
        if (centred && 2.0 * points / tau > kNegligibleGap * t) {
            tau *= kGrowth;
        } else if (alpha == 0.0) {
            break;
        }
    }
    return result;
}

}  // namespace

BarrierResult SolveByBarrier(std::size_t n, const Complex* H, const std::vector<double>& w,
                             const ChebyshevDesign& design, const std::vector<Complex>& start,
                             double known, double tolerance, const DualBound& bound) {
    // The problem scaled by a power of two that brings the largest w·|H| near
    // 1 (exactly, and back at the end), so that no square overflows or
    // vanishes whatever the magnitude of H.
    const double scale = ScaleOf(n, H, w);
    std::vector<Complex> scaled(n);
    for (std::size_t p = 0; p < n; ++p) {
        scaled[p] = Scaled(H[p], scale);
    }
    const DualBound scaledBound = [&](const std::vector<double>& v) { return bound(v) * scale; };
    const Rows all = BuildRows(n, scaled.data(), w, design);
    std::vector<double> z = RealCoordinates(start, design.realTaps);
    for (double& x : z) {
        x *= scale;
    }
    std::vector<double> r(2 * all.count);
    std::vector<double> error(all.count);
    const auto errors = [&](const std::vector<double>& at) {
        Residual(all, at, r);
        double largest = 0.0;
        for (std::size_t i = 0; i < all.count; ++i) {
            error[i] = std::sqrt(r[2 * i] * r[2 * i] + r[2 * i + 1] * r[2 * i + 1]);
            largest = error[i] > largest ? error[i] : largest;
        }
        return largest;
    };
    BarrierResult result;
    result.taps = Taps(z, design.realTaps);
    result.upper = errors(z);
    result.lower = known * scale;
    // The points whose error is near the largest: those the optimum's
    // extremal points are found among. The others join once the taps
    // exceed the bound there.
    bool basisOnly = false;
    std::vector<bool> chosen(all.count);
    for (std::size_t i = 0; i < all.count; ++i) {
        chosen[i] = error[i] >= kActive * result.upper;
    }
    while (result.upper > (1.0 + tolerance) * result.lower) {
        const BarrierResult part = RunBarrier(Subset(all, chosen), n, design, z, result.lower,
                                              tolerance, scaledBound, basisOnly);
        result.steps += part.steps;
        result.bounds += part.bounds;
        result.lower = part.lower > result.lower ? part.lower : result.lower;
        const std::vector<double> candidate = RealCoordinates(part.taps, design.realTaps);
        const double upper = errors(candidate);
        if (upper < result.upper) {
            result.upper = upper;
            result.taps = part.taps;
            z = candidate;
        }
        bool grown = false;
        for (std::size_t i = 0; i < all.count; ++i) {
            if (!chosen[i] && error[i] > result.lower) {
                chosen[i] = true;
                grown = true;
            }
        }
        if (!grown) {
            break;
        }
    }
    const double unscale = 1.0 / scale;
    for (Complex& x : result.taps) {
        x = Scaled(x, unscale);
    }
    result.upper *= unscale;
    result.lower *= unscale;
    return result;
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
