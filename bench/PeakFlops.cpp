#include "PeakFlops.h"

#include <algorithm>
#include <chrono>

namespace fir_bench {
namespace {

// Chains of multiplies by 1 and adds of 0: the values never change, so no
// overflow or subnormal slows the units, but the compiler cannot know that.
template <class V, int kChains>
__attribute__((always_inline)) inline double Chains(long rounds, double one, double zero) {
    V m[kChains];
    V a[kChains];
    for (int c = 0; c < kChains; ++c) {
        m[c] = V{} + (1.0 + c);
        a[c] = V{} + (2.0 + c);
    }
    for (long r = 0; r < rounds; ++r) {
#pragma GCC unroll 16
        for (int c = 0; c < kChains; ++c) {
            m[c] = m[c] * one;
            a[c] = a[c] + zero;
        }
    }
    double sum = 0;
    for (int c = 0; c < kChains; ++c) {
        for (int l = 0; l < static_cast<int>(sizeof(V) / sizeof(double)); ++l) {
            sum += m[c][l] + a[c][l];
        }
    }
    return sum;
}

using V2 = double __attribute__((vector_size(16)));

template <int kChains>
double Sse2(long rounds, double one, double zero) {
    return Chains<V2, kChains>(rounds, one, zero);
}

#if defined(__x86_64__)
using V4 = double __attribute__((vector_size(32)));
template <int kChains>
__attribute__((target("avx2"))) double Avx2(long rounds, double one, double zero) {
    return Chains<V4, kChains>(rounds, one, zero);
}
#endif

volatile double gOne = 1.0;
volatile double gZero = 0.0;
volatile double gSink = 0.0;

template <double (*loop)(long, double, double)>
double Rate(int lanes, int chains) {
    constexpr long kRounds = 20'000'000;
    double best = 0;
    for (int trial = 0; trial < 5; ++trial) {
        const auto start = std::chrono::steady_clock::now();
        gSink = loop(kRounds, gOne, gZero);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, 2.0 * chains * lanes * static_cast<double>(kRounds) / took.count());
    }
    return best;
}

}  // namespace

double MeasurePeakFlops() {
    double peak = std::max({Rate<Sse2<6>>(2, 6), Rate<Sse2<8>>(2, 8)});
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        peak = std::max({peak, Rate<Avx2<6>>(4, 6), Rate<Avx2<7>>(4, 7), Rate<Avx2<8>>(4, 8)});
    }
#endif
    return peak;
}

}  // namespace fir_bench
