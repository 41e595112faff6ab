#pragma once

#include <string_view>

#include "ping/Platform.h"

namespace Morvek::Vantra::Hardware::detail {

/// Where the requests for `address` go: dotted IPv4 text as the numeric
/// parser reads it, without asking the resolver; else the resolver's first
/// address, unless that is 255.255.255.255. Text with a NUL is not found.
Resolution FindDestination(std::string_view address, Platform& platform);

}  // namespace Morvek::Vantra::Hardware::detail
