#include "PeakFlops.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace fir_bench {
namespace {

// kMul chains of multiplies by 1 and kAdd chains of adds of 0, kDeep
// dependent instructions each a round, or with kAdd < 0, kMul chains that
// each take a multiply and then an add a round: the values never change, so
// no overflow or subnormal slows the units, but the compiler cannot know
// that. A core with separate multiply and add pipes needs both kinds at once,
// and enough chains of each to cover the latency of every pipe.
template <class V, int kMul, int kAdd, int kDeep>
__attribute__((always_inline)) inline double Chains(long rounds, double one, double zero) {
    constexpr bool kAlternate = kAdd < 0;
    constexpr int kAdds = kAlternate ? 1 : kAdd;
    V m[kMul];
    V a[kAdds];
    for (int c = 0; c < kMul; ++c) {
        m[c] = V{} + (1.0 + c);
    }
    for (int c = 0; c < kAdds; ++c) {
        a[c] = V{} + (2.0 + c);
    }
    for (long r = 0; r < rounds; ++r) {
#pragma GCC unroll 4
        for (int d = 0; d < kDeep; ++d) {
#pragma GCC unroll 16
            for (int c = 0; c < kMul; ++c) {
                m[c] = m[c] * one;
            }
#pragma GCC unroll 16
            for (int c = 0; c < kMul && kAlternate; ++c) {
                m[c] = m[c] + zero;
            }
#pragma GCC unroll 16
            for (int c = 0; c < kAdd; ++c) {
                a[c] = a[c] + zero;
            }
        }
    }
    double sum = 0;
    for (int c = 0; c < kMul; ++c) {
        for (int l = 0; l < static_cast<int>(sizeof(V) / sizeof(double)); ++l) {
            sum += m[c][l];
        }
    }
    for (int c = 0; c < kAdds; ++c) {
        for (int l = 0; l < static_cast<int>(sizeof(V) / sizeof(double)); ++l) {
            sum += a[c][l];
        }
    }
    return sum;
}

using V2 = double __attribute__((vector_size(16)));
template <int kMul, int kAdd, int kDeep>
double Sse2(long rounds, double one, double zero) {
    return Chains<V2, kMul, kAdd, kDeep>(rounds, one, zero);
}

#if defined(__x86_64__)
using V4 = double __attribute__((vector_size(32)));
using V8 = double __attribute__((vector_size(64)));
template <int kMul, int kAdd, int kDeep>
__attribute__((target("avx2"))) double Avx2(long rounds, double one, double zero) {
    return Chains<V4, kMul, kAdd, kDeep>(rounds, one, zero);
}
template <int kMul, int kAdd, int kDeep>
__attribute__((target("avx512f"))) double Avx512(long rounds, double one, double zero) {
    return Chains<V8, kMul, kAdd, kDeep>(rounds, one, zero);
}
#endif

volatile double gOne = 1.0;
volatile double gZero = 0.0;
volatile double gSink = 0.0;

template <template <int, int, int> class Loop, int kMul, int kAdd, int kDeep>
double Rate(int lanes) {
    constexpr long kRounds = 10'000'000;
    double best = 0;
    for (int trial = 0; trial < 5; ++trial) {
        const auto start = std::chrono::steady_clock::now();
        gSink = Loop<kMul, kAdd, kDeep>::run(kRounds, gOne, gZero);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const double flops = double(kAdd < 0 ? 2 * kMul : kMul + kAdd) * kDeep * lanes *
                             static_cast<double>(kRounds);
        best = std::max(best, flops / took.count());
    }
    return best;
}

// The mixes measured: the best of them is the peak. Eight multiply and six
// add chains two deep cover two multiply pipes of latency 3 and two add pipes
// of latency 2; yet on a shared Zen 5 core fourteen chains of a multiply and
// an add each measured 25–30 % higher at 256 bits (44–47 against 34–35
// GFlop/s) and alike at 512, and twelve and twelve chains higher at times at
// 512. Wider mixes than these spill registers.
template <template <int, int, int> class Loop>
double BestMix(int lanes) {
    return std::max({Rate<Loop, 8, 6, 2>(lanes), Rate<Loop, 14, -1, 1>(lanes),
                     Rate<Loop, 12, -1, 1>(lanes), Rate<Loop, 12, 12, 1>(lanes)});
}

template <int kMul, int kAdd, int kDeep>
struct Sse2Loop {
    static constexpr auto run = Sse2<kMul, kAdd, kDeep>;
};
#if defined(__x86_64__)
template <int kMul, int kAdd, int kDeep>
struct Avx2Loop {
    static constexpr auto run = Avx2<kMul, kAdd, kDeep>;
};
template <int kMul, int kAdd, int kDeep>
struct Avx512Loop {
    static constexpr auto run = Avx512<kMul, kAdd, kDeep>;
};
#endif

}  // namespace

double MeasurePeakFlops(int lanes) {
    switch (lanes) {
        case 2:
            return BestMix<Sse2Loop>(2);
#if defined(__x86_64__)
        case 4:
            return __builtin_cpu_supports("avx2") ? BestMix<Avx2Loop>(4) : 0.0;
        case 8:
            return __builtin_cpu_supports("avx512f") ? BestMix<Avx512Loop>(8) : 0.0;
#endif
        default:
            return 0.0;
    }
}

std::string ProcessorModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                return line.substr(line.find_first_not_of(" \t", colon + 1));
            }
        }
    }
    return "unknown processor";
}

}  // namespace fir_bench
