#pragma once

#include <hwmath/IPUtilities.h>

#include <chrono>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "ping/Platform.h"

// The reachability checks behind IPUtilities.
namespace Morvek::Vantra::Hardware::detail {

using PingOutcome = IPUtilities::PingOutcome;
using PingReport = IPUtilities::PingReport;

/// Which addresses a check takes: Ping's are IPv4 only.
enum class Families { Both, IPv4Only };

/// How many requests a host that does not answer gets, one after another,
/// and how long each waits: four of 2.5 s unless the caller asks otherwise.
/// At most EchoChannel::kMaxRequests attempts.
struct Schedule {
    int attempts = 4;
    std::chrono::nanoseconds timeout = std::chrono::milliseconds(2500);
};

/// Checks every host of `addresses` at once, through `platform`. A stop
/// request through `stop` ends the call: hosts not yet decided come back
/// NoReply and Stopped. Each host's report goes to `onReport`, when given,
/// as soon as it is final.
std::vector<PingReport> Check(std::span<const std::string_view> addresses, Platform& platform,
                              std::stop_token stop = {}, Families families = Families::Both,
                              Schedule schedule = {},
                              const IPUtilities::PingReportCallback& onReport = {});

/// The same with the system's services.
std::vector<PingReport> Check(std::span<const std::string_view> addresses,
                              std::stop_token stop = {}, Families families = Families::Both,
                              Schedule schedule = {},
                              const IPUtilities::PingReportCallback& onReport = {});

/// One host's check, through `platform`.
PingReport Report(std::string_view address, Platform& platform, std::stop_token stop = {});

/// The flag that IPUtilities::Ping answers for `outcome`: a check that cannot
/// be carried out reports the host as reachable.
bool IsReachableAnswer(PingOutcome outcome);

}  // namespace Morvek::Vantra::Hardware::detail
