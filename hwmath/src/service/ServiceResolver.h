#pragma once

#include <string>
#include <string_view>

#include "service/ServicePlatform.h"

namespace Morvek::Vantra::Hardware::detail {

/// The first address of `name` in the resolver's own order (the hosts file's
/// or the name server's, as the echo check reads it): an IPv4 address when
/// the name has one, else its first IPv6 address.
Located ResolveFirstAddress(const std::string& name);

/// IPv6 text as inet_pton reads it, with an optional zone after '%' (an
/// interface name or index); no resolver is asked.
Located ParseIPv6(std::string_view text);

/// The address an endpoint's report shows: dotted IPv4, or IPv6 text with
/// its zone's index after '%'.
std::string EndpointText(const Endpoint& endpoint);

}  // namespace Morvek::Vantra::Hardware::detail
