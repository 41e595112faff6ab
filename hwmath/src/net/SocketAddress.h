#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "net/Address.h"

namespace Morvek::Vantra::Hardware::detail {

/// A socket address as connect and sendto take it.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

/// `address` and `port` (host byte order) as a socket address, with the
/// IPv6 scope.
SocketAddress ToSocketAddress(const Address& address, std::uint16_t port = 0);

/// An address as the socket interface hands it over; all zero for any other
/// family, or when it is cut short.
Address AddressOf(const sockaddr_storage& from, socklen_t length);

/// The port of an IPv4 or IPv6 socket address, in host byte order; 0 for
/// any other family.
std::uint16_t PortOf(const sockaddr_storage& address);

}  // namespace Morvek::Vantra::Hardware::detail
