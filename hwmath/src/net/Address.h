#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace Morvek::Vantra::Hardware::detail {

/// An IPv4 or IPv6 address as the socket interface holds it: network byte
/// order, an IPv4 address in the first four bytes. `scope` is the interface
/// of an IPv6 link-local address (0 for none); it says where a request goes
/// and is no part of what an answer is matched on.
struct Address {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
    std::uint32_t scope = 0;

    constexpr Address() = default;
    /// An IPv4 address in network byte order: every IPv4 path uses these.
    constexpr Address(std::uint32_t v4)  // NOLINT(google-explicit-constructor)
        : bytes{} {
        const auto four = std::bit_cast<std::array<std::uint8_t, 4>>(v4);
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[i] = four[i];
        }
    }

    /// The IPv4 address in network byte order (0 for an IPv6 one).
    constexpr std::uint32_t V4() const {
        return v6 ? 0
                  : std::bit_cast<std::uint32_t>(
                        std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]});
    }

    constexpr bool operator==(const Address& other) const {
        return v6 == other.v6 && bytes == other.bytes;
    }
};

/// An IPv6 address from its 16 bytes.
constexpr Address IPv6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope = 0) {
    Address address;
    address.v6 = true;
    address.bytes = bytes;
    address.scope = scope;
    return address;
}

/// Dotted IPv4 text, or IPv6 text (RFC 5952) with "%" and a scope: `zone`
/// as the caller's text gave it, else the interface's name (its number
/// when it has none).
std::string ToText(const Address& address, std::string_view zone = {});

}  // namespace Morvek::Vantra::Hardware::detail
