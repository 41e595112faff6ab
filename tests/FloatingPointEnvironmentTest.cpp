// Every public function gives the same bits whatever floating-point modes the
// caller left on its thread (rounding direction, flush to zero, denormals are
// zero, exception traps), and hands those modes back unchanged, also when it
// throws; the exception flags that the caller had, and those the call raised,
// stay set. With traps on, an input whose specified result is an infinity or a
// NaN would end the process with SIGFPE if the call did not mask them.
#include <cancelmath/NPRIP.h>
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BitIdentical.h"
#include "golden/GoldenFile.h"
#include "golden/Operations.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::NPR::NPRIP;

// The caller's modes, as the test sets and reads them itself.
struct Environment {
    const char* name;
    int rounding;
    bool flushToZero;
    bool denormalsAreZero;  // x86-64 only; aarch64's FZ flushes inputs too
    bool traps;             // kTraps unmasked, where the processor traps
};

// The traps a caller that wants to hear of trouble turns on.
constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

#if defined(__x86_64__)
using Control = unsigned int;
// Everything in MXCSR but the six exception flags.
Control ReadControl() { return _mm_getcsr() & ~0x3FU; }
void SetFlushBits(bool ftz, bool daz) {
    _mm_setcsr((_mm_getcsr() & ~0x8040U) | (ftz ? 0x8000U : 0U) | (daz ? 0x0040U : 0U));
}
constexpr bool kHasDenormalsAreZero = true;
#elif defined(__aarch64__)
using Control = std::uint64_t;
Control ReadControl() {
    Control fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
}
void SetFlushBits(bool ftz, bool) {
    const Control fpcr = (ReadControl() & ~(Control{1} << 24)) | (ftz ? Control{1} << 24 : 0);
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
}
constexpr bool kHasDenormalsAreZero = false;
#else
using Control = int;
Control ReadControl() { return std::fegetround(); }
void SetFlushBits(bool, bool) {}
constexpr bool kHasDenormalsAreZero = false;
#endif

constexpr Environment kEnvironments[] = {
    {"Upward", FE_UPWARD, false, false, false},
    {"Downward", FE_DOWNWARD, false, false, false},
    {"TowardZero", FE_TOWARDZERO, false, false, false},
    {"FlushToZero", FE_TONEAREST, true, false, false},
    {"DenormalsAreZero", FE_TONEAREST, false, true, false},
    {"FlushToZeroAndDenormalsAreZero", FE_TONEAREST, true, true, false},
    {"DownwardAndFlushToZero", FE_DOWNWARD, true, false, false},
    {"Traps", FE_TONEAREST, false, false, true},
    {"TrapsUpwardAndFlushToZero", FE_UPWARD, true, false, true},
};

void PrintTo(const Environment& e, std::ostream* os) { *os << e.name; }

// The caller's modes for the life of the object, and the default after it.
class CallerModes {
public:
    explicit CallerModes(const Environment& e) {
        std::fesetround(e.rounding);
        SetFlushBits(e.flushToZero, e.denormalsAreZero);
        if (e.traps) {
            feenableexcept(kTraps);
        }
    }
    ~CallerModes() {
        fedisableexcept(FE_ALL_EXCEPT);
        SetFlushBits(false, false);
        std::fesetround(FE_TONEAREST);
    }
    CallerModes(const CallerModes&) = delete;
    CallerModes& operator=(const CallerModes&) = delete;
};

// A public call and the bits of what it gave.
struct Call {
    std::string name;
    std::function<std::vector<double>()> run;
};

std::vector<double> One(double v) { return {v}; }

std::vector<double> Flat(const std::vector<Tolvane::Complex>& taps) {
    std::vector<double> out;
    for (const Tolvane::Complex& t : taps) {
        out.push_back(t.Real);
        out.push_back(t.Imaginary);
    }
    return out;
}

std::vector<Morvek::Vantra::Golden::Record> GoldenRecords() {
    std::ifstream file(VANTRA_GOLDEN_FILE);
    if (!file) {
        throw std::runtime_error("cannot open " VANTRA_GOLDEN_FILE);
    }
    return Morvek::Vantra::Golden::Read(file);
}

// The designs of the golden file, through the public entry point.
std::vector<Call> GoldenDesigns() {
    std::vector<Call> calls;
    for (const Morvek::Vantra::Golden::Record& r : GoldenRecords()) {
        if (r.kind != "fir") {
            continue;
        }
        const auto nTaps = static_cast<std::int16_t>(r.sizes.at(0));
        std::vector<Tolvane::Complex> H(static_cast<std::size_t>(r.sizes.at(1)));
        std::vector<double> F(static_cast<std::size_t>(r.sizes.at(2)));
        std::size_t at = 0;
        const double fs = r.in.at(at++);
        for (Tolvane::Complex& h : H) {
            h.Real = r.in.at(at++);
            h.Imaginary = r.in.at(at++);
        }
        for (double& f : F) {
            f = r.in.at(at++);
        }
        calls.push_back({"fir record at line " + std::to_string(r.line),
                         [=] { return Flat(IPMath::CreateFIRFilter(fs, nTaps, H, F)); }});
    }
    return calls;
}

// The least-squares fits of the golden file, and the response of their taps.
std::vector<Call> GoldenFits() {
    std::vector<Call> calls;
    for (const Morvek::Vantra::Golden::Record& r : GoldenRecords()) {
        if (r.kind != "fit") {
            continue;
        }
        const auto nTaps = static_cast<std::int16_t>(r.sizes.at(0));
        const auto n = static_cast<std::size_t>(r.sizes.at(1));
        std::vector<Tolvane::Complex> H(n);
        std::vector<double> F(n);
        std::vector<double> W(r.sizes.at(2) != 0 ? n : 0);
        std::size_t at = 0;
        const double fs = r.in.at(at++);
        if (!std::isnormal(fs)) {
            continue;  // refused by the public entry
        }
        const double lambda = r.in.at(at++);
        for (Tolvane::Complex& h : H) {
            h.Real = r.in.at(at++);
            h.Imaginary = r.in.at(at++);
        }
        for (double& f : F) {
            f = r.in.at(at++);
        }
        for (double& w : W) {
            w = r.in.at(at++);
        }
        calls.push_back(
            {"fit record at line " + std::to_string(r.line), [=] {
                 IPMath::FIRFitOptions options;
                 options.W = W;
                 options.Lambda = lambda;
                 const IPMath::FIRFit fit = IPMath::CreateFIRFit(fs, nTaps, H, F, options);
                 std::vector<double> out = Flat(fit.Taps);
                 for (const double v : Flat(fit.Residual)) {
                     out.push_back(v);
                 }
                 out.insert(out.end(), {fit.MaxError, fit.RmsError, fit.Condition});
                 for (const double v : Flat(IPMath::CalculateFIRResponse(fs, fit.Taps, F))) {
                     out.push_back(v);
                 }
                 return out;
             }});
    }
    return calls;
}

// The I/Q calibration records of the golden file, every result of each.
std::vector<Call> GoldenCalibrations() {
    std::vector<Call> calls;
    for (const Morvek::Vantra::Golden::Record& r : GoldenRecords()) {
        if (r.kind == "iqpair" || r.kind == "iqcorr") {
            calls.push_back({r.kind + " record at line " + std::to_string(r.line),
                             [=] { return Morvek::Vantra::Golden::CalibrationResults(r); }});
        }
    }
    return calls;
}

// The cancel settings of the golden file.
std::vector<Call> GoldenCancelSettings() {
    std::vector<Call> calls;
    for (const Morvek::Vantra::Golden::Record& r : GoldenRecords()) {
        if (r.kind != "cancel") {
            continue;
        }
        const auto n = static_cast<std::ptrdiff_t>(r.sizes.at(0));
        const std::vector<double> Power(r.in.begin(), r.in.begin() + n);
        const std::vector<double> Phase(r.in.begin() + n, r.in.begin() + 2 * n);
        const std::vector<double> P(r.in.begin() + 2 * n, r.in.begin() + 3 * n);
        calls.push_back(
            {"cancel record at line " + std::to_string(r.line), [=] {
                 const NPRIP::CancelSetting s = NPRIP::CreateCancelSetting(Power, Phase, P);
                 return std::vector<double>{s.Power, s.Phase, s.Residual, s.Gain, s.RmsError};
             }});
    }
    return calls;
}

// Inputs whose specified results are infinities or NaNs, which trap when the
// caller unmasks the traps: an arc sine of a value beyond 1, a fit with no
// points or no weight, a design at fs = 0, fits and responses at a NaN
// frequency.
std::vector<Call> TrappingCalls() {
    const std::vector<Tolvane::Complex> H{{1, 0}, {0.5, -0.5}, {0, 1}, {-1, 0.25}};
    const std::vector<double> F{0, 100, 200, 300};
    const std::vector<double> nanF{0, 100, std::numeric_limits<double>::quiet_NaN(), 300};
    const std::vector<double> noWeight(4, 0.0);
    const auto fit = [](const IPMath::FIRFit& f) {
        std::vector<double> out = Flat(f.Taps);
        for (const double v : Flat(f.Residual)) {
            out.push_back(v);
        }
        out.insert(out.end(), {f.MaxError, f.RmsError, f.Condition});
        return out;
    };
    return {
        {"CalculateTheta(0, 0, 20)", [] { return One(IPMath::CalculateTheta(0, 0, 20)); }},
        {"CreateFIRFit with no points", [=] { return fit(IPMath::CreateFIRFit(1000, 3, {}, {})); }},
        {"CreateFIRFit with no weight",
         [=] {
             IPMath::FIRFitOptions options;
             options.W = noWeight;
             return fit(IPMath::CreateFIRFit(1000, 3, H, F, options));
         }},
        // The fit's functions refuse fs = 0; a NaN frequency gives them NaN.
        {"CreateFIRFit at a NaN frequency",
         [=] { return fit(IPMath::CreateFIRFit(1000, 3, H, nanF)); }},
        {"CreateFIRFilter at fs = 0", [=] { return Flat(IPMath::CreateFIRFilter(0, 3, H, F)); }},
        {"CalculateFIRResponse at a NaN frequency",
         [=] { return Flat(IPMath::CalculateFIRResponse(1000, H, nanF)); }},
        // log10 of 0, and NaN from ∞·0.
        {"CalculateImageRejection(1, pi)",
         [] { return One(IPMath::CalculateImageRejection(1.0, 3.141592653589793)); }},
        {"CalculateIQCoefficient(inf, 0)",
         [] {
             const Tolvane::Complex w =
                 IPMath::CalculateIQCoefficient(std::numeric_limits<double>::infinity(), 0.0);
             return std::vector<double>{w.Real, w.Imaginary};
         }},
        // A point of weight 0 whose readings fit no angle: the arc sine of -4.
        {"CreateIQCorrection with a point of no angle",
         [] {
             const std::vector<double> f{-100, 0, 100}, i{0, 0, 0}, q{0.1, 0, 0.1}, iq{3, 10, 3},
                 w{1, 0, 1};
             const IPMath::IQCorrection c =
                 IPMath::CreateIQCorrection(1000, 1, f, i, q, iq, {w, 0.0});
             std::vector<double> out = Flat(c.Taps);
             for (const double v : Flat(c.Wanted)) {
                 out.push_back(v);
             }
             out.insert(out.end(), c.ImageRejection.begin(), c.ImageRejection.end());
             out.insert(out.end(), c.Uncorrected.begin(), c.Uncorrected.end());
             out.push_back(c.WorstImageRejection);
             return out;
         }},
    };
}

// Every call's inputs are formed here, in the default environment.
std::vector<Call> AllCalls() {
    // Responses so small that the taps and their products are subnormal.
    const std::vector<double> tinyF{0, 110, 230, 370, 410};
    std::vector<Tolvane::Complex> tinyH;
    for (const double f : tinyF) {
        tinyH.push_back({3e-309 * std::cos(f), -5e-310 * std::sin(f)});
    }
    std::vector<Call> calls = {
        {"CalculateBeta(-3.1, -2.9, -1)",
         [] { return One(IPMath::CalculateBeta(-3.1, -2.9, -1)); }},
        // A subnormal β.
        {"CalculateBeta(0, -6200, 0)", [] { return One(IPMath::CalculateBeta(0, -6200, 0)); }},
        {"CalculateTheta(-3.1, -2.9, -1)",
         [] { return One(IPMath::CalculateTheta(-3.1, -2.9, -1)); }},
        // d is subnormal, so d + d is too.
        {"CalculateTheta(0, -6200, 0)", [] { return One(IPMath::CalculateTheta(0, -6200, 0)); }},
        {"CalculateTheta(-10, -10.5, -7)",
         [] { return One(IPMath::CalculateTheta(-10, -10.5, -7)); }},
        {"CalculateProbe1Phase", [] { return One(NPRIP::CalculateProbe1Phase(-3)); }},
        {"CalculateProbe1Power", [] { return One(NPRIP::CalculateProbe1Power(-3.25)); }},
        {"CalculateProbe2Phase(-35.5, -38.2)",
         [] { return One(NPRIP::CalculateProbe2Phase(-35.5, -38.2)); }},
        {"CalculateProbe2Phase(12, 14.5)",
         [] { return One(NPRIP::CalculateProbe2Phase(12, 14.5)); }},
        {"CalculateCancelPhase(0, -10)", [] { return One(NPRIP::CalculateCancelPhase(0, -10)); }},
        {"CalculateFinalPhase(-35.5, -38.2, -20, -30)",
         [] { return One(NPRIP::CalculateFinalPhase(-35.5, -38.2, -20, -30)); }},
        {"CalculateFinalPower", [] { return One(NPRIP::CalculateFinalPower(0, 0, -20, -30)); }},
    };
    for (Call& c : GoldenDesigns()) {
        calls.push_back(std::move(c));
    }
    for (Call& c : GoldenFits()) {
        calls.push_back(std::move(c));
    }
    for (Call& c : GoldenCancelSettings()) {
        calls.push_back(std::move(c));
    }
    for (Call& c : TrappingCalls()) {
        calls.push_back(std::move(c));
    }
    for (Call& c : GoldenCalibrations()) {
        calls.push_back(std::move(c));
    }
    return calls;
}

class CallerEnvironment : public testing::TestWithParam<Environment> {};

// Whether this processor traps: many aarch64 cores (and qemu) keep FPCR's
// trap enables at zero, and feenableexcept then fails.
bool CanTrap() {
    const bool trapped = feenableexcept(kTraps) != -1 && (fegetexcept() & kTraps) == kTraps;
    fedisableexcept(FE_ALL_EXCEPT);
    return trapped;
}

// The modes this processor has: aarch64 has no denormals-are-zero apart
// from FZ, and may not trap, so those rows are not registered there.
std::vector<Environment> ApplicableEnvironments() {
    const bool canTrap = CanTrap();
    std::vector<Environment> environments;
    for (const Environment& e : kEnvironments) {
        if ((!e.denormalsAreZero || kHasDenormalsAreZero) && (!e.traps || canTrap)) {
            environments.push_back(e);
        }
    }
    return environments;
}

TEST_P(CallerEnvironment, GivesTheDefaultBitsAndLeavesTheModes) {
    for (const Call& call : AllCalls()) {
        const std::vector<double> expected = call.run();
        std::vector<double> actual;
        Control before = 0;
        Control after = 0;
        int trapsBefore = 0;
        int trapsAfter = 0;
        {
            const CallerModes modes(GetParam());
            before = ReadControl();
            trapsBefore = fegetexcept();
            actual = call.run();
            after = ReadControl();
            trapsAfter = fegetexcept();
        }
        EXPECT_EQ(after, before) << call.name << " changed the caller's modes";
        EXPECT_EQ(trapsAfter, trapsBefore) << call.name << " changed the caller's traps";
        ASSERT_EQ(actual.size(), expected.size()) << call.name;
        for (std::size_t i = 0; i < actual.size(); ++i) {
            EXPECT_TRUE(Morvek::Vantra::Testing::BitIdentical(actual[i], expected[i]))
                << call.name << ", value " << i << ": " << std::hexfloat << actual[i]
                << " instead of " << expected[i];
        }
    }
}

TEST_P(CallerEnvironment, GivesTheModesBackWhenTheDesignFails) {
    const std::vector<Tolvane::Complex> H(4, Tolvane::Complex{1, 0});
    const std::vector<double> shortF{0, 100, 200};
    const std::vector<double> F{0, 100, 200, 300};
    const CallerModes modes(GetParam());
    const Control before = ReadControl();
    EXPECT_THROW((void)IPMath::CreateFIRFilter(1000, 3, H, shortF), std::out_of_range);
    EXPECT_EQ(ReadControl(), before);
    EXPECT_THROW((void)IPMath::CreateFIRFilter(1000, -3, H, F), std::invalid_argument);
    EXPECT_EQ(ReadControl(), before);
}

// The flags are the caller's status, not modes: the call neither clears the
// caller's nor hides its own.
TEST_P(CallerEnvironment, KeepsTheExceptionFlags) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_DIVBYZERO);
    {
        const CallerModes modes(GetParam());
        EXPECT_TRUE(std::isinf(IPMath::CalculateBeta(0, 7000, 0)));
        EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO)) << "the caller's flag was cleared";
        EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW)) << "the call's own flag was cleared";
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

INSTANTIATE_TEST_SUITE_P(Modes, CallerEnvironment, testing::ValuesIn(ApplicableEnvironments()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
