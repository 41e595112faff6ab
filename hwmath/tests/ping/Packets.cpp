#include "Packets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ping/Icmp.h"

namespace PingTest {

namespace {

void PutWord(Bytes& bytes, std::size_t offset, std::uint16_t word) {
    bytes[offset] = static_cast<std::uint8_t>(word >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(word & 0xff);
}

}  // namespace

Bytes Icmp(std::uint8_t type, std::uint8_t code, std::uint16_t identifier, std::uint16_t sequence,
           const Bytes& data) {
    // Sized once and copied into: g++ 12 at -O3 warns falsely on a vector insert.
    Bytes message(8 + data.size(), 0);
    message[0] = type;
    message[1] = code;
    PutWord(message, 4, identifier);
    PutWord(message, 6, sequence);
    std::copy(data.begin(), data.end(), message.begin() + 8);
    PutWord(message, 2, Morvek::Vantra::Hardware::detail::InternetChecksum(message));
    return message;
}

Bytes IPv4(std::uint32_t source, std::uint32_t destination, const Bytes& payload,
           std::uint8_t protocol, int nOptionWords) {
    const std::size_t headerSize = 20 + 4 * static_cast<std::size_t>(nOptionWords);
    Bytes packet(headerSize + payload.size(), 0);
    packet[0] = static_cast<std::uint8_t>(0x40 | headerSize / 4);
    PutWord(packet, 2, static_cast<std::uint16_t>(headerSize + payload.size()));
    packet[8] = 64;
    packet[9] = protocol;
    std::memcpy(&packet[12], &source, 4);
    std::memcpy(&packet[16], &destination, 4);
    std::fill(packet.begin() + 20, packet.begin() + static_cast<std::ptrdiff_t>(headerSize),
              std::uint8_t{1});
    PutWord(packet, 10,
            Morvek::Vantra::Hardware::detail::InternetChecksum(
                std::span<const std::uint8_t>(packet.data(), headerSize)));
    std::copy(payload.begin(), payload.end(),
              packet.begin() + static_cast<std::ptrdiff_t>(headerSize));
    return packet;
}

Bytes IcmpError(std::uint8_t type, std::uint8_t code, const Bytes& offending) {
    // Linux quotes as much as fits in 576 bytes.
    const std::size_t quoted = std::min(offending.size(), std::size_t{576 - 20 - 8});
    return Icmp(type, code, 0, 0, Bytes(offending.data(), offending.data() + quoted));
}

std::uint16_t Word(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes.at(offset) << 8 | bytes.at(offset + 1));
}

}  // namespace PingTest
