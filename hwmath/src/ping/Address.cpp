#include "ping/Address.h"

#include <arpa/inet.h>
#include <net/if.h>

namespace Morvek::Vantra::Hardware::detail {

std::string ToText(const Address& address) {
    if (!address.v6) {
        const std::array<std::uint8_t, 16>& b = address.bytes;
        return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
               "." + std::to_string(b[3]);
    }
    std::array<char, INET6_ADDRSTRLEN> text{};
    inet_ntop(AF_INET6, address.bytes.data(), text.data(), text.size());
    std::string result(text.data());
    if (address.scope != 0) {
        std::array<char, IF_NAMESIZE> name{};
        result += "%";
        result += if_indextoname(address.scope, name.data()) != nullptr
                      ? std::string(name.data())
                      : std::to_string(address.scope);
    }
    return result;
}

}  // namespace Morvek::Vantra::Hardware::detail
