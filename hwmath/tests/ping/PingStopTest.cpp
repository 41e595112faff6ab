// A call that can be stopped: a stop request ends the wait at once, hosts
// not yet decided come back NoReply and Stopped, the others as decided, and
// the wake-up descriptor is released with the socket.
#include <gtest/gtest.h>
#include <hwmath/IPUtilities.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "ping/Ping.h"

namespace PingTest {
namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using Morvek::Vantra::Hardware::IPUtilities;
using Outcome = IPUtilities::PingOutcome;

constexpr std::uint32_t kA = Address(198, 18, 1, 1);

double Milliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

bool Called(const FakePlatform& platform, const std::string& call) {
    return std::find(platform.calls.begin(), platform.calls.end(), call) != platform.calls.end();
}

struct StopRow {
    const char* name;
    int wakeUpOpenError;
    double elapsedMs;  ///< the stop comes at 3000 ms
};

class StopDuringTheCall : public testing::TestWithParam<StopRow> {};

TEST_P(StopDuringTheCall, EndsItAndKeepsWhatWasDecided) {
    std::stop_source stop;
    FakePlatform platform({.names = {{"late.test", kA}},
                           .byDestination = {{kA, {{{1ms, Packet::Reply}}}}},
                           .stopper = &stop,
                           .stopAt = 3000ms,
                           .wakeUpOpenError = GetParam().wakeUpOpenError});
    const std::vector<std::string_view> addresses{"198.18.1.1", "198.18.1.2"};
    const std::vector<detail::PingReport> reports =
        detail::Check(addresses, platform, stop.get_token());
    EXPECT_EQ(Milliseconds(platform.Elapsed()), GetParam().elapsedMs);
    EXPECT_EQ(reports[0].Outcome, Outcome::Reachable);
    EXPECT_FALSE(reports[0].Stopped);
    EXPECT_EQ(reports[1].Outcome, Outcome::NoReply);
    EXPECT_TRUE(reports[1].Stopped);
    EXPECT_EQ(reports[1].Requests, 2);
    EXPECT_EQ(platform.calls.back(), "close 3");
    EXPECT_EQ(Called(platform, "close 7"), GetParam().wakeUpOpenError == 0);
}

INSTANTIATE_TEST_SUITE_P(Stop, StopDuringTheCall,
                         testing::Values(StopRow{"WakesTheWait", 0, 3000},
                                         // Without a descriptor to spare, it looks every 10 ms.
                                         StopRow{"WithoutAWakeUpDescriptor", EMFILE, 3010}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop requested before the call sends nothing and looks nothing up.
TEST(Stop, BeforeTheCallChecksNothing) {
    std::stop_source stop;
    stop.request_stop();
    FakePlatform platform({.names = {{"a.test", kA}}});
    const std::vector<std::string_view> addresses{"198.18.1.1", "a.test"};
    for (const detail::PingReport& report : detail::Check(addresses, platform, stop.get_token())) {
        EXPECT_EQ(report.Outcome, Outcome::NoReply);
        EXPECT_TRUE(report.Stopped);
        EXPECT_EQ(report.Requests, 0);
    }
    EXPECT_TRUE(platform.sent.empty());
    EXPECT_TRUE(platform.resolved.empty());
}

// A token that cannot be stopped costs no descriptor.
TEST(Stop, NoTokenNoWakeUpDescriptor) {
    FakePlatform platform({.byDestination = {{kA, {{{1ms, Packet::Reply}}}}}});
    EXPECT_EQ(detail::Report("198.18.1.1", platform).Outcome, Outcome::Reachable);
    EXPECT_FALSE(Called(platform, "open wake-up"));
}

}  // namespace
}  // namespace PingTest
