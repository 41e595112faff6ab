// The FIR design's speed: every road of the library against the others and
// against other libraries, each vector road's phases against the core's
// arithmetic peak and the call against its arithmetic limit, and the memory a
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
#include "fir/FastDesign.h"
#include "fir/KernelSet.h"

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

// The flops the bits prescribe: every complex multiply-add of the normal
// equations as four rounded multiplies and four rounded adds, the Gram
// matrix's upper half only.
struct Flops {
    double gram, inverse, product;
    explicit Flops(Size size) {
        const double T = size.nTaps;
        const double n = size.nPoints;
        gram = 8 * n * T * (T + 1) / 2;
        inverse = 8 * T * T * (T - 1);
        product = 8 * T * T * n + 8 * T * n;
    }
    double Total() const { return gram + inverse + product; }
};

std::map<std::string, std::map<std::string, double>> gSeconds;      // size -> road or peer -> s
std::map<std::string, std::map<hw::FIRKernelSet, Phases>> gPhases;  // size -> road -> phases
// Each phase's least time multiplied by the peak of the road's own vector
// width measured just before and after the same repetition: a phase's share
// of the peak is its flops over this, so that it is held against the peak of
// the same moment of a shared machine. The call's limit takes the highest of
// those peaks.
std::map<std::string, std::map<hw::FIRKernelSet, Phases>> gPhasePeakFlops;
std::map<std::string, std::map<hw::FIRKernelSet, double>> gPhasePeak;
std::map<std::string, double> gCosSin;  // size -> s for the cos and sin of every element

// The road whose kernels the library takes on this processor.
hw::FIRKernelSet AutomaticKernelSet() {
    for (const hw::FIRKernelSet set : hw::kAllKernelSets) {
        if (set != hw::FIRKernelSet::Plain &&
            hw::KernelsFor(set) == hw::KernelsFor(hw::FIRKernelSet::Automatic)) {
            return set;
        }
    }
    return hw::FIRKernelSet::Automatic;
}

// Vectors of the road's kernel set, doubles each.
int LanesOf(hw::FIRKernelSet set) { return hw::KernelsFor(set)->lanes; }

std::int16_t Taps(Size size) { return static_cast<std::int16_t>(size.nTaps); }
std::int16_t Points(Size size) { return static_cast<std::int16_t>(size.nPoints); }

void Call(benchmark::State& state, Size size, hw::FIRKernelSet set) {
    const Arrays a(MakeProblem(size));
    double best = kNever;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(
            hw::CreateFIRFilter(set, 1000.0, Taps(size), Points(size), a.H.data(), a.F.data()));
        best = std::min(best, Seconds(start));
    }
    Keep(gSeconds[size.Name()][hw::Name(set)], best);
}

// The least the design matrix can cost: the standard library's cos and sin
// of every element's angle, and nothing else.
void CosSin(benchmark::State& state, Size size) {
    const fir_bench::Problem problem = MakeProblem(size);
    double best = kNever;
    for (auto _ : state) {
        const auto start = Clock::now();
        double sum = 0;
        fir_bench::ForEachDesignElement(problem,
                                        [&](int, int, double re, double im) { sum += re + im; });
        benchmark::DoNotOptimize(sum);
        best = std::min(best, Seconds(start));
    }
    Keep(gCosSin[size.Name()], best);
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
        benchmark::DoNotOptimize(hw::CreateFIRFilter(hw::FIRKernelSet::Automatic, fs, Taps(size),
                                                     Points(size), a.H.data(), a.F.data()));
    }
}

void VectorPhases(benchmark::State& state, Size size, hw::FIRKernelSet set) {
    const Arrays a(MakeProblem(size));
    const double before = fir_bench::MeasurePeakFlops(LanesOf(set));
    Phases best;
    for (auto _ : state) {
        Phases sum{0, 0, 0, 0, kNever};
        fir::FastDesign design(*hw::KernelsFor(set), 1000.0, Taps(size), Points(size), a.H.data(),
                               a.F.data());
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
    const double peak = std::max(before, fir_bench::MeasurePeakFlops(LanesOf(set)));
    gPhases[size.Name()][set].Keep(best);
    gPhasePeakFlops[size.Name()][set].Keep(
        {best.design * peak, best.gram * peak, best.inverse * peak, best.product * peak, kNever});
    double& highest = gPhasePeak[size.Name()][set];
    highest = std::max(highest, peak);
}

// The plain road, phase by phase, exactly as PseudoInverse() and the design
// run it.
void PlainPhases(benchmark::State& state, Size size) {
    const fir_bench::Problem problem = MakeProblem(size);
    Phases& best = gPhases[size.Name()][hw::FIRKernelSet::Plain];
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
        Keep(gSeconds[size.Name()][hw::Name(hw::FIRKernelSet::Plain)], sum.Total());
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

// The most bytes a call held at once on the given road, its own mappings
// included.
std::size_t PeakBytes(Size size, hw::FIRKernelSet set) {
    const Arrays a(MakeProblem(size));
    return fir_bench::PeakBytesOf([&] {
        benchmark::DoNotOptimize(
            hw::CreateFIRFilter(set, 1000.0, Taps(size), Points(size), a.H.data(), a.F.data()));
    });
}

// The largest difference of a peer's taps from ours, against the largest tap.
double Deviation(Size size, const fir_bench::Peer& peer) {
    const fir_bench::Problem problem = MakeProblem(size);
    const Arrays a(problem);
    const auto ours = hw::CreateFIRFilter(hw::FIRKernelSet::Automatic, 1000.0, Taps(size),
                                          Points(size), a.H.data(), a.F.data());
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

std::vector<hw::FIRKernelSet> KernelSetsHere() {
    std::vector<hw::FIRKernelSet> sets;
    for (const hw::FIRKernelSet set : hw::kAllKernelSets) {
        if (hw::FIRKernelSetAvailable(set)) {
            sets.push_back(set);
        }
    }
    return sets;
}

// What a vector road reached at one size, against the peak of its own run:
// each product's share of the peak, the design matrix against cos and sin
// alone, and the call against its arithmetic limit, the prescribed flops at
// the peak plus the cos and sin.
struct Reach {
    double gram = 0, inverse = 0, product = 0, design = 0, limit = 0, call = 0;
    bool measured = false;
};

Reach ReachOf(Size size, hw::FIRKernelSet set) {
    Reach r;
    const auto phases = gPhases[size.Name()].find(set);
    const double cosSin = gCosSin[size.Name()];
    if (phases == gPhases[size.Name()].end() || phases->second.gram == kNever || cosSin == 0) {
        return r;
    }
    const Phases& v = phases->second;
    const Phases& f = gPhasePeakFlops[size.Name()][set];
    const Flops flops(size);
    r.gram = flops.gram / f.gram;
    r.inverse = flops.inverse / f.inverse;
    r.product = flops.product / f.product;
    r.design = v.design / cosSin;
    r.limit = flops.Total() / gPhasePeak[size.Name()][set] + cosSin;
    r.call = gSeconds[size.Name()][hw::Name(set)] / r.limit;
    r.measured = gSeconds[size.Name()][hw::Name(set)] != 0;
    return r;
}

// The targets each vector road is held to at the large sizes.
constexpr double kProductShare = 0.92;
constexpr double kInverseShare = 0.85;
constexpr double kDesignOverCosSin = 1.1;
constexpr double kOverLimit = 1.15;
// The normal equations on OpenBLAS, the peer of the same arithmetic.
constexpr const char* kPeer = "openblas";

// A share of the peak above 1 is no speed: it says the peak measured too low.
constexpr const char* kYardstickError = "ERROR: above the measured peak";

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }
const char* ShareVerdict(double share, double target) {
    return share > 1.0 ? kYardstickError : Verdict(share >= target);
}

// A phase's time and its share of the peak, the share flagged where it
// exceeds the peak.
void PrintShare(double seconds, double share) {
    std::printf(" %.2f (%.0f%%%s) |", seconds * 1e3, 100 * share,
                share > 1.0 ? ", ERROR: above the measured peak" : "");
}

void PrintSummary(const std::vector<Size>& sizes, const std::vector<fir_bench::Peer>& peers,
                  const std::map<hw::FIRKernelSet, double>& peaks) {
    const std::vector<hw::FIRKernelSet> sets = KernelSetsHere();
    const hw::FIRKernelSet automatic = AutomaticKernelSet();
    const std::string cpu = fir_bench::ProcessorModel();
    std::printf("\nProcessor: %s\n", cpu.c_str());
    std::printf(
        "Peak of one core without fused multiply-add, GFlop/s, at each kernel set's vectors"
        " (the best of its measurements before and after the runs):");
    for (const auto& [set, peak] : peaks) {
        std::printf(" %s (%d doubles) %.1f;", hw::Name(set), LanesOf(set), peak / 1e9);
    }
    std::printf("\nKernels the library takes here: %s\n\n", hw::Name(automatic));

    std::printf("Time of a call on %s, ms, and how many times slower than %s:\n\n", cpu.c_str(),
                hw::Name(automatic));
    std::printf("| taps × points |");
    for (const hw::FIRKernelSet set : sets) {
        std::printf(" %s |", hw::Name(set));
    }
    for (const auto& peer : peers) {
        std::printf(" %s |", peer.name.c_str());
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < sets.size() + peers.size(); ++i) {
        std::printf("---|");
    }
    std::printf("\n");
    for (const Size size : sizes) {
        auto& s = gSeconds[size.Name()];
        const double ours = s[hw::Name(automatic)];
        if (ours == 0) {
            continue;
        }
        std::printf("| %d × %d |", size.nTaps, size.nPoints);
        const auto cell = [&](const std::string& name) {
            if (s[name] == 0) {
                std::printf(" not run |");
            } else {
                std::printf(" %.3f (%.2f×) |", s[name] * 1e3, s[name] / ours);
            }
        };
        for (const hw::FIRKernelSet set : sets) {
            cell(hw::Name(set));
        }
        for (const auto& peer : peers) {
            cell(peer.name);
        }
        std::printf("\n");
    }

    std::printf(
        "\nPhases of each vector road on %s, ms, and share of the peak of the road's own"
        " vectors measured before and after the same repetition (the pseudo-inverse is folded"
        " into the taps, so Gi·H includes the taps); the design matrix against the cos and sin"
        " of its elements alone; the call against its limit, the prescribed flops at that peak"
        " plus the cos and sin:\n\n",
        cpu.c_str());
    std::printf(
        "| kernel set | peak, GFlop/s | taps × points | design matrix | Gram | inverse |"
        " Gi·H + taps | call | limit |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const hw::FIRKernelSet set : sets) {
        for (const Size size : sizes) {
            const Reach r = ReachOf(size, set);
            if (set == hw::FIRKernelSet::Plain || r.limit == 0) {
                continue;
            }
            const Phases& v = gPhases[size.Name()][set];
            std::printf("| %s | %.1f | %d × %d | %.2f (%.2f× cos+sin) |", hw::Name(set),
                        gPhasePeak[size.Name()][set] / 1e9, size.nTaps, size.nPoints,
                        v.design * 1e3, r.design);
            PrintShare(v.gram, r.gram);
            PrintShare(v.inverse, r.inverse);
            PrintShare(v.product, r.product);
            if (r.measured) {
                std::printf(" %.2f (%.2f× limit) | %.2f |\n",
                            gSeconds[size.Name()][hw::Name(set)] * 1e3, r.call, r.limit * 1e3);
            } else {
                std::printf(" not run | %.2f |\n", r.limit * 1e3);
            }
        }
    }

    const auto held = [&](Size size, hw::FIRKernelSet set) {
        return size.nTaps >= 512 && ReachOf(size, set).limit > 0;
    };
    bool headed = false;
    for (const hw::FIRKernelSet set : sets) {
        for (const Size size : sizes) {
            if (set == hw::FIRKernelSet::Plain || set == hw::FIRKernelSet::TwoDoubles ||
                !held(size, set)) {
                continue;
            }
            if (!headed) {
                std::printf(
                    "\nTargets on %s from 512 taps × 2048 points up: Gram and Gi·H at least"
                    " %.0f%% of the peak, the inverse %.0f%%, the design matrix at most %.1f×"
                    " its cos and sin, the call at most %.2f× its limit and no slower than %s:"
                    "\n\n| kernel set | taps × points | Gram | Gi·H + taps | inverse |"
                    " design matrix | call | call against %s "
                    "|\n|---|---|---|---|---|---|---|---|\n",
                    cpu.c_str(), 100 * kProductShare, 100 * kInverseShare, kDesignOverCosSin,
                    kOverLimit, kPeer, kPeer);
                headed = true;
            }
            const Reach r = ReachOf(size, set);
            const double call = gSeconds[size.Name()][hw::Name(set)];
            const double peer = gSeconds[size.Name()][kPeer];
            std::printf("| %s | %d × %d | %s | %s | %s | %s | %s |", hw::Name(set), size.nTaps,
                        size.nPoints, ShareVerdict(r.gram, kProductShare),
                        ShareVerdict(r.product, kProductShare),
                        ShareVerdict(r.inverse, kInverseShare),
                        Verdict(r.design <= kDesignOverCosSin),
                        !r.measured ? "not run"
                        : r.gram > 1.0 || r.inverse > 1.0 || r.product > 1.0
                            ? kYardstickError
                            : Verdict(r.call <= kOverLimit));
            if (call == 0 || peer == 0) {
                std::printf(" not run |\n");
            } else {
                std::printf(" %s (%.2f×) |\n", Verdict(call <= peer), call / peer);
            }
        }
    }

    std::printf("\nPlain road, ms: design, Gram, inverse, Gi·H, taps:\n\n");
    std::printf(
        "| taps × points | design | Gram | inverse | Gi·H | taps |\n|---|---|---|---|---|---|\n");
    for (const Size size : sizes) {
        const Phases& p = gPhases[size.Name()][hw::FIRKernelSet::Plain];
        if (p.gram == kNever) {
            continue;
        }
        std::printf("| %d × %d | %.1f | %.1f | %.1f | %.1f | %.2f |\n", size.nTaps, size.nPoints,
                    p.design * 1e3, p.gram * 1e3, p.inverse * 1e3, p.product * 1e3, p.taps * 1e3);
    }

    std::printf(
        "\nPeak memory of a call, its heap and its own mappings, against 16·(points·taps +"
        " taps²) bytes:\n\n");
    std::printf("| taps × points | %s | %s |\n|---|---|---|\n", hw::Name(automatic),
                hw::Name(hw::FIRKernelSet::Plain));
    for (const Size size : sizes) {
        if (gSeconds[size.Name()][hw::Name(automatic)] == 0) {
            continue;
        }
        const double bound =
            16.0 * (double(size.nPoints) * size.nTaps + double(size.nTaps) * size.nTaps);
        const std::size_t vector = PeakBytes(size, automatic);
        const std::size_t plain = PeakBytes(size, hw::FIRKernelSet::Plain);
        std::printf("| %d × %d | %.2f MB (%.3f×) | %.2f MB (%.2f×) |\n", size.nTaps, size.nPoints,
                    vector / 1e6, vector / bound, plain / 1e6, plain / bound);
    }

    const auto ran = std::find_if(sizes.rbegin(), sizes.rend(), [&](Size size) {
        return gSeconds[size.Name()][hw::Name(automatic)] != 0;
    });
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

    // Each kernel set's peak, at its own vectors: the best the core showed at
    // any time of the run.
    std::map<hw::FIRKernelSet, double> peaks;
    const auto measurePeaks = [&peaks] {
        for (const hw::FIRKernelSet set : KernelSetsHere()) {
            if (set != hw::FIRKernelSet::Plain) {
                peaks[set] = std::max(peaks[set], fir_bench::MeasurePeakFlops(LanesOf(set)));
            }
        }
    };
    measurePeaks();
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
        for (const hw::FIRKernelSet set : KernelSetsHere()) {
            const std::string set_name = hw::Name(set);
            if (set == hw::FIRKernelSet::Plain) {
                benchmark::internal::Benchmark* plain =
                    benchmark::RegisterBenchmark((set_name + "/" + name).c_str(), PlainPhases, size)
                        ->Unit(benchmark::kMillisecond);
                if (!minTimeGiven) {
                    plain->MinTime(0.2);
                }
                continue;
            }
            fast(benchmark::RegisterBenchmark((set_name + "/" + name).c_str(), Call, size, set));
            fast(benchmark::RegisterBenchmark((set_name + "-phases/" + name).c_str(), VectorPhases,
                                              size, set));
        }
        fast(benchmark::RegisterBenchmark(("cos-sin/" + name).c_str(), CosSin, size));
        for (const Flaw flaw : kFlaws) {
            fast(benchmark::RegisterBenchmark(
                ("degenerate/" + std::string(Name(flaw)) + "/" + name).c_str(), Degenerate, size,
                flaw));
        }
        for (const auto& peer : peers) {
            fast(benchmark::RegisterBenchmark((peer.name + "/" + name).c_str(), PeerRun, size,
                                              peer));
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    measurePeaks();
    PrintSummary(sizes, peers, peaks);
    return 0;
}
