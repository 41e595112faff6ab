#include "net/Address.h"

#include <arpa/inet.h>
#include <net/if.h>

namespace Morvek::Vantra::Hardware::detail {

std::string ToText(const Address& address, std::string_view zone) {
    if (!address.v6) {
        const std::array<std::uint8_t, 16>& b = address.bytes;
        return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
               "." + std::to_string(b[3]);
    }
    std::array<char, INET6_ADDRSTRLEN> text{};
    inet_ntop(AF_INET6, address.bytes.data(), text.data(), text.size());
    std::string result(text.data());
    if (address.scope != 0) {
        // Appended in steps: g++ 12 at -O3 sees a false overlap in "%" + text.
        result += '%';
        std::array<char, IF_NAMESIZE> name{};
        if (!zone.empty()) {
            result += zone;
        } else if (if_indextoname(address.scope, name.data()) != nullptr) {
            result += name.data();
        } else {
            result += std::to_string(address.scope);
        }
    }
    return result;
}

}  // namespace Morvek::Vantra::Hardware::detail
