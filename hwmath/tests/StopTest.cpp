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
#include <memory>
#include <ostream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "BitExact.h"
#include "common/Stop.h"
#include "fir/FIRDesign.h"
#include "fir/FastDesign.h"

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
// How long the design runs before the other thread asks it to stop.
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

// A call of one of the designs, with the token it is to watch.
struct Stoppable {
    std::string name;
    std::function<void(std::stop_token)> call;
};

void PrintTo(const Stoppable& s, std::ostream* os) { *os << s.name; }

bool Canceled(const std::system_error& e) { return e.code() == std::errc::operation_canceled; }

// The public call, and each vector road this processor has, on the design.
std::vector<Stoppable> FIRFilterCalls(int taps, int points) {
    const auto d = std::make_shared<Design>(taps, points, 0.8);
    std::vector<Stoppable> calls{{"CreateFIRFilter", [d](std::stop_token token) {
                                      IPMath::CreateFIRFilter(d->fs, d->nTaps, d->H, d->F, token);
                                  }}};
    for (const hw::detail::FIRRoad road : hw::detail::kAllRoads) {
        if (road == hw::detail::FIRRoad::Plain || !hw::detail::FIRRoadAvailable(road)) {
            continue;  // the plain road is checked only before it starts
        }
        calls.push_back({std::string("CreateFIRFilter on ") + hw::detail::Name(road),
                         [d, road](std::stop_token token) {
                             const std::vector<Complex> h = d->Responses();
                             const hw::detail::Stop stop(token);
                             hw::detail::CreateFIRFilter(road, d->fs, d->nTaps,
                                                         static_cast<std::int16_t>(h.size()),
                                                         h.data(), d->F.data(), stop);
                         }});
    }
    return calls;
}

// Designs of seconds without a stop, minutes under sanitizers.
std::vector<Stoppable> LargeCalls() { return FIRFilterCalls(2048, 8192); }

std::vector<Stoppable> SmallCalls() {
    std::vector<Stoppable> calls = FIRFilterCalls(16, 64);
    const auto d = std::make_shared<Design>(16, 64, 0.8);
    calls.push_back({"CreateFIRFilter on Plain", [d](std::stop_token token) {
                         const std::vector<Complex> h = d->Responses();
                         const hw::detail::Stop stop(token);
                         hw::detail::CreateFIRFilter(hw::detail::FIRRoad::Plain, d->fs, d->nTaps,
                                                     static_cast<std::int16_t>(h.size()), h.data(),
                                                     d->F.data(), stop);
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
                       const std::string& name) {
    Clock::time_point requested{};
    std::jthread stopper([&] {
        std::this_thread::sleep_for(kRunBeforeStop);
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
        source, [&] { GetParam().call(source.get_token()); }, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Calls, StoppedDuringTheCall, testing::ValuesIn(LargeCalls()));

testing::AssertionResult SameBits(const std::vector<Tap>& actual,
                                  const std::vector<Tap>& expected) {
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure() << actual.size() << " values, not " << expected.size();
    }
    for (std::size_t t = 0; t < actual.size(); ++t) {
        if (auto same = SameBits(Complex(actual[t].Real, actual[t].Imaginary),
                                 Complex(expected[t].Real, expected[t].Imaginary));
            !same) {
            return same << " at " << t;
        }
    }
    return testing::AssertionSuccess();
}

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

// The vector road's design of `d` on this processor's kernels, watching
// `token`, phase by phase.
class VectorDesign {
public:
    VectorDesign(const Design& d, const std::stop_token& token)
        : h(d.Responses()),
          design(*hw::detail::KernelsFor(hw::detail::FIRRoad::Automatic), d.fs, d.nTaps,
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
    std::vector<Complex> h;
    hw::detail::fir::FastDesign design;
};

// Each phase of the vector road checks from its start, whichever of them a
// stop falls before.
TEST(StoppedBetweenPhases, EveryPhaseOfTheVectorRoadThrows) {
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

// A stop in the middle of each phase after the design matrix, each of them
// far longer than the wait before the stop.
TEST(StoppedDuringTheCall, EveryLongPhaseOfTheVectorRoadEndsSoon) {
    for (int phase = 1; phase < 4; ++phase) {
        std::stop_source source;
        const std::stop_token token = source.get_token();
        VectorDesign design(Design(1024, 1100, 0.8), token);
        for (int before = 0; before < phase; ++before) {
            design.Run(before);
        }
        ExpectStoppedSoon(
            source, [&] { design.Run(phase); }, VectorDesign::kPhases[phase]);
    }
}

TEST(StoppedBeforeTheCall, BadArgumentsAreStillReportedAsSuch) {
    std::stop_source source;
    source.request_stop();
    const Design d(4, 8, 0.8);
    EXPECT_THROW(IPMath::CreateFIRFilter(d.fs, -1, d.H, d.F, source.get_token()),
                 std::invalid_argument);
}

}  // namespace
