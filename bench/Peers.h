#pragma once

// The other libraries' least-squares solutions of the same design, for the
// benchmark's comparison. Each peer builds the same design matrix with the
// same cosines and sines, then solves in its own way; its taps are close to
// ours, not equal.
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Angles.h"

namespace fir_bench {

using Taps = std::vector<std::complex<double>>;

struct Problem {
    double fs;
    int nTaps;
    std::vector<std::complex<double>> H;
    std::vector<double> F;
};

struct Peer {
    std::string name;
    std::string what;
    Taps (*solve)(const Problem&);
};

// The peers this build has, in the order of the table.
std::vector<Peer> Peers();

// Element (p, t) of the design matrix, exactly as the library forms it.
template <class Store>
void ForEachDesignElement(const Problem& problem, Store store) {
    const int n = static_cast<int>(problem.H.size());
    namespace design = Morvek::Vantra::Hardware::detail;
    const int c = design::CentreTap(problem.nTaps);
    for (int p = 0; p < n; ++p) {
        const double w = design::AngleStep(problem.fs, problem.F[static_cast<std::size_t>(p)]);
        for (int t = 0; t < problem.nTaps; ++t) {
            const Morvek::Vantra::Linalg::Complex e = design::DesignElement(t - c, w);
            store(p, t, e.Real(), e.Imag());
        }
    }
}

}  // namespace fir_bench

// The entry points of the Eigen peer, one shared library per compiler setting.
#define FIR_EIGEN_DECLARE(variant)                                                    \
    extern "C" __attribute__((visibility("default"))) void FirEigenNormal##variant(   \
        double fs, int nTaps, int n, const double* H, const double* F, double* taps); \
    extern "C" __attribute__((visibility("default"))) void FirEigenQr##variant(       \
        double fs, int nTaps, int n, const double* H, const double* F, double* taps);
FIR_EIGEN_DECLARE(Flags)
FIR_EIGEN_DECLARE(Native)
