// OpenBLAS on one thread: the same normal equations with zherk, zgetrf,
// zgetri and zgemm, LAPACK's QR least squares zgels, and its SVD least
// squares zgelsd at numpy.linalg.lstsq's rcond (lstsq calls zgelsd).
#include <cmath>
#include <complex>
#include <vector>

// LAPACKE's complex types as C++ ones, instead of C99's _Complex.
#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <cblas.h>
#include <lapacke.h>

#include "Peers.h"

namespace fir_bench {

namespace {

using Z = std::complex<double>;

// Column-major, as LAPACK takes it.
std::vector<Z> Design(const Problem& problem) {
    const auto n = static_cast<std::ptrdiff_t>(problem.H.size());
    std::vector<Z> A(static_cast<std::size_t>(n * problem.nTaps));
    ForEachDesignElement(problem, [&](int p, int t, double re, double im) {
        A[static_cast<std::size_t>(t * n + p)] = {re, im};
    });
    return A;
}

}  // namespace

Taps OpenBlasNormal(const Problem& problem) {
    openblas_set_num_threads(1);
    const int n = static_cast<int>(problem.H.size());
    const int T = problem.nTaps;
    const std::vector<Z> A = Design(problem);
    std::vector<Z> G(static_cast<std::size_t>(T) * T);
    cblas_zherk(CblasColMajor, CblasUpper, CblasConjTrans, T, n, 1.0, A.data(), n, 0.0, G.data(),
                T);
    for (int j = 0; j < T; ++j) {
        for (int i = j + 1; i < T; ++i) {
            G[static_cast<std::size_t>(j) * T + i] =
                std::conj(G[static_cast<std::size_t>(i) * T + j]);
        }
    }
    std::vector<lapack_int> pivots(static_cast<std::size_t>(T));
    LAPACKE_zgetrf(LAPACK_COL_MAJOR, T, T, G.data(), T, pivots.data());
    LAPACKE_zgetri(LAPACK_COL_MAJOR, T, G.data(), T, pivots.data());
    std::vector<Z> P(static_cast<std::size_t>(T) * n);
    const Z one = 1.0;
    const Z zero = 0.0;
    cblas_zgemm(CblasColMajor, CblasNoTrans, CblasConjTrans, T, n, T, &one, G.data(), T, A.data(),
                n, &zero, P.data(), T);
    Taps taps(static_cast<std::size_t>(T));
    cblas_zgemv(CblasColMajor, CblasNoTrans, T, n, &one, P.data(), T, problem.H.data(), 1, &zero,
                taps.data(), 1);
    return taps;
}

Taps LapackQr(const Problem& problem) {
    openblas_set_num_threads(1);
    const int n = static_cast<int>(problem.H.size());
    const int T = problem.nTaps;
    std::vector<Z> A = Design(problem);
    std::vector<Z> b = problem.H;
    LAPACKE_zgels(LAPACK_COL_MAJOR, 'N', n, T, 1, A.data(), n, b.data(), n);
    b.resize(static_cast<std::size_t>(T));
    return b;
}

Taps LapackSvd(const Problem& problem) {
    openblas_set_num_threads(1);
    const int n = static_cast<int>(problem.H.size());
    const int T = problem.nTaps;
    std::vector<Z> A = Design(problem);
    std::vector<Z> b = problem.H;
    if (n < T) {
        b.resize(static_cast<std::size_t>(T));
    }
    std::vector<double> s(static_cast<std::size_t>(n < T ? n : T));
    lapack_int rank = 0;
    const double rcond = 2.220446049250313e-16 * (n > T ? n : T);
    LAPACKE_zgelsd(LAPACK_COL_MAJOR, n, T, 1, A.data(), n, b.data(), n > T ? n : T, s.data(), rcond,
                   &rank);
    b.resize(static_cast<std::size_t>(T));
    return b;
}

}  // namespace fir_bench
