// What the guard over the caller's floating-point modes costs a call in the
// default environment, where it only reads the modes and compares them:
// CalculateBeta's computing function bare, the same behind the guard, and the
// public member through the shared library (the guard and the library's call
// path). Reading MXCSR waits for the arithmetic before it, so the calls run
// two ways: independent of each other, as a loop over many readings runs
// them, and chained, each call's readings depending on the previous result,
// which shows the guard's own latency.
#include <benchmark/benchmark.h>
#include <callguard/CallGuard.h>
#include <hwmath/IPMath.h>

#include <algorithm>
#include <vector>

#include "iq/IQFormulas.h"

namespace {

namespace Hardware = Morvek::Vantra::Hardware;

double Bare(double i, double q, double iq) { return Hardware::detail::CalculateBeta(i, q, iq); }

double Guarded(double i, double q, double iq) {
    const Morvek::Vantra::CallGuard::Guard guard;
    return Hardware::detail::CalculateBeta(i, q, iq);
}

template <double (*Beta)(double, double, double)>
void Independent(benchmark::State& state) {
    double q = -2.9;
    for (auto _ : state) {
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(Beta(-3.1, q, -1.0));
    }
}

template <double (*Beta)(double, double, double)>
void Chained(benchmark::State& state) {
    double q = -2.9;
    for (auto _ : state) {
        // 0·β is a zero, but one that waits for β.
        q = -2.9 + 0.0 * Beta(-3.1, q, -1.0);
    }
    benchmark::DoNotOptimize(q);
}

// The fastest repetition is the one a shared machine disturbed least.
double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

BENCHMARK(Independent<Bare>)->Name("CalculateBeta/bare")->ComputeStatistics("min", Fastest);
BENCHMARK(Independent<Guarded>)->Name("CalculateBeta/guarded")->ComputeStatistics("min", Fastest);
BENCHMARK(Independent<Hardware::IPMath::CalculateBeta>)
    ->Name("CalculateBeta/public")
    ->ComputeStatistics("min", Fastest);
BENCHMARK(Chained<Bare>)->Name("CalculateBeta/chained/bare")->ComputeStatistics("min", Fastest);
BENCHMARK(Chained<Guarded>)
    ->Name("CalculateBeta/chained/guarded")
    ->ComputeStatistics("min", Fastest);
BENCHMARK(Chained<Hardware::IPMath::CalculateBeta>)
    ->Name("CalculateBeta/chained/public")
    ->ComputeStatistics("min", Fastest);

}  // namespace

BENCHMARK_MAIN();
