#pragma once

#include <string_view>

#include "ping/Platform.h"

namespace Morvek::Vantra::Hardware::detail {

/// Where the requests for `address` go: dotted IPv4 text as the numeric
/// parser reads it, or IPv6 text (with "%" and an interface's name or
/// number for a scope), without asking the resolver; else the resolver's
/// first address (IPv4 where the name has one), unless that is
/// 255.255.255.255. Text with a NUL is not found. With `v4Only`, IPv6 text is
/// a name and only IPv4 addresses are asked for.
Resolution FindDestination(std::string_view address, Platform& platform, bool v4Only);

}  // namespace Morvek::Vantra::Hardware::detail
