// The least-squares fit's speed and memory beside the FIR design's and
// LAPACK's zgels and zgelsd (numpy.linalg.lstsq's solver) on the same
// designs: the design benchmark's points, spread over the whole circle, and
// the same response on a narrow grid (0 … 0.1·fs), where the fit takes its QR
// and SVD roads. After Google Benchmark's own report it prints a summary
// table with the figures the fit is held to, and what the stop token's checks
// cost and how soon a stop ends a call.
//
//   fir_fit_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <new>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "HeldBytes.h"
#include "Peers.h"
#include "fir/FIRDesign.h"
#include "fit/Fit.h"
#include "fit/Minimax.h"

namespace {

namespace hw = Morvek::Vantra::Hardware::detail;
namespace fit = Morvek::Vantra::Hardware::detail::fit;
using Morvek::Vantra::Linalg::Complex;

struct Size {
    int nTaps;
    int nPoints;
    bool narrow = false;  // points in 0 … 0.1·fs rather than over the circle
    std::string Name() const {
        return std::to_string(nTaps) + "x" + std::to_string(nPoints) + (narrow ? "n" : "");
    }
};

// The design benchmark's problem: a delay of 3.3 samples with a gain tilt at
// points from −fs/2 to fs/2, or over a narrower `band` of that, which makes
// the fit take QR of the stored matrix.
struct Design {
    fir_bench::Problem problem;
    std::vector<Complex> H;

    explicit Design(Size size, double band = 1.0) : problem{1000.0, size.nTaps, {}, {}} {
        for (int p = 0; p < size.nPoints; ++p) {
            const double f = size.narrow ? 100.0 * p / size.nPoints
                                         : band * (-500.0 + 1000.0 * p / size.nPoints);
            const double gain = 1.0 + f / 2000.0;
            const double phi = -hw::kTwoPi * f * 3.3 / 1000.0;
            problem.F.push_back(f);
            problem.H.emplace_back(gain * std::cos(phi), gain * std::sin(phi));
            H.emplace_back(gain * std::cos(phi), gain * std::sin(phi));
        }
    }

    fit::Points Points() const {
        return {problem.fs, problem.nTaps, H.size(), H.data(), problem.F.data(), nullptr};
    }
};

// The fastest call of each benchmark, in seconds: other work on the machine
// only ever slows a call down.
std::map<std::string, double> gFastest;
// The most a fit's allocations held at once, per size.
std::map<std::string, std::size_t> gFitPeak;
// zgels's taps against the fit's: ‖x_fit − x_zgels‖ / ‖x_zgels‖.
std::map<std::string, double> gDeviation;

template <class Call>
void Measure(benchmark::State& state, const std::string& name, Call call) {
    double& fastest = gFastest.try_emplace(name, 1e300).first->second;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(call());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fastest = std::min(fastest, seconds);
    }
}

void Fit(benchmark::State& state, Size size, fit::FitPasses passes) {
    const Design design(size);
    const fit::Points points = design.Points();
    const char* passesName = passes == fit::FitPasses::Fast ? "fit/" : "fit-plain/";
    Measure(state, passesName + size.Name(),
            [&] { return fit::CreateFIRFit(passes, points, 0.0).taps; });
    if (passes == fit::FitPasses::Fast) {
        fit::FitResult result;
        const std::size_t peak =
            fir_bench::PeakBytesOf([&] { result = fit::CreateFIRFit(passes, points, 0.0); });
        gFitPeak[size.Name()] = peak;
        state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
        state.counters["condition"] = result.condition;
        state.counters["road"] = static_cast<double>(result.solver);
    }
}

void DesignFilter(benchmark::State& state, Size size) {
    const Design design(size);
    Measure(state, "design/" + size.Name(), [&] {
        return hw::CreateFIRFilter(design.problem.fs, static_cast<std::int16_t>(size.nTaps),
                                   static_cast<std::int16_t>(size.nPoints), design.H.data(),
                                   design.problem.F.data());
    });
}

void Peer(benchmark::State& state, Size size, const fir_bench::Peer& peer) {
    const Design design(size);
    Measure(state, peer.name + "/" + size.Name(), [&] { return peer.solve(design.problem); });
    const fir_bench::Taps theirs = peer.solve(design.problem);
    const fit::FitResult ours = fit::CreateFIRFit(fit::FitPasses::Fast, design.Points(), 0.0);
    double difference = 0.0;
    double size2 = 0.0;
    for (std::size_t t = 0; t < theirs.size(); ++t) {
        const std::complex<double> x(ours.taps[t].Real(), ours.taps[t].Imag());
        difference += std::norm(x - theirs[t]);
        size2 += std::norm(theirs[t]);
    }
    gDeviation[peer.name + "/" + size.Name()] = std::sqrt(difference / size2);
}

// The minimax fit's designs: a lowpass with a delay off the centre tap and a
// bandpass over positive frequencies only, weighed as the equiripple designs
// of the minimax test are, points over the whole circle; and a narrow-band
// equaliser with a ripple no taps follow, whose fits take the QR road and
// certify nothing, so that the iteration runs all its fits.
struct Band {
    const char* name;
    double low;  // the passband, in units of fs
    double high;
    double stopLow;  // the stopbands: below stopLow and above stopHigh
    double stopHigh;
    double stopWeight;
    double span;    // the points, from −span/2 … span/2 or 0 … span
    double ripple;  // added to the passband's response
};

constexpr Band kBands[] = {{"lowpass", -0.15, 0.15, -0.22, 0.22, 10.0, 1.0, 0.0},
                           {"bandpass", 0.1, 0.25, 0.05, 0.3, 3.0, 1.0, 0.0},
                           {"narrow", 0.0, 0.1, 0.0, 0.1, 1.0, 0.1, 1e-2}};

struct BandDesign {
    double fs = 1000.0;
    int nTaps;
    std::vector<double> F;
    std::vector<Complex> H;
    std::vector<double> W;

    BandDesign(const Band& band, Size size) : nTaps(size.nTaps) {
        const double first = band.span < 1.0 ? 0.0 : -0.5 * fs;
        for (int p = 0; p < size.nPoints; ++p) {
            const double f = first + band.span * fs * p / size.nPoints;
            const double x = f / fs;
            const bool pass = x >= band.low && x <= band.high;
            const double phi = -hw::kTwoPi * f * 0.2 * size.nTaps / fs;
            const double ripple = band.ripple * std::cos(2.1 * p);
            F.push_back(f);
            H.push_back(pass ? Complex(std::cos(phi) + ripple, std::sin(phi)) : Complex());
            W.push_back(pass ? 1.0
                             : (x <= band.stopLow || x >= band.stopHigh ? band.stopWeight : 0.0));
        }
    }

    fit::Points Points(const double* weights) const {
        return {fs, nTaps, H.size(), H.data(), F.data(), weights};
    }
};

// Least-squares fits the minimax fit made, per design.
std::map<std::string, int> gMinimaxFits;
std::map<std::string, int> gMinimaxSteps;
std::map<std::string, double> gMinimaxCertified;

void BandLeastSquares(benchmark::State& state, Band band, Size size) {
    const BandDesign design(band, size);
    const fit::Points points = design.Points(design.W.data());
    Measure(state, std::string("fit-") + band.name + "/" + size.Name(),
            [&] { return fit::CreateFIRFit(fit::FitPasses::Fast, points, 0.0).taps; });
}

void BandMinimax(benchmark::State& state, Band band, Size size) {
    const BandDesign design(band, size);
    const fit::WeightedLeastSquares solve = [&](const std::vector<double>& u) {
        fit::FitResult result =
            fit::CreateFIRFit(fit::FitPasses::Fast, design.Points(u.data()), 0.0);
        return fit::WeightedFit{std::move(result.taps), std::move(result.residual),
                                result.condition <= 1e12};
    };
    const std::string name = std::string("minimax-") + band.name + "/" + size.Name();
    // Timed as CreateFIRFit makes it; the iteration once more for its counts.
    fit::FitOptions options;
    options.minimax = true;
    const fit::Points points = design.Points(design.W.data());
    Measure(state, name,
            [&] { return fit::CreateFIRFit(fit::FitPasses::Fast, points, options).taps; });
    const fit::ChebyshevDesign chebyshev{design.fs, design.nTaps, design.F.data()};
    const fit::MinimaxResult result =
        fit::FitMinimax(design.H.size(), design.H.data(), design.W.data(), solve, &chebyshev);
    gMinimaxFits[name] = result.converged ? result.iterations : -result.iterations;
    gMinimaxSteps[name] = result.newtonSteps;
    gMinimaxCertified[name] = result.maxError / result.lowerBound;
    state.counters["fits"] = result.iterations;
    state.counters["steps"] = result.newtonSteps;
}

// The fit of the points, or the FIR design of them, watching points.stop.
void Run(const Design& design, bool fitting, const fit::Points& points) {
    if (fitting) {
        benchmark::DoNotOptimize(fit::CreateFIRFit(fit::FitPasses::Fast, points, 0.0));
    } else {
        benchmark::DoNotOptimize(
            hw::CreateFIRFilter(design.problem.fs, static_cast<std::int16_t>(points.nTaps),
                                static_cast<std::int16_t>(points.n), design.H.data(),
                                design.problem.F.data(), points.stop));
    }
}

// The calls with a token that is never stopped against those without, on
// the same design, one after the other in every iteration so that both see
// the same machine: the checks between blocks must cost nothing measurable.
// The fastest call of each is kept.
void Checks(benchmark::State& state, Size size, bool fitting) {
    const Design design(size);
    const std::stop_source source;
    const std::stop_token token = source.get_token();
    const std::string call = std::string(fitting ? "fit" : "design");
    double& with = gFastest.try_emplace(call + "-token/" + size.Name(), 1e300).first->second;
    double& without = gFastest.try_emplace(call + "-no-token/" + size.Name(), 1e300).first->second;
    bool first = true;
    for (auto _ : state) {
        for (const bool withToken : {first, !first}) {
            fit::Points points = design.Points();
            points.stop = withToken ? hw::Stop(token) : hw::Stop();
            const auto start = std::chrono::steady_clock::now();
            Run(design, fitting, points);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            double& fastest = withToken ? with : without;
            fastest = std::min(fastest, seconds);
        }
        first = !first;
    }
    state.counters["token_ms"] = 1e3 * with;
    state.counters["no_token_ms"] = 1e3 * without;
}

// The longest time from a stop request to the end of the call, per benchmark.
std::map<std::string, double> gLongestStop;

// A stop requested from another thread at moments spread over the call, one
// moment an iteration, so that it falls in each phase; a call that ends
// before the request measures nothing.
void StopLatency(benchmark::State& state, Size size, bool fitting, double band,
                 const std::string& name) {
    constexpr int kWaitsMs[] = {5, 60, 300, 900, 2000, 4000};
    const Design design(size, band);
    double longest = 0.0;
    int iteration = 0;
    for (auto _ : state) {
        std::stop_source source;
        const std::stop_token token = source.get_token();
        fit::Points points = design.Points();
        points.stop = hw::Stop(token);
        const auto wait = std::chrono::milliseconds(kWaitsMs[iteration++ % std::size(kWaitsMs)]);
        std::chrono::steady_clock::time_point requested{};
        std::thread stopper([&] {
            std::this_thread::sleep_for(wait);
            requested = std::chrono::steady_clock::now();
            source.request_stop();
        });
        try {
            Run(design, fitting, points);
        } catch (const std::system_error&) {
        }
        const auto ended = std::chrono::steady_clock::now();
        stopper.join();
        if (ended > requested) {
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(ended - requested).count());
        }
    }
    state.counters["longest_ms"] = longest;
    gLongestStop[name] = longest;
}

double Fastest(const std::string& name) {
    const auto found = gFastest.find(name);
    return found == gFastest.end() ? std::nan("") : found->second;
}

void PrintMinimaxSummary(const std::vector<Size>& sizes) {
    std::printf(
        "\nMinimax fit against the least-squares fit of the same design, fastest call"
        " in ms (fits < 0: not converged; steps: the barrier's Newton steps):\n");
    std::printf("%-18s %10s %10s %8s %6s %6s %14s\n", "design", "lstsq", "minimax", "ratio", "fits",
                "steps", "max/lower");
    for (const Band& band : kBands) {
        for (const Size size : sizes) {
            const std::string name = std::string(band.name) + "/" + size.Name();
            const double ls = Fastest("fit-" + name);
            const double mm = Fastest("minimax-" + name);
            std::printf("%-18s %10.3f %10.3f %8.1f %6d %6d %14.5f\n", name.c_str(), 1e3 * ls,
                        1e3 * mm, mm / ls, gMinimaxFits["minimax-" + name],
                        gMinimaxSteps["minimax-" + name], gMinimaxCertified["minimax-" + name]);
        }
    }
}

void PrintSummary(const std::vector<Size>& sizes, const std::vector<fir_bench::Peer>& peers) {
    std::printf(
        "\nLeast-squares fit, fastest call in ms (points over the whole circle; n: in 0 … "
        "0.1·fs):\n");
    std::printf("%-10s %10s %10s %10s", "size", "fit", "fit-plain", "design");
    for (const auto& peer : peers) {
        std::printf(" %12s", peer.name.c_str());
    }
    std::printf(" %10s %10s %10s\n", "peak MB", "bound MB", "design/fit");
    for (const Size size : sizes) {
        const std::string name = size.Name();
        std::printf("%-10s %10.3f %10.3f %10.3f", name.c_str(), 1e3 * Fastest("fit/" + name),
                    1e3 * Fastest("fit-plain/" + name), 1e3 * Fastest("design/" + name));
        for (const auto& peer : peers) {
            std::printf(" %12.3f", 1e3 * Fastest(peer.name + "/" + name));
        }
        const double T = size.nTaps;
        const double bound = 1.25 * 16 * T * T + 64.0 * size.nPoints;
        std::printf(" %10.3f %10.3f %10.2f\n", static_cast<double>(gFitPeak[name]) / 1e6,
                    bound / 1e6, Fastest("design/" + name) / Fastest("fit/" + name));
    }
    for (const char* call : {"design", "fit"}) {
        const double with = Fastest(std::string(call) + "-token/512x2048");
        const double without = Fastest(std::string(call) + "-no-token/512x2048");
        if (!std::isnan(with) && !std::isnan(without)) {
            std::printf(
                "\n%s at 512x2048 with a token never stopped %.3f ms, without %.3f ms: %+.2f%%",
                call, 1e3 * with, 1e3 * without, 100 * (with / without - 1));
        }
    }
    if (!gLongestStop.empty()) {
        std::printf("\n\nLongest time from a stop request to the end of the call, ms:\n");
        for (const auto& [name, ms] : gLongestStop) {
            std::printf("%-32s %8.1f\n", name.c_str(), ms);
        }
    }
    for (const auto& peer : peers) {
        std::printf("\n%s / fit, and the taps' relative distance:\n", peer.name.c_str());
        for (const Size size : sizes) {
            const std::string name = size.Name();
            std::printf("%-10s %8.1f x  %.1e\n", name.c_str(),
                        Fastest(peer.name + "/" + name) / Fastest("fit/" + name),
                        gDeviation[peer.name + "/" + name]);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Size> sizes = {{16, 64},        {64, 256},         {256, 1024},
                                     {1024, 4096},    {64, 100000},      {16, 64, true},
                                     {64, 256, true}, {256, 1024, true}, {1024, 4096, true}};
    benchmark::Initialize(&argc, argv);
    // zgels and zgelsd of the peers: the QR and SVD solutions the fit is
    // measured against.
    std::vector<fir_bench::Peer> peers;
    for (const auto& peer : fir_bench::Peers()) {
        if (peer.name == "zgels" || peer.name == "zgelsd") {
            peers.push_back(peer);
        }
    }
    const auto settings = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->MinTime(0.3);
    };
    for (const Size size : sizes) {
        const std::string name = size.Name();
        settings(
            benchmark::RegisterBenchmark(("fit/" + name).c_str(), Fit, size, fit::FitPasses::Fast));
        settings(benchmark::RegisterBenchmark(("fit-plain/" + name).c_str(), Fit, size,
                                              fit::FitPasses::Plain));
        if (size.nPoints <= 32767) {  // the design's own limit
            settings(benchmark::RegisterBenchmark(("design/" + name).c_str(), DesignFilter, size));
        }
        for (const auto& peer : peers) {
            settings(
                benchmark::RegisterBenchmark((peer.name + "/" + name).c_str(), Peer, size, peer));
        }
    }
    const std::vector<Size> minimaxSizes = {{16, 128}, {32, 256}, {64, 512}, {64, 1024}};
    for (const Band& band : kBands) {
        for (const Size size : minimaxSizes) {
            const std::string name = std::string(band.name) + "/" + size.Name();
            settings(benchmark::RegisterBenchmark(("fit-" + name).c_str(), BandLeastSquares, band,
                                                  size));
            settings(
                benchmark::RegisterBenchmark(("minimax-" + name).c_str(), BandMinimax, band, size));
        }
    }
    for (const bool fitting : {false, true}) {
        benchmark::RegisterBenchmark(fitting ? "checks/fit/512x2048" : "checks/design/512x2048",
                                     Checks, Size{512, 2048}, fitting)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(fitting ? 200 : 20);
    }
    for (const auto& [name, size, fitting, band] :
         {std::tuple{"stop/design/2048x8192", Size{2048, 8192}, false, 1.0},
          std::tuple{"stop/fit-normal/4096x16384", Size{4096, 16384}, true, 1.0},
          std::tuple{"stop/fit-qr/1024x8192", Size{1024, 8192}, true, 0.3},
          std::tuple{"stop/fit-least-norm/8192x2000", Size{8192, 2000}, true, 0.8}}) {
        benchmark::RegisterBenchmark(name, StopLatency, size, fitting, band, std::string(name))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(6);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary(sizes, peers);
    PrintMinimaxSummary(minimaxSizes);
    return 0;
}
