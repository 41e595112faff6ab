#include "net/SocketAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

namespace Morvek::Vantra::Hardware::detail {

SocketAddress ToSocketAddress(const Address& address, std::uint16_t port) {
    SocketAddress to;
    if (address.v6) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        std::memcpy(&v6.sin6_addr, address.bytes.data(), address.bytes.size());
        v6.sin6_scope_id = address.scope;
        std::memcpy(&to.storage, &v6, sizeof v6);
        to.length = sizeof v6;
    } else {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        v4.sin_addr.s_addr = address.V4();
        std::memcpy(&to.storage, &v4, sizeof v4);
        to.length = sizeof v4;
    }
    return to;
}

Address AddressOf(const sockaddr_storage& from, socklen_t length) {
    if (from.ss_family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in v4{};
        std::memcpy(&v4, &from, sizeof v4);
        return Address(v4.sin_addr.s_addr);
    }
    if (from.ss_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &from, sizeof v6);
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
        return IPv6(bytes, v6.sin6_scope_id);
    }
    return {};
}

std::uint16_t PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &address, sizeof v4);
        return ntohs(v4.sin_port);
    }
    if (address.ss_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &address, sizeof v6);
        return ntohs(v6.sin6_port);
    }
    return 0;
}

}  // namespace Morvek::Vantra::Hardware::detail
