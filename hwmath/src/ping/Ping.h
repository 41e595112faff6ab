#pragma once

#include <hwmath/IPUtilities.h>

#include <string>

#include "ping/Platform.h"

// The reachability check behind IPUtilities.
namespace Morvek::Vantra::Hardware::detail {

using PingOutcome = IPUtilities::PingOutcome;

/// Checks `address` (the call's own copy of the text) with the system's
/// services.
PingOutcome Ping(const std::string& address);

/// The same check through `platform`.
PingOutcome Ping(const std::string& address, Platform& platform);

/// The flag that IPUtilities::Ping answers for `outcome`: a check that cannot
/// be carried out reports the host as reachable.
bool IsReachableAnswer(PingOutcome outcome);

}  // namespace Morvek::Vantra::Hardware::detail
