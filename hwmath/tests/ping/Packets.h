#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

// ICMP and IPv4 packets as hosts and routers send them, for the tests.
namespace PingTest {

using Bytes = std::vector<std::uint8_t>;

/// a.b.c.d in network byte order.
constexpr std::uint32_t Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{a, b, c, d});
}

/// An ICMP message with a correct checksum: type, code, the two 16-bit
/// words (identifier and sequence for echo messages, zero for errors), then
/// `data`.
Bytes Icmp(std::uint8_t type, std::uint8_t code, std::uint16_t identifier, std::uint16_t sequence,
           const Bytes& data = {});

/// `payload` behind an IPv4 header of `protocol` with `nOptionWords` words of
/// options (no-operation) and a correct total length.
Bytes IPv4(std::uint32_t source, std::uint32_t destination, const Bytes& payload,
           std::uint8_t protocol = 1, int nOptionWords = 0);

/// An ICMP error of `type` and `code` about `offending`, a whole IPv4 packet:
/// as Linux does, it quotes as much of it as fits in 576 bytes in all.
Bytes IcmpError(std::uint8_t type, std::uint8_t code, const Bytes& offending);

/// Reads the big-endian 16-bit word at `offset`.
std::uint16_t Word(const Bytes& bytes, std::size_t offset);

}  // namespace PingTest
