#pragma once

#include <hwmath/IPUtilities.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "service/ServicePlatform.h"

// The service check behind IPUtilities::CheckService: one TCP connect to
// every host at once, on one poll loop.
namespace Morvek::Vantra::Hardware::detail {

using ServiceOutcome = IPUtilities::ServiceOutcome;
using ServiceReport = IPUtilities::ServiceReport;

/// The most connects in flight at once, one descriptor each; the hosts
/// beyond wait for a slot.
inline constexpr std::size_t kMaxConnectsInFlight = 4096;

/// Connects in one pace interval of 1 ms, as the echo check paces its
/// requests, so that a rack's answers arrive spread out.
inline constexpr std::size_t kConnectsPerPace = 16;

/// Checks every host of `addresses` at once, through `platform`. A stop
/// request ends the call within about 10 ms of the next wake-up.
/// Each host's report goes to `onReport`, when given, as soon as it is
/// final.
std::vector<ServiceReport> CheckService(std::span<const std::string_view> addresses,
                                        std::uint16_t port, std::chrono::milliseconds timeout,
                                        const std::stop_token& stop, ServicePlatform& platform,
                                        const IPUtilities::ServiceReportCallback& onReport = {});

/// The same with the system's services.
std::vector<ServiceReport> CheckService(std::span<const std::string_view> addresses,
                                        std::uint16_t port, std::chrono::milliseconds timeout,
                                        const std::stop_token& stop,
                                        const IPUtilities::ServiceReportCallback& onReport = {});

}  // namespace Morvek::Vantra::Hardware::detail
