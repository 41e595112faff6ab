// Eigen's solutions, compiled once with the project's flags and once at -O3
// for this machine (FIR_EIGEN_VARIANT names the copy).
#include <Eigen/Dense>
#include <cmath>
#include <complex>

#include "Peers.h"

namespace {

using Matrix = Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic>;
using Vector = Eigen::Matrix<std::complex<double>, Eigen::Dynamic, 1>;

// The design matrix and the responses of a call.
struct System {
    Matrix A;
    Vector b;
};

System Build(double fs, int nTaps, int n, const double* H, const double* F) {
    fir_bench::Problem problem{fs, nTaps, {}, {F, F + n}};
    for (int p = 0; p < n; ++p) {
        problem.H.emplace_back(H[2 * p], H[2 * p + 1]);
    }
    System system{Matrix(n, nTaps), Eigen::Map<const Vector>(problem.H.data(), n)};
    fir_bench::ForEachDesignElement(problem, [&](int p, int t, double re, double im) {
        system.A(p, t) = {re, im};
    });
    return system;
}

void Out(const Vector& x, double* taps) {
    for (Eigen::Index t = 0; t < x.size(); ++t) {
        taps[2 * t] = x(t).real();
        taps[2 * t + 1] = x(t).imag();
    }
}

}  // namespace

#define FIR_CONCAT2(a, b) a##b
#define FIR_CONCAT(a, b) FIR_CONCAT2(a, b)

// The same normal equations as ours, step for step: A^H·A, its inverse, the
// pseudo-inverse times the responses.
extern "C" void FIR_CONCAT(FirEigenNormal, FIR_EIGEN_VARIANT)(double fs, int nTaps, int n,
                                                              const double* H, const double* F,
                                                              double* taps) {
    const auto [A, b] = Build(fs, nTaps, n, H, F);
    const Matrix G = A.adjoint() * A;
    const Matrix Gi = G.inverse();
    const Matrix P = Gi * A.adjoint();
    Out(P * b, taps);
}

// Householder QR least squares of A·x = b.
extern "C" void FIR_CONCAT(FirEigenQr, FIR_EIGEN_VARIANT)(double fs, int nTaps, int n,
                                                          const double* H, const double* F,
                                                          double* taps) {
    const auto [A, b] = Build(fs, nTaps, n, H, F);
    Out(A.householderQr().solve(b), taps);
}
