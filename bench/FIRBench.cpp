// The FIR design's speed: the vector road against the plain road and other
// libraries, per phase against the core's arithmetic peak, and the memory a
// call takes. After Google Benchmark's own report it prints a summary table.
//
//   fir_bench [--fir_large] [benchmark flags]
//
// --fir_large adds 1024 taps × 4096 points (the plain road alone takes
// about a minute there).
#include <benchmark/benchmark.h>
#include <linalg/Matrix.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "HeldBytes.h"
#include "PeakFlops.h"
#include "Peers.h"
#include "fir/FIRDesign.h"
#include "fir/FIRKernels.h"
#include "fir/FastDesign.h"

namespace {

namespace hw = Morvek::Vantra::Hardware::detail;
namespace fir = Morvek::Vantra::Hardware::detail::fir;
using Morvek::Vantra::Linalg::Complex;
using Morvek::Vantra::Linalg::Matrix;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Size {
    int nTaps;
    int nPoints;
    std::string Name() const { return std::to_string(nTaps) + "x" + std::to_string(nPoints); }
};

// Points over the whole circle, -fs/2 to fs/2: a well-conditioned design of a
// delay of 3.3 samples with a gain tilt.
fir_bench::Problem MakeProblem(Size size) {
    fir_bench::Problem problem{1000.0, size.nTaps, {}, {}};
    for (int p = 0; p < size.nPoints; ++p) {
        const double f = -500.0 + 1000.0 * p / size.nPoints;
        const double gain = 1.0 + f / 2000.0;
        const double phi = -hw::kTwoPi * f * 3.3 / 1000.0;
        problem.F.push_back(f);
        problem.H.emplace_back(gain * std::cos(phi), gain * std::sin(phi));
    }
    return problem;
}

struct Arrays {
    std::vector<Complex> H;
    std::vector<double> F;
    explicit Arrays(const fir_bench::Problem& problem) : F(problem.F) {
        for (const auto& h : problem.H) {
            H.emplace_back(h.real(), h.imag());
        }
    }
};

// What the runs found, for the summary: the fastest call seen, and the
// fastest time of each phase. Other work on the machine only ever slows a
// run down, so the least time is the one that measures the code.
constexpr double kNever = 1e300;

void Keep(double& slot, double seconds) { slot = slot == 0 ? seconds : std::min(slot, seconds); }

struct Phases {
    double design = kNever, gram = kNever, inverse = kNever, product = kNever, taps = kNever;
    double Total() const { return design + gram + inverse + product + (taps < kNever ? taps : 0); }
    void Keep(const Phases& run) {
        design = std::min(design, run.design);
        gram = std::min(gram, run.gram);
        inverse = std::min(inverse, run.inverse);
        product = std::min(product, run.product);
        taps = std::min(taps, run.taps);
    }
};
std::map<std::string, std::map<std::string, double>> gSeconds;  // size -> road -> s
std::map<std::string, Phases> gVectorPhases;
// Each phase's least time multiplied by the peak measured around the same
// repetition: a phase's share of the peak is its flops over this, so that a
// phase is held against the peak of the same moment of a shared machine.
std::map<std::string, Phases> gVectorPeakFlops;
std::map<std::string, Phases> gPlainPhases;

void Vector(benchmark::State& state, Size size) {
    const Arrays a(MakeProblem(size));
    double best = kNever;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(hw::CreateFIRFilter(
            hw::FIRRoad::Automatic, 1000.0, static_cast<std::int16_t>(size.nTaps),
            static_cast<std::int16_t>(size.nPoints), a.H.data(), a.F.data()));
        best = std::min(best, Seconds(start));
    }
    Keep(gSeconds[size.Name()]["vector"], best);
}

// Designs whose every tap is NaN, or whose Gram matrix has rank one, as the
// regular one of the same size but for one flaw: they must cost no more than
// it does.
enum class Flaw { NaNFrequency, ZeroFs, AllAtZero, OneFrequency };
constexpr Flaw kFlaws[] = {Flaw::NaNFrequency, Flaw::ZeroFs, Flaw::AllAtZero, Flaw::OneFrequency};

const char* Name(Flaw flaw) {
    switch (flaw) {
        case Flaw::NaNFrequency:
            return "nan-frequency";
        case Flaw::ZeroFs:
            return "zero-fs";
        case Flaw::AllAtZero:
            return "all-at-zero";
        case Flaw::OneFrequency:
            return "one-frequency";
    }
    return "?";
}

void Degenerate(benchmark::State& state, Size size, Flaw flaw) {
    Arrays a(MakeProblem(size));
    double fs = 1000.0;
    switch (flaw) {
        case Flaw::NaNFrequency:
            a.F[a.F.size() / 2] = std::numeric_limits<double>::quiet_NaN();
            break;
        case Flaw::ZeroFs:
            fs = 0.0;
            break;
        case Flaw::AllAtZero:
            std::fill(a.F.begin(), a.F.end(), 0.0);
            break;
        case Flaw::OneFrequency:
            std::fill(a.F.begin(), a.F.end(), 123.4);
            break;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            hw::CreateFIRFilter(hw::FIRRoad::Automatic, fs, static_cast<std::int16_t>(size.nTaps),
                                static_cast<std::int16_t>(size.nPoints), a.H.data(), a.F.data()));
    }
}

const fir::Kernels& AutomaticKernels() { return *hw::KernelsFor(hw::FIRRoad::Automatic); }

void VectorPhases(benchmark::State& state, Size size) {
    const Arrays a(MakeProblem(size));
    const double before = fir_bench::MeasurePeakFlops();
    Phases best;
    for (auto _ : state) {
        Phases sum{0, 0, 0, 0, kNever};
        fir::FastDesign design(AutomaticKernels(), 1000.0, static_cast<std::int16_t>(size.nTaps),
                               static_cast<std::int16_t>(size.nPoints), a.H.data(), a.F.data());
        auto t = Clock::now();
        const bool finite = design.DesignMatrix() == fir::Outcome::Go;
        sum.design += Seconds(t);
        t = Clock::now();
        if (finite) {
            design.Gram();
        }
        sum.gram += Seconds(t);
        t = Clock::now();
        const bool inverted = finite && design.Inverse() == fir::Outcome::Go;
        sum.inverse += Seconds(t);
        t = Clock::now();
        benchmark::DoNotOptimize(design.Taps());
        sum.product += Seconds(t);
        if (!inverted) {
            state.SkipWithError("the vector road handed this design to the plain road");
        }
        best.Keep(sum);
    }
    // The loop is over, and with it the timing.
    const double peak = std::max(before, fir_bench::MeasurePeakFlops());
    gVectorPhases[size.Name()].Keep(best);
    gVectorPeakFlops[size.Name()].Keep(
        {best.design * peak, best.gram * peak, best.inverse * peak, best.product * peak, kNever});
}

// The plain road, phase by phase, exactly as PseudoInverse() and the design
// run it.
void PlainPhases(benchmark::State& state, Size size) {
    const fir_bench::Problem problem = MakeProblem(size);
    Phases& best = gPlainPhases[size.Name()];
    for (auto _ : state) {
        Phases sum{0, 0, 0, 0, 0};
        auto t = Clock::now();
        Matrix A(size.nPoints, size.nTaps);
        Matrix b(size.nPoints, 1);
        fir_bench::ForEachDesignElement(
            problem, [&](int p, int k, double re, double im) { A(p, k) = Complex(re, im); });
        for (int p = 0; p < size.nPoints; ++p) {
            b(p, 0) = Complex(problem.H[p].real(), problem.H[p].imag());
        }
        sum.design += Seconds(t);
        t = Clock::now();
        const Matrix H = A.HermitianTranspose();
        const Matrix G = H * A;
        sum.gram += Seconds(t);
        t = Clock::now();
        const Matrix Gi = G.Inverse();
        sum.inverse += Seconds(t);
        t = Clock::now();
        const Matrix P = Gi * H;
        sum.product += Seconds(t);
        t = Clock::now();
        benchmark::DoNotOptimize(P * b);
        sum.taps += Seconds(t);
        best.Keep(sum);
        Keep(gSeconds[size.Name()]["plain"], sum.Total());
    }
}

void PeerRun(benchmark::State& state, Size size, const fir_bench::Peer& peer) {
    const fir_bench::Problem problem = MakeProblem(size);
    double best = kNever;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(peer.solve(problem));
        best = std::min(best, Seconds(start));
    }
    Keep(gSeconds[size.Name()][peer.name], best);
}

// The most bytes a call held at once, on the given road.
std::size_t PeakBytes(Size size, hw::FIRRoad road) {
    const Arrays a(MakeProblem(size));
    return fir_bench::PeakBytesOf([&] {
        benchmark::DoNotOptimize(
            hw::CreateFIRFilter(road, 1000.0, static_cast<std::int16_t>(size.nTaps),
                                static_cast<std::int16_t>(size.nPoints), a.H.data(), a.F.data()));
    });
}

// The largest difference of a peer's taps from ours, against the largest tap.
double Deviation(Size size, const fir_bench::Peer& peer) {
    const fir_bench::Problem problem = MakeProblem(size);
    const Arrays a(problem);
    const auto ours =
        hw::CreateFIRFilter(hw::FIRRoad::Automatic, 1000.0, static_cast<std::int16_t>(size.nTaps),
                            static_cast<std::int16_t>(size.nPoints), a.H.data(), a.F.data());
    const auto theirs = peer.solve(problem);
    double diff = 0;
    double scale = 0;
    for (std::size_t t = 0; t < ours.size(); ++t) {
        const std::complex<double> z(ours[t].Real(), ours[t].Imag());
        diff = std::max(diff, std::abs(z - theirs[t]));
        scale = std::max(scale, std::abs(z));
    }
    return diff / scale;
}

void PrintSummary(const std::vector<Size>& sizes, const std::vector<fir_bench::Peer>& peers,
                  double peak) {
    std::printf(
        "\nPeak of one core without fused multiply-add: %.1f GFlop/s (the best of its"
        " measurements before and after the runs)\n",
        peak / 1e9);
    std::printf("Kernels: %s\n\n", AutomaticKernels().name);

    std::printf("Time of a call, ms, and how many times slower than the vector road:\n\n");
    std::printf("| taps × points | vector | plain |");
    for (const auto& peer : peers) {
        std::printf(" %s |", peer.name.c_str());
    }
    std::printf("\n|---|---|---|");
    for (std::size_t i = 0; i < peers.size(); ++i) {
        std::printf("---|");
    }
    std::printf("\n");
    for (const Size size : sizes) {
        auto& s = gSeconds[size.Name()];
        const double ours = s["vector"];
        if (ours == 0) {
            continue;
        }
        std::printf("| %d × %d | %.3f | %.3f (%.1f×) |", size.nTaps, size.nPoints, ours * 1e3,
                    s["plain"] * 1e3, s["plain"] / ours);
        for (const auto& peer : peers) {
            std::printf(" %.3f (%.2f×) |", s[peer.name] * 1e3, s[peer.name] / ours);
        }
        std::printf("\n");
    }

    std::printf(
        "\nPhases of the vector road, ms and share of the peak measured before and after"
        " the same repetition (the pseudo-inverse is folded into the taps, so Gi·H includes"
        " the taps):\n\n");
    std::printf(
        "| taps × points | design matrix | Gram | inverse | Gi·H + taps | plain: design,"
        " Gram, inverse, Gi·H, taps |\n|---|---|---|---|---|---|\n");
    for (const Size size : sizes) {
        const double T = size.nTaps;
        const double n = size.nPoints;
        const Phases& v = gVectorPhases[size.Name()];
        const Phases& f = gVectorPeakFlops[size.Name()];
        const Phases& p = gPlainPhases[size.Name()];
        if (v.gram == kNever) {
            continue;
        }
        // A complex multiply-add is 8 flops; the Gram takes its upper half.
        const double gram = 8 * n * T * (T + 1) / 2;
        const double inverse = 8 * T * T * (T - 1);
        const double product = 8 * T * T * n + 8 * T * n;
        std::printf("| %d × %d | %.2f | %.2f (%.0f%%) | %.2f (%.0f%%) | %.2f (%.0f%%) |",
                    size.nTaps, size.nPoints, v.design * 1e3, v.gram * 1e3, 100 * gram / f.gram,
                    v.inverse * 1e3, 100 * inverse / f.inverse, v.product * 1e3,
                    100 * product / f.product);
        if (p.gram == kNever) {
            std::printf(" not run |\n");
        } else {
            std::printf(" %.1f, %.1f, %.1f, %.1f, %.2f |\n", p.design * 1e3, p.gram * 1e3,
                        p.inverse * 1e3, p.product * 1e3, p.taps * 1e3);
        }
    }

    std::printf("\nPeak memory of a call, against 16·(points·taps + taps²) bytes:\n\n");
    std::printf("| taps × points | vector road | plain road |\n|---|---|---|\n");
    for (const Size size : sizes) {
        if (gSeconds[size.Name()]["vector"] == 0) {
            continue;
        }
        const double bound =
            16.0 * (double(size.nPoints) * size.nTaps + double(size.nTaps) * size.nTaps);
        const std::size_t vector = PeakBytes(size, hw::FIRRoad::Automatic);
        const std::size_t plain = PeakBytes(size, hw::FIRRoad::Plain);
        std::printf("| %d × %d | %.2f MB (%.3f×) | %.2f MB (%.2f×) |\n", size.nTaps, size.nPoints,
                    vector / 1e6, vector / bound, plain / 1e6, plain / bound);
    }

    const auto ran = std::find_if(sizes.rbegin(), sizes.rend(),
                                  [](Size size) { return gSeconds[size.Name()]["vector"] != 0; });
    if (!peers.empty() && ran != sizes.rend()) {
        std::printf(
            "\nLargest difference of the peers' taps from ours, relative to the largest"
            " tap, at %s:",
            ran->Name().c_str());
        for (const auto& peer : peers) {
            std::printf(" %s %.1e;", peer.name.c_str(), Deviation(*ran, peer));
        }
        std::printf("\n");
    }
    std::printf("\nPeers:\n");
    for (const auto& peer : peers) {
        std::printf("- %s: %s\n", peer.name.c_str(), peer.what.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Size> sizes = {{16, 64}, {64, 256}, {256, 1024}, {512, 2048}};
    std::vector<char*> args;
    bool minTimeGiven = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fir_large") == 0) {
            sizes.push_back({1024, 4096});
        } else {
            minTimeGiven |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    double peak = fir_bench::MeasurePeakFlops();
    const std::vector<fir_bench::Peer> peers = fir_bench::Peers();
    // Three repetitions of each fast road, of which the summary keeps the
    // fastest call: at the large sizes a repetition is a single call, and one
    // call alone shows mostly what else the machine did meanwhile. The plain
    // road runs once; a minute of it is plenty to measure. A minimum time on
    // the command line replaces these, which would otherwise override it.
    const auto fast = [minTimeGiven](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
        if (!minTimeGiven) {
            b->MinTime(0.5);
        }
    };
    for (const Size size : sizes) {
        const std::string name = size.Name();
        fast(benchmark::RegisterBenchmark(("vector/" + name).c_str(), Vector, size));
        fast(benchmark::RegisterBenchmark(("vector-phases/" + name).c_str(), VectorPhases, size));
        for (const Flaw flaw : kFlaws) {
            fast(benchmark::RegisterBenchmark(
                ("vector-degenerate/" + std::string(Name(flaw)) + "/" + name).c_str(), Degenerate,
                size, flaw));
        }
        benchmark::internal::Benchmark* plain =
            benchmark::RegisterBenchmark(("plain/" + name).c_str(), PlainPhases, size)
                ->Unit(benchmark::kMillisecond);
        if (!minTimeGiven) {
            plain->MinTime(0.2);
        }
        for (const auto& peer : peers) {
            fast(benchmark::RegisterBenchmark((peer.name + "/" + name).c_str(), PeerRun, size,
                                              peer));
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The peak is the best the core showed at any time of the run.
    peak = std::max(peak, fir_bench::MeasurePeakFlops());
    PrintSummary(sizes, peers, peak);
    return 0;
}
