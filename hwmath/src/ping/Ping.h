#pragma once

#include <hwmath/IPUtilities.h>

#include <span>
#include <string_view>
#include <vector>

#include "ping/Platform.h"

// The reachability checks behind IPUtilities.
namespace Morvek::Vantra::Hardware::detail {

using PingOutcome = IPUtilities::PingOutcome;
using PingReport = IPUtilities::PingReport;

/// Checks every host of `addresses` at once, through `platform`.
std::vector<PingReport> Check(std::span<const std::string_view> addresses, Platform& platform);

/// The same with the system's services.
std::vector<PingReport> Check(std::span<const std::string_view> addresses);

/// One host's check, through `platform`.
PingReport Report(std::string_view address, Platform& platform);

/// The flag that IPUtilities::Ping answers for `outcome`: a check that cannot
/// be carried out reports the host as reachable.
bool IsReachableAnswer(PingOutcome outcome);

}  // namespace Morvek::Vantra::Hardware::detail
