// Each host's report handed to the caller as soon as it is final: once per
// host, at the moment it is decided, the same report the call returns; a
// callback that throws ends the call after the socket is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "ping/Ping.h"

namespace PingTest {
namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using namespace std::chrono_literals;
using Outcome = detail::PingOutcome;

struct Told {
    std::size_t index;
    Outcome outcome;
    std::chrono::nanoseconds at;
};

// An unknown name, a host that answers after 3 ms, a silent one, and one
// that answers after 40 ms.
Script Scene() {
    Script script;
    script.byDestination[Address(198, 18, 1, 1)] = {{{3ms, Packet::Reply}}};
    script.byDestination[Address(198, 18, 1, 3)] = {{{40ms, Packet::Reply}}};
    return script;
}

const std::vector<std::string_view> kHosts{"unknown.test", "198.18.1.1", "198.18.1.2",
                                           "198.18.1.3"};

TEST(ReportCallback, EachHostIsToldOnceWhenItsOutcomeIsFinal) {
    const Script script = Scene();
    FakePlatform platform(script);
    std::vector<Told> told;
    std::vector<detail::PingReport> seen(kHosts.size());
    const auto reports =
        detail::Check(kHosts, platform, {}, detail::Families::Both, {},
                      [&](std::size_t index, const detail::PingReport& report) {
                          told.push_back({index, report.Outcome, platform.Elapsed()});
                          seen.at(index) = report;
                      });
    ASSERT_EQ(told.size(), kHosts.size());
    EXPECT_EQ(told[0].index, 0U);
    EXPECT_EQ(told[0].outcome, Outcome::AddressNotFound);
    EXPECT_EQ(told[1].index, 1U);
    EXPECT_EQ(told[1].at, 3ms);
    EXPECT_EQ(told[2].index, 3U);
    EXPECT_EQ(told[2].at, 40ms);
    EXPECT_EQ(told[3].index, 2U);
    EXPECT_EQ(told[3].outcome, Outcome::NoReply);
    EXPECT_EQ(told[3].at, platform.Elapsed());
    for (std::size_t i = 0; i < kHosts.size(); ++i) {
        EXPECT_EQ(seen[i].Outcome, reports[i].Outcome) << i;
        EXPECT_EQ(seen[i].Requests, reports[i].Requests) << i;
        EXPECT_EQ(seen[i].Destination, reports[i].Destination) << i;
    }
}

TEST(ReportCallback, StoppedHostsAreToldToo) {
    Script script = Scene();
    std::stop_source stop;
    script.stopper = &stop;
    script.stopAt = 20ms;
    FakePlatform platform(script);
    std::vector<std::size_t> told;
    const auto reports = detail::Check(
        kHosts, platform, stop.get_token(), detail::Families::Both, {},
        [&](std::size_t index, const detail::PingReport& /*report*/) { told.push_back(index); });
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_TRUE(reports[2].Stopped);
    EXPECT_TRUE(reports[3].Stopped);
}

TEST(ReportCallback, AThrowEndsTheCallAfterTheSocketIsClosed) {
    const Script script = Scene();
    FakePlatform platform(script);
    EXPECT_THROW(detail::Check(kHosts, platform, {}, detail::Families::Both, {},
                               [](std::size_t index, const detail::PingReport& /*report*/) {
                                   if (index == 1) {
                                       throw std::runtime_error("enough");
                                   }
                               }),
                 std::runtime_error);
    ASSERT_GE(platform.opened, 0);
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(),
                         "close " + std::to_string(platform.opened)),
              1);
    EXPECT_EQ(platform.Elapsed(), 3ms);
}

}  // namespace
}  // namespace PingTest
