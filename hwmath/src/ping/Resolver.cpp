#include "ping/Resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace Morvek::Vantra::Hardware::detail {

std::optional<std::uint32_t> ResolveFirstIPv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One entry per address instead of one per socket type.
    hints.ai_socktype = SOCK_RAW;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) {
        return std::nullopt;
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    if (list == nullptr || list->ai_family != AF_INET || list->ai_addr == nullptr ||
        list->ai_addrlen < sizeof(sockaddr_in)) {
        return std::nullopt;
    }
    sockaddr_in address{};
    std::memcpy(&address, list->ai_addr, sizeof address);
    return address.sin_addr.s_addr;
}

}  // namespace Morvek::Vantra::Hardware::detail
