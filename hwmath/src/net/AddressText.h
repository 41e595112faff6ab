#pragma once

#include <string_view>

#include "net/NetPlatform.h"

namespace Morvek::Vantra::Hardware::detail {

/// IPv6 text as inet_pton reads it, with an optional zone after "%": an
/// interface's name, else its number. Not found for text that is no IPv6
/// address, and for a zone that is empty, 0, beyond 32 bits or no
/// interface's; OutOfResources, with the errno value, when the interface
/// could not be looked up for want of descriptors or memory. The zone is
/// kept as given.
Resolution ParseIPv6(std::string_view text);

/// Where address text leads: dotted IPv4 text as the numeric parser reads
/// it, or IPv6 text, without asking the resolver; else the resolver's first
/// address (IPv4 where the name has one), unless that is 255.255.255.255.
/// Text with a NUL is not found. With `v4Only`, IPv6 text is a name and only
/// IPv4 addresses are asked for.
Resolution Locate(std::string_view text, NetPlatform& platform, bool v4Only);

}  // namespace Morvek::Vantra::Hardware::detail
