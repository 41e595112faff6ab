#include "Peers.h"

namespace fir_bench {

#if defined(FIR_BENCH_LAPACK)
Taps OpenBlasNormal(const Problem& problem);
Taps LapackQr(const Problem& problem);
Taps LapackSvd(const Problem& problem);
#endif

namespace {

#if defined(FIR_BENCH_EIGEN)
template <void (*solve)(double, int, int, const double*, const double*, double*)>
Taps Eigen(const Problem& problem) {
    Taps taps(static_cast<std::size_t>(problem.nTaps));
    solve(problem.fs, problem.nTaps, static_cast<int>(problem.H.size()),
          reinterpret_cast<const double*>(problem.H.data()), problem.F.data(),
          reinterpret_cast<double*>(taps.data()));
    return taps;
}
#endif

}  // namespace

std::vector<Peer> Peers() {
    std::vector<Peer> peers;
#if defined(FIR_BENCH_EIGEN)
    peers.push_back(
        {"eigen", "Eigen, our flags: A^H*A, inverse(), *A^H, *b", Eigen<FirEigenNormalFlags>});
    peers.push_back(
        {"eigen-native", "Eigen, -O3 -march=native: the same steps", Eigen<FirEigenNormalNative>});
    peers.push_back({"eigen-qr", "Eigen, -O3 -march=native: householderQr().solve(b)",
                     Eigen<FirEigenQrNative>});
#endif
#if defined(FIR_BENCH_LAPACK)
    peers.push_back(
        {"openblas", "OpenBLAS, 1 thread: zherk, zgetrf, zgetri, zgemm, zgemv", OpenBlasNormal});
    peers.push_back({"zgels", "LAPACKE zgels (QR least squares) on OpenBLAS, 1 thread", LapackQr});
    peers.push_back({"zgelsd",
                     "LAPACKE zgelsd (SVD least squares, numpy.linalg.lstsq's) on "
                     "OpenBLAS, 1 thread",
                     LapackSvd});
#endif
    return peers;
}

}  // namespace fir_bench
