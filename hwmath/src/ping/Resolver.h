#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Morvek::Vantra::Hardware::detail {

/// The first address (network byte order) that getaddrinfo answers for
/// `name` among IPv4 addresses, or nothing. getaddrinfo is thread-safe,
/// unlike gethostbyname. No AI_ADDRCONFIG: it would refuse even 127.0.0.1 on
/// a host that has no other IPv4 address.
std::optional<std::uint32_t> ResolveFirstIPv4(const std::string& name);

}  // namespace Morvek::Vantra::Hardware::detail
