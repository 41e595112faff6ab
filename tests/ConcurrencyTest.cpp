// Every public function, called from many threads at once, gives the same bits
// as the same call made alone: the libraries share no state between calls.
// Built and run under ThreadSanitizer too, which sees any shared write.
#include <cancelmath/NPRIP.h>
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <latch>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "BitIdentical.h"

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::NPR::NPRIP;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kThreads = 8;

// What a call gave: its value as bit patterns, or the error it raised.
struct Result {
    std::vector<Morvek::Vantra::Testing::Bits> bits;
    std::string error;
    bool operator==(const Result&) const = default;
};

struct Call {
    std::string name;
    std::function<Result()> run;
};

Result ResultOf(double x) { return {{{x}}, {}}; }

// Runs every call alone for its reference result, then all of them on
// kThreads threads released together, each thread going through the calls
// in its own order, and fails for every call whose result ever differed.
void ExpectSameResultsOnManyThreads(const std::vector<Call>& calls, int rounds) {
    std::vector<Result> reference;
    reference.reserve(calls.size());
    for (const auto& call : calls) {
        reference.push_back(call.run());
    }

    const std::size_t n = calls.size();
    // Each thread counts into its own row: the test shares nothing either.
    std::vector<std::vector<int>> differed(kThreads, std::vector<int>(n, 0));
    std::latch start(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int r = 0; r < rounds; ++r) {
                    for (std::size_t i = 0; i < n; ++i) {
                        // Neighbouring threads walk the list from different
                        // places and in opposite directions.
                        const std::size_t k =
                            t % 2 == 0 ? (i + t * 7 + r) % n : (n - 1 - i + t * 5 + r) % n;
                        if (!(calls[k].run() == reference[k])) {
                            ++differed[t][k];
                        }
                    }
                }
            });
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        int total = 0;
        for (const auto& row : differed) {
            total += row[k];
        }
        EXPECT_EQ(total, 0) << calls[k].name << " differed from the same call made alone";
    }
}

// Readings across the ranges that matter: ordinary, equal, far apart, and the
// IEEE specials that must come back as they are specified.
const std::vector<double>& Readings() {
    static const std::vector<double> readings = {0.0,    -0.0,   -10.0, -10.5, 3.0,
                                                 20.0,   -35.5,  -38.2, 6.0,   -160.0,
                                                 6200.0, 1e-300, kNaN,  kInf,  -kInf};
    return readings;
}

// The argument tuples for a function of `arity` readings: a deterministic
// spread over the readings, every reading in every position.
std::vector<std::vector<double>> Arguments(int arity) {
    const auto& r = Readings();
    std::vector<std::vector<double>> tuples;
    const std::size_t count = r.size() * 4;
    for (std::size_t s = 0; s < count; ++s) {
        std::vector<double> tuple;
        for (int a = 0; a < arity; ++a) {
            tuple.push_back(r[(s * (2 * a + 1) + s / r.size() * a) % r.size()]);
        }
        tuples.push_back(tuple);
    }
    return tuples;
}

template <class F>
void AddScalarCalls(std::vector<Call>& calls, const std::string& name, int arity, F f) {
    for (const auto& args : Arguments(arity)) {
        calls.push_back({name, [f, args] { return ResultOf(f(args)); }});
    }
}

TEST(Concurrency, ScalarFunctionsGiveTheirLoneResults) {
    std::vector<Call> calls;
    AddScalarCalls(calls, "IPMath::CalculateBeta", 3,
                   [](const auto& a) { return IPMath::CalculateBeta(a[0], a[1], a[2]); });
    AddScalarCalls(calls, "IPMath::CalculateTheta", 3,
                   [](const auto& a) { return IPMath::CalculateTheta(a[0], a[1], a[2]); });
    AddScalarCalls(calls, "IPMath::CalculateImageRejection", 2,
                   [](const auto& a) { return IPMath::CalculateImageRejection(a[0], a[1]); });
    for (const auto& a : Arguments(2)) {
        calls.push_back({"IPMath::CalculateIQCoefficient", [a] {
                             const Tolvane::Complex w = IPMath::CalculateIQCoefficient(a[0], a[1]);
                             return Result{{{w.Real}, {w.Imaginary}}, {}};
                         }});
    }
    AddScalarCalls(calls, "NPRIP::CalculateProbe1Phase", 1,
                   [](const auto& a) { return NPRIP::CalculateProbe1Phase(a[0]); });
    AddScalarCalls(calls, "NPRIP::CalculateProbe1Power", 1,
                   [](const auto& a) { return NPRIP::CalculateProbe1Power(a[0]); });
    AddScalarCalls(calls, "NPRIP::CalculateProbe2Phase", 2,
                   [](const auto& a) { return NPRIP::CalculateProbe2Phase(a[0], a[1]); });
    AddScalarCalls(calls, "NPRIP::CalculateCancelPhase", 2,
                   [](const auto& a) { return NPRIP::CalculateCancelPhase(a[0], a[1]); });
    AddScalarCalls(calls, "NPRIP::CalculateFinalPhase", 4, [](const auto& a) {
        return NPRIP::CalculateFinalPhase(a[0], a[1], a[2], a[3]);
    });
    AddScalarCalls(calls, "NPRIP::CalculateFinalPower", 4, [](const auto& a) {
        return NPRIP::CalculateFinalPower(a[0], a[1], a[2], a[3]);
    });
    ExpectSameResultsOnManyThreads(calls, 200);
}

// A design with nPoints points spread over [0, fs/2), each wanting a delay of
// `delay` samples; fPoints frequencies are passed.
Call Design(double fs, std::int16_t nTaps, std::size_t nPoints, std::size_t fPoints, double delay) {
    std::vector<Tolvane::Complex> H(nPoints);
    std::vector<double> F(fPoints);
    for (std::size_t p = 0; p < fPoints; ++p) {
        F[p] = fs * 0.5 * static_cast<double>(p) / static_cast<double>(fPoints + 1);
    }
    for (std::size_t p = 0; p < nPoints && p < fPoints; ++p) {
        const double phi = -2.0 * 3.141592653589793 * F[p] * delay / fs;
        H[p] = {std::cos(phi), std::sin(phi)};
    }
    const std::string name = "IPMath::CreateFIRFilter(" + std::to_string(fs) + ", " +
                             std::to_string(nTaps) + ", " + std::to_string(nPoints) + " points)";
    return {name, [=] {
                Result r;
                try {
                    for (const auto& tap : IPMath::CreateFIRFilter(fs, nTaps, H, F)) {
                        r.bits.push_back({tap.Real});
                        r.bits.push_back({tap.Imaginary});
                    }
                } catch (const std::exception& e) {
                    r.error = std::string(typeid(e).name()) + ": " + e.what();
                }
                return r;
            }};
}

TEST(Concurrency, FIRDesignsOfEverySizeGiveTheirLoneResults) {
    std::vector<Call> calls;
    // Tap counts on both sides of the sizes where a design's inner blocking
    // could change, each with more points than taps, as many, and fewer.
    for (const std::int16_t nTaps : {0, 1, 2, 3, 4, 7, 8, 9, 16, 31, 33, 64, 65}) {
        const auto taps = static_cast<std::size_t>(nTaps);
        calls.push_back(Design(1000.0, nTaps, 2 * taps + 3, 2 * taps + 3, 1.5));
        calls.push_back(Design(8000.0, nTaps, taps, taps + 2, -2.0));
        calls.push_back(Design(48000.0, nTaps, taps / 2, taps / 2, 0.0));
    }
    // The errors, raised on many threads at once, carry the same text.
    calls.push_back(Design(1000.0, -1, 5, 5, 0.0));
    calls.push_back(Design(1000.0, 4, 6, 5, 0.0));
    calls.push_back(Design(0.0, 5, 9, 9, 0.0));
    calls.push_back(Design(std::numeric_limits<double>::quiet_NaN(), 5, 9, 9, 0.0));
    ExpectSameResultsOnManyThreads(calls, 4);
}

// Cancel settings from rounds of readings around different points, and a
// refusal, whose text is the same on every thread.
TEST(Concurrency, CancelSettingsGiveTheirLoneResults) {
    std::vector<Call> calls;
    for (int k = 0; k < 16; ++k) {
        const double at = 0.4 * k;
        const std::vector<double> Power{-kInf, -1.0 + 0.1 * k, 0.5, 1.0 - 0.05 * k, 2.0};
        const std::vector<double> Phase{0.0, at, at + 2.1, at + 4.2, at + 1.0};
        const std::vector<double> P{-3.0, 1.5 - 0.2 * k, -12.0, 0.25 * k, -4.0 + 0.1 * k};
        calls.push_back(
            {"NPRIP::CreateCancelSetting " + std::to_string(k), [=] {
                 Result r;
                 try {
                     const auto s = NPRIP::CreateCancelSetting(Power, Phase, P);
                     for (const double v : {s.Power, s.Phase, s.Residual, s.Gain, s.RmsError}) {
                         r.bits.push_back({v});
                     }
                 } catch (const std::exception& e) {
                     r.error = std::string(typeid(e).name()) + ": " + e.what();
                 }
                 return r;
             }});
    }
    ExpectSameResultsOnManyThreads(calls, 50);
}

// I/Q corrections of 3 to 11 taps from readings of different modulators, and
// a refusal, whose text is the same on every thread.
TEST(Concurrency, IQCorrectionsGiveTheirLoneResults) {
    std::vector<Call> calls;
    for (int k = 0; k < 12; ++k) {
        std::vector<double> F, I, Q, IQ;
        for (int p = 0; p < 24; ++p) {
            const double f = -300.0 + 600.0 * p / 23.0;
            F.push_back(f);
            I.push_back(-20.0 + 0.01 * k);
            Q.push_back(-20.0 + 0.2 + 0.001 * f * (k % 3));
            IQ.push_back(-17.0 + 0.0001 * f * k);
        }
        if (k == 11) {
            IQ[5] = I[5] + 10.0;  // fits no angle
        }
        const auto nTaps = static_cast<std::int16_t>(3 + k % 9);
        calls.push_back({"IPMath::CreateIQCorrection " + std::to_string(k), [=] {
                             Result r;
                             try {
                                 const IPMath::IQCorrection c =
                                     IPMath::CreateIQCorrection(1000.0, nTaps, F, I, Q, IQ);
                                 for (const Tolvane::Complex& t : c.Taps) {
                                     r.bits.push_back({t.Real});
                                     r.bits.push_back({t.Imaginary});
                                 }
                                 for (const double v : c.ImageRejection) {
                                     r.bits.push_back({v});
                                 }
                                 r.bits.push_back({c.WorstImageRejection});
                             } catch (const std::exception& e) {
                                 r.error = std::string(typeid(e).name()) + ": " + e.what();
                             }
                             return r;
                         }});
    }
    ExpectSameResultsOnManyThreads(calls, 20);
}

}  // namespace
