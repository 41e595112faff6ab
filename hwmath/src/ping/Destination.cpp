#include "ping/Destination.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <array>
#include <bit>
#include <new>
#include <optional>
#include <string>

#include "ping/NumericAddress.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

constexpr std::uint32_t kLoopback =
    std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{127, 0, 0, 1});

Resolution Resolve(std::string_view address, Platform& platform, bool v4Only) {
    try {
        // The resolver reads C text: the call's own copy, with its NUL.
        return platform.Resolve(std::string(address), v4Only);
    } catch (const std::bad_alloc&) {
        return {Resolution::Status::OutOfResources, 0};
    }
}

// IPv6 text as inet_pton reads it, with an optional "%scope": an interface's
// name or number.
std::optional<Address> ParseIPv6(std::string_view text) {
    const std::size_t percent = text.find('%');
    const std::string address(text.substr(0, percent));
    std::array<std::uint8_t, 16> bytes{};
    if (address.find(':') == std::string::npos ||
        inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    std::uint32_t scope = 0;
    if (percent != std::string_view::npos) {
        const std::string name(text.substr(percent + 1));
        scope = if_nametoindex(name.c_str());
        if (scope == 0 && !name.empty() &&
            name.find_first_not_of("0123456789") == std::string::npos && name.size() < 10) {
            scope = static_cast<std::uint32_t>(std::stoul(name));
        }
        if (scope == 0) {
            return std::nullopt;
        }
    }
    return IPv6(bytes, scope);
}

}  // namespace

Resolution FindDestination(std::string_view address, Platform& platform, bool v4Only) {
    // The C functions would stop at a NUL and check a shorter text.
    if (address.find('\0') != std::string_view::npos) {
        return {};
    }
    std::uint32_t destination = ParseNumericAddress(address);
    if (destination == kNoAddress && !v4Only) {
        if (const std::optional<Address> v6 = ParseIPv6(address)) {
            return {Resolution::Status::Found, *v6};
        }
    }
    if (destination == kNoAddress) {
        const Resolution resolved = Resolve(address, platform, v4Only);
        if (resolved.status == Resolution::Status::Found && resolved.address.v6) {
            return resolved;
        }
        if (resolved.status != Resolution::Status::Found || resolved.address == kNoAddress) {
            return {resolved.status == Resolution::Status::Found ? Resolution::Status::NotFound
                                                                 : resolved.status,
                    0};
        }
        destination = resolved.address.V4();
    }
    // Linux delivers 0.0.0.0 to this host, which answers from 127.0.0.1.
    return {Resolution::Status::Found, destination == 0 ? kLoopback : destination};
}

}  // namespace Morvek::Vantra::Hardware::detail
