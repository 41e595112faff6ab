// No public function leaves a trace in errno: the platform's pow, asin, acos,
// sin and cos set it on range and domain errors, whose results the functions
// give as IEEE values, the reachability check's socket calls on every empty
// read or refused socket, and the caller's errno must come back as it was.
#include <cancelmath/NPRIP.h>
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>
#include <hwmath/IPUtilities.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::Hardware::IPUtilities;
using Morvek::Vantra::NPR::NPRIP;

constexpr double kInf = std::numeric_limits<double>::infinity();
// No error number of the platform: the call cannot have set it itself.
constexpr int kSentinel = 987654;

struct Call {
    const char* name;
    std::function<void()> run;
};

const std::vector<Tolvane::Complex> kH{{1, 0}, {0, 1}, {-1, 0}};

const Call kCalls[] = {
    {"BetaThatOverflows", [] { (void)IPMath::CalculateBeta(0, 7000, 0); }},
    {"ThetaOutsideTheArcSine", [] { (void)IPMath::CalculateTheta(0, 0, 10); }},
    {"Probe2PhaseThatOverflows", [] { (void)NPRIP::CalculateProbe2Phase(0, 7000); }},
    {"CancelPhaseThatOverflows", [] { (void)NPRIP::CalculateCancelPhase(0, 7000); }},
    {"FinalPhaseThatOverflows", [] { (void)NPRIP::CalculateFinalPhase(0, 7000, 1, 2); }},
    {"DesignWithAnInfiniteFrequency",
     [] {
         (void)IPMath::CreateFIRFilter(1000, 3, kH, std::vector<double>{0, kInf, 200});
     }},
    {"DesignThatFails",
     [] {
         EXPECT_THROW((void)IPMath::CreateFIRFilter(1000, 3, kH, std::vector<double>{0, 100}),
                      std::out_of_range);
     }},
    {"OrdinaryBeta", [] { (void)IPMath::CalculateBeta(-3.1, -2.9, -1); }},
    {"FitThatFails",
     [] {
         EXPECT_THROW((void)IPMath::CreateFIRFit(1000, -1, kH, std::vector<double>{0, 1, 2}),
                      std::invalid_argument);
     }},
    // log10 of 0 is a pole error.
    {"ImageRejectionOfAllImage",
     [] { (void)IPMath::CalculateImageRejection(1.0, 3.141592653589793); }},
    {"IQCorrectionThatFails",
     [] {
         const std::vector<double> F{0, 1}, I{0, 0}, Q{0, 0}, IQ{0, 10};
         EXPECT_THROW((void)IPMath::CreateIQCorrection(1000, 1, F, I, Q, IQ),
                      std::invalid_argument);
     }},
    {"ResponseAtAnInfiniteFrequency",
     [] { (void)IPMath::CalculateFIRResponse(1000, kH, std::vector<double>{kInf}); }},
    // Loopback only. Its last read finds the queue empty (EAGAIN); where no
    // ICMP socket is allowed, the refused socket sets EACCES or EPERM.
    {"ReachabilityOfLoopback", [] { (void)IPUtilities::Report("127.0.0.1"); }},
    {"ReachabilityOfLoopbackTwice",
     [] {
         const std::vector<std::string_view> twice{"127.0.0.1", "127.0.0.1"};
         (void)IPUtilities::CheckReachability(twice);
     }},
    {"PingOfLoopback", [] { (void)IPUtilities::Ping("127.0.0.1"); }},
};

void PrintTo(const Call& c, std::ostream* os) { *os << c.name; }

class CallerErrno : public testing::TestWithParam<Call> {};

TEST_P(CallerErrno, IsGivenBackUnchanged) {
    errno = kSentinel;
    GetParam().run();
    EXPECT_EQ(errno, kSentinel);
    errno = 0;
    GetParam().run();
    EXPECT_EQ(errno, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, CallerErrno, testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
