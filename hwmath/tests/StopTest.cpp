// Long designs that a std::stop_token ends early: at once when stop was
// requested before the call, soon after a request from another thread during
// it, and not at all, to the bit, when it never comes.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "BitExact.h"
#include "common/Stop.h"
#include "fir/FIRDesign.h"
#include "fir/FastDesign.h"
#include "fit/CompleteOrthogonal.h"
#include "fit/Factors.h"
#include "fit/Fit.h"
#include "fit/KernelSet.h"

namespace {

namespace hw = Morvek::Vantra::Hardware;
using hw::IPMath;
using Morvek::Vantra::Linalg::Complex;
using Morvek::Vantra::Testing::SameBits;
using Clock = std::chrono::steady_clock;
using Tap = Tolvane::Complex;

// Well above the 50 ms a block takes at most, so that a loaded machine or a
// sanitizer's slowdown does not fail a correct stop.
constexpr double kStopBoundMs = 250.0;
// How long a design runs before the other thread asks it to stop, unless it
// says otherwise.
constexpr auto kRunBeforeStop = std::chrono::milliseconds(30);

// `count` points over `band` of the whole band around 0, with the response of
// a fractional delay.
struct Design {
    double fs = 1000.0;
    std::int16_t nTaps = 0;
    std::vector<double> F;
    std::vector<Tap> H;

    Design(int taps, int count, double band) : nTaps(static_cast<std::int16_t>(taps)) {
        for (int p = 0; p < count; ++p) {
            const double f = fs * band * (static_cast<double>(p) / count - 0.5);
            F.push_back(f);
            const double phi = -6.283185307179586 * f * 3.3 / fs;
            H.push_back({std::cos(phi) * (1 + f / (2 * fs)), std::sin(phi)});
        }
    }

    std::vector<Complex> Responses() const {
        std::vector<Complex> h;
        for (const Tap& z : H) {
            h.emplace_back(z.Real, z.Imaginary);
        }
        return h;
    }
};

// An I/Q modulator's readings at `count` points over the whole band, in dB: the
// Q path j·β·e^{jθ} relative to the I path, β and θ drifting across the band.
struct Calibration {
    double fs = 1000.0;
    std::int16_t nTaps = 0;
    std::vector<double> F, I, Q, IQ;

    Calibration(int taps, int count) : nTaps(static_cast<std::int16_t>(taps)) {
        for (int p = 0; p < count; ++p) {
            const double f = fs * (static_cast<double>(p) / count - 0.5);
            const double beta = 1.02 + 0.01 * std::sin(f / 97.0);
            const double theta = 0.03 * f / fs;
            F.push_back(f);
            I.push_back(0.0);
            Q.push_back(20.0 * std::log10(beta));
            // |1 + j·β·e^{jθ}|
            const double re = 1.0 - beta * std::sin(theta);
            const double im = beta * std::cos(theta);
            IQ.push_back(10.0 * std::log10(re * re + im * im));
        }
    }

    IPMath::IQCorrection Correct(std::stop_token token) const {
        return IPMath::CreateIQCorrection(fs, nTaps, F, I, Q, IQ, {}, std::move(token));
    }
};

// A call of one of the designs, with the token it is to watch.
struct Stoppable {
    std::string name;
    std::function<void(std::stop_token)> call;
    std::chrono::milliseconds wait = kRunBeforeStop;
};

void PrintTo(const Stoppable& s, std::ostream* os) { *os << s.name; }

bool Canceled(const std::system_error& e) { return e.code() == std::errc::operation_canceled; }

// The public call, and each vector road this processor has, on the design.
std::vector<Stoppable> FIRFilterCalls(int taps, int points) {
    const auto d = std::make_shared<Design>(taps, points, 0.8);
    std::vector<Stoppable> calls{{"CreateFIRFilter", [d](const std::stop_token& token) {
                                      IPMath::CreateFIRFilter(d->fs, d->nTaps, d->H, d->F, token);
                                  }}};
    for (const hw::detail::FIRKernelSet set : hw::detail::kAllKernelSets) {
        if (set == hw::detail::FIRKernelSet::Plain || !hw::detail::FIRKernelSetAvailable(set)) {
            continue;  // the plain road is checked only before it starts
        }
        calls.push_back({std::string("CreateFIRFilter on ") + hw::detail::Name(set),
                         [d, set](const std::stop_token& token) {
                             const std::vector<Complex> h = d->Responses();
                             const hw::detail::Stop stop(token);
                             hw::detail::CreateFIRFilter(set, d->fs, d->nTaps,
                                                         static_cast<std::int16_t>(h.size()),
                                                         h.data(), d->F.data(), stop);
                         }});
    }
    return calls;
}

// A fit that takes each of the fit's roads: points over the whole band solve
// the normal equations, a narrow band takes QR of the stored matrix, fewer
// points than taps the least-norm QR, and where those are close together,
// Jacobi on their rows, whose every pair of rows is a long pass.
// The large ones wait for a stop until they are well into their road's
// solver (on an optimised build; a slower one stops them earlier).
struct FitCase {
    const char* road;
    int taps;
    int points;
    double band;
    std::chrono::milliseconds wait = kRunBeforeStop;
};

const FitCase kLargeFits[] = {
    {"normal equations", 4096, 16384, 1.0, std::chrono::milliseconds(300)},
    {"QR", 1024, 8192, 0.3, std::chrono::milliseconds(500)},
    {"least norm", 8192, 2000, 0.8, std::chrono::milliseconds(500)},
    {"least norm's singular values", 4096, 1000, 0.02, std::chrono::milliseconds(1500)}};
const FitCase kSmallFits[] = {
    {"normal equations", 64, 256, 1.0}, {"QR", 64, 512, 0.1}, {"least norm", 64, 32, 0.8}};

// The public fit on each road, and the plain passes on the first.
std::vector<Stoppable> FitCalls(std::span<const FitCase> cases) {
    std::vector<Stoppable> calls;
    for (const FitCase& c : cases) {
        const auto d = std::make_shared<Design>(c.taps, c.points, c.band);
        calls.push_back({std::string("CreateFIRFit by ") + c.road,
                         [d](const std::stop_token& token) {
                             IPMath::CreateFIRFit(d->fs, d->nTaps, d->H, d->F, token);
                         },
                         c.wait});
    }
    // The equiripple fit runs least-squares fits one after the other.
    const auto m = std::make_shared<Design>(cases[1].taps, cases[1].points, 1.0);
    calls.push_back({"CreateFIRFit with FIRNorm::Max", [m](const std::stop_token& token) {
                         IPMath::FIRFitOptions options;
                         options.Norm = IPMath::FIRNorm::Max;
                         IPMath::CreateFIRFit(m->fs, m->nTaps, m->H, m->F, options, token);
                     }});
    const auto iq = std::make_shared<Calibration>(cases[0].taps, cases[0].points);
    calls.push_back(
        {"CreateIQCorrection", [iq](const std::stop_token& token) { iq->Correct(token); }});
    const auto d = std::make_shared<Design>(cases[0].taps, cases[0].points, cases[0].band);
    calls.push_back({"CreateFIRFit on the plain passes", [d](const std::stop_token& token) {
                         namespace fit = hw::detail::fit;
                         const std::vector<Complex> h = d->Responses();
                         const fit::Points points{d->fs,
                                                  d->nTaps,
                                                  h.size(),
                                                  h.data(),
                                                  d->F.data(),
                                                  nullptr,
                                                  hw::detail::Stop(token)};
                         fit::CreateFIRFit(fit::FitPasses::Plain, points, 0.0);
                     }});
    return calls;
}

// Designs of seconds without a stop, minutes under sanitizers.
std::vector<Stoppable> LargeCalls() {
    std::vector<Stoppable> calls = FIRFilterCalls(2048, 8192);
    for (Stoppable& fit : FitCalls(kLargeFits)) {
        calls.push_back(std::move(fit));
    }
    return calls;
}

std::vector<Stoppable> SmallCalls() {
    std::vector<Stoppable> calls = FIRFilterCalls(16, 64);
    for (Stoppable& fit : FitCalls(kSmallFits)) {
        calls.push_back(std::move(fit));
    }
    const auto d = std::make_shared<Design>(16, 64, 0.8);
    calls.push_back({"CreateFIRFilter on Plain", [d](const std::stop_token& token) {
                         const std::vector<Complex> h = d->Responses();
                         const hw::detail::Stop stop(token);
                         hw::detail::CreateFIRFilter(hw::detail::FIRKernelSet::Plain, d->fs,
                                                     d->nTaps, static_cast<std::int16_t>(h.size()),
                                                     h.data(), d->F.data(), stop);
                     }});
    return calls;
}

class StoppedBeforeTheCall : public testing::TestWithParam<Stoppable> {};

TEST_P(StoppedBeforeTheCall, ThrowsOperationCanceled) {
    std::stop_source source;
    source.request_stop();
    try {
        GetParam().call(source.get_token());
        FAIL() << "the call ended without an error";
    } catch (const std::system_error& e) {
        EXPECT_TRUE(Canceled(e)) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, StoppedBeforeTheCall, testing::ValuesIn(SmallCalls()));

class StoppedDuringTheCall : public testing::TestWithParam<Stoppable> {};

// Runs `call` while another thread asks `source` to stop a little after it
// starts: the call must end with operation_canceled well within the bound of
// the request. The figure printed is the time from the request to the end.
void ExpectStoppedSoon(std::stop_source& source, const std::function<void()>& call,
                       const std::string& name, std::chrono::milliseconds wait = kRunBeforeStop) {
    Clock::time_point requested{};
    std::jthread stopper([&] {
        std::this_thread::sleep_for(wait);
        requested = Clock::now();
        source.request_stop();
    });
    try {
        call();
        ADD_FAILURE() << name << " ended before the stop: it is too small for this test";
    } catch (const std::system_error& e) {
        const Clock::time_point ended = Clock::now();
        stopper.join();
        ASSERT_TRUE(Canceled(e)) << e.what();
        const double ms = std::chrono::duration<double, std::milli>(ended - requested).count();
        std::cout << name << ": ended " << ms << " ms after the request\n";
        EXPECT_LT(ms, kStopBoundMs) << name;
    }
}

TEST_P(StoppedDuringTheCall, EndsSoonAfterTheRequest) {
    std::stop_source source;
    ExpectStoppedSoon(
        source, [&] { GetParam().call(source.get_token()); }, GetParam().name, GetParam().wait);
}

INSTANTIATE_TEST_SUITE_P(Calls, StoppedDuringTheCall, testing::ValuesIn(LargeCalls()));

struct Shape {
    int taps;
    int points;
    double band;
};

// Sizes across the blocks of every phase: a lone tap, fewer points than taps,
// ends of the elimination's blocks of 64 and of the Gram's depth of 512.
const Shape kShapes[] = {{1, 5, 0.8}, {7, 3, 0.8}, {65, 600, 0.8}, {130, 1100, 0.3}};

TEST(NeverStopped, GivesTheTapsOfTheCallWithoutAToken) {
    for (const Shape& s : kShapes) {
        const Design d(s.taps, s.points, s.band);
        const std::vector<Tap> expected = IPMath::CreateFIRFilter(d.fs, d.nTaps, d.H, d.F);
        const std::stop_source source;
        EXPECT_TRUE(SameBits(IPMath::CreateFIRFilter(d.fs, d.nTaps, d.H, d.F, source.get_token()),
                             expected))
            << s.taps << " taps, " << s.points << " points";
        EXPECT_TRUE(
            SameBits(IPMath::CreateFIRFilter(d.fs, d.nTaps, d.H, d.F, std::stop_token()), expected))
            << s.taps << " taps, " << s.points << " points, a token that cannot stop";
    }
}

// The vector road's design of a Design on this processor's kernels, watching
// `token`, phase by phase.
class VectorDesign {
public:
    VectorDesign(const Design& of, const std::stop_token& token)
        : d(of),
          h(d.Responses()),
          design(*hw::detail::KernelsFor(hw::detail::FIRKernelSet::Automatic), d.fs, d.nTaps,
                 static_cast<std::int16_t>(h.size()), h.data(), d.F.data(),
                 hw::detail::Stop(token)) {}

    static constexpr const char* kPhases[] = {"design matrix", "Gram", "inverse", "taps"};

    void Run(int phase) {
        switch (phase) {
            case 0:
                design.DesignMatrix();
                break;
            case 1:
                design.Gram();
                break;
            case 2:
                design.Inverse();
                break;
            default:
                design.Taps();
        }
    }

private:
    Design d;  // what the design reads, kept as long as it
    std::vector<Complex> h;
    hw::detail::fir::FastDesign design;
};

// Each phase of the vector road checks from its start, whichever of them a
// stop falls before.
TEST(StoppedBetweenPhases, EveryPhaseOfAVectorKernelSetThrows) {
    for (int phase = 0; phase < 4; ++phase) {
        std::stop_source source;
        const std::stop_token token = source.get_token();
        VectorDesign design(Design(130, 1100, 0.8), token);
        for (int before = 0; before < phase; ++before) {
            design.Run(before);
        }
        source.request_stop();
        EXPECT_THROW(design.Run(phase), std::system_error) << VectorDesign::kPhases[phase];
    }
}

// Each factor of the rank-revealing road checks the fit's stop: the stored
// matrix's QR (plain and blocked), the pivoted QR and the second QR of its
// triangle, and Jacobi on their core, which once ran unchecked for seconds.
TEST(StoppedBetweenPhases, EveryFactorOfTheRankRevealingRoadThrows) {
    namespace fit = hw::detail::fit;
    std::stop_source source;
    const std::stop_token token = source.get_token();
    const hw::detail::Stop stop(token);
    constexpr std::size_t kSize = 40;
    std::vector<fit::Householder> factors;
    for (const fit::Kernels* kernels :
         {static_cast<const fit::Kernels*>(nullptr), fit::WidestKernels()}) {
        factors.emplace_back(kSize, kSize, stop, kernels);
        for (std::size_t j = 0; j < kSize; ++j) {
            for (std::size_t i = 0; i < kSize; ++i) {
                factors.back().At(i, j) = Complex(std::sin(static_cast<double>(i * kSize + j)),
                                                  1.0 / (1.0 + static_cast<double>(i)));
            }
        }
    }
    fit::Householder factored = factors.back();
    factored.Factor();
    fit::Jacobi jacobi(kSize, kSize, stop);
    source.request_stop();
    for (fit::Householder& qr : factors) {
        EXPECT_THROW(qr.Factor(), std::system_error);
        std::vector<std::size_t> order;
        EXPECT_THROW(qr.FactorPivoted(order, 0.0), std::system_error);
    }
    EXPECT_THROW(fit::CompleteOrthogonal(factored, kSize, kSize), std::system_error);
    EXPECT_THROW(jacobi.Orthogonalise(), std::system_error);
}

// A stop in the middle of each phase after the design matrix, each of them
// far longer than the wait before the stop.
TEST(StoppedDuringTheCall, EveryLongPhaseOfAVectorKernelSetEndsSoon) {
    for (int phase = 1; phase < 4; ++phase) {
        std::stop_source source;
        const std::stop_token token = source.get_token();
        VectorDesign design(Design(1024, 2048, 1.0), token);
        for (int before = 0; before < phase; ++before) {
            design.Run(before);
        }
        ExpectStoppedSoon(
            source, [&] { design.Run(phase); }, VectorDesign::kPhases[phase]);
    }
}

// The fit's options, each of its roads: weights with and without Lambda, a
// delay off the centre, real taps and the equiripple norm.
std::vector<IPMath::FIRFitOptions> FitOptions(const std::vector<double>& W, double band) {
    std::vector<IPMath::FIRFitOptions> all(5);
    all[1].W = W;
    all[1].Lambda = band < 0.5 ? 1e-9 : 0.0;
    all[2].Delay = 2.25;
    all[3].RealTaps = true;
    all[4].W = W;
    all[4].Norm = IPMath::FIRNorm::Max;
    return all;
}

testing::AssertionResult SameFit(const IPMath::FIRFit& fit, const IPMath::FIRFit& expected) {
    for (const auto& same :
         {SameBits(fit.Taps, expected.Taps), SameBits(fit.Residual, expected.Residual),
          SameBits(fit.MaxError, expected.MaxError), SameBits(fit.RmsError, expected.RmsError),
          SameBits(fit.Condition, expected.Condition), SameBits(fit.TapNorm, expected.TapNorm)}) {
        if (!same) {
            return same;
        }
    }
    if (fit.Rank != expected.Rank || fit.Road != expected.Road ||
        fit.Converged != expected.Converged) {
        return testing::AssertionFailure() << "another rank, road or convergence";
    }
    return testing::AssertionSuccess();
}

TEST(NeverStopped, GivesTheFitOfTheCallWithoutAToken) {
    for (std::size_t i = 0; i < std::size(kSmallFits); ++i) {
        const FitCase& c = kSmallFits[i];
        const Design d(c.taps, c.points, c.band);
        std::vector<double> W(d.H.size());
        for (std::size_t p = 0; p < W.size(); ++p) {
            W[p] = 0.5 + static_cast<double>(p % 3);
        }
        const std::vector<IPMath::FIRFitOptions> all = FitOptions(W, c.band);
        for (std::size_t o = 0; o < all.size(); ++o) {
            const IPMath::FIRFit expected = IPMath::CreateFIRFit(d.fs, d.nTaps, d.H, d.F, all[o]);
            const std::stop_source source;
            const IPMath::FIRFit fit =
                IPMath::CreateFIRFit(d.fs, d.nTaps, d.H, d.F, all[o], source.get_token());
            EXPECT_TRUE(SameFit(fit, expected)) << c.road << ", options " << o;
        }
        // The road the case is meant to take.
        const IPMath::FIRFit fit = IPMath::CreateFIRFit(d.fs, d.nTaps, d.H, d.F, std::stop_token());
        if (i == 0) {
            EXPECT_EQ(fit.Road, IPMath::FIRFitRoad::Toeplitz) << c.road;
        } else if (i == 1) {
            EXPECT_NE(fit.Road, IPMath::FIRFitRoad::Toeplitz) << c.road;
            EXPECT_NE(fit.Road, IPMath::FIRFitRoad::LeastNorm) << c.road;
        } else {
            EXPECT_EQ(fit.Road, IPMath::FIRFitRoad::LeastNorm) << c.road;
        }
    }
}

TEST(NeverStopped, GivesTheIQCorrectionOfTheCallWithoutAToken) {
    const Calibration c(16, 128);
    const IPMath::IQCorrection expected =
        IPMath::CreateIQCorrection(c.fs, c.nTaps, c.F, c.I, c.Q, c.IQ);
    const std::stop_source source;
    const IPMath::IQCorrection correction = c.Correct(source.get_token());
    EXPECT_TRUE(SameBits(correction.Taps, expected.Taps));
    EXPECT_TRUE(SameBits(correction.Wanted, expected.Wanted));
    EXPECT_TRUE(SameFit(correction.Fit, expected.Fit));
    ASSERT_EQ(correction.ImageRejection.size(), expected.ImageRejection.size());
    for (std::size_t p = 0; p < c.F.size(); ++p) {
        EXPECT_TRUE(SameBits(correction.ImageRejection[p], expected.ImageRejection[p])) << p;
        EXPECT_TRUE(SameBits(correction.Uncorrected[p], expected.Uncorrected[p])) << p;
    }
    EXPECT_TRUE(SameBits(correction.WorstImageRejection, expected.WorstImageRejection));
    // Readings that fit the correction well: the case is no degenerate one.
    EXPECT_GT(expected.WorstImageRejection, 40.0);
}

TEST(StoppedBeforeTheCall, BadArgumentsAreStillReportedAsSuch) {
    std::stop_source source;
    source.request_stop();
    const Design d(4, 8, 0.8);
    EXPECT_THROW(IPMath::CreateFIRFilter(d.fs, -1, d.H, d.F, source.get_token()),
                 std::invalid_argument);
    EXPECT_THROW(IPMath::CreateFIRFit(d.fs, -1, d.H, d.F, source.get_token()),
                 std::invalid_argument);
    const Calibration c(4, 8);
    EXPECT_THROW(IPMath::CreateIQCorrection(c.fs, -1, c.F, c.I, c.Q, c.IQ, {}, source.get_token()),
                 std::invalid_argument);
}

}  // namespace
