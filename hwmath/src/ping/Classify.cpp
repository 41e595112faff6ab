#include "ping/Classify.h"

#include <cstring>

#include "ping/ErrorQueue.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

// Callers have checked that the bytes exist.
std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

std::uint32_t ReadAddress(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t address = 0;
    std::memcpy(&address, bytes.subspan(offset, sizeof address).data(), sizeof address);
    return address;
}

// The IPv4 header at the front of `packet`, or an empty span when there is
// none that fits.
std::span<const std::uint8_t> IPHeader(std::span<const std::uint8_t> packet) {
    if (packet.size() < kMinIPHeaderSize || packet[0] >> 4 != 4) {
        return {};
    }
    const std::size_t length = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
    if (length < kMinIPHeaderSize || length > packet.size()) {
        return {};
    }
    return packet.first(length);
}

// The 8-byte ICMP header of the request this attempt sent, quoted back.
bool IsOwnRequest(std::span<const std::uint8_t> icmp, const Expected& expected) {
    return icmp.size() >= kIcmpHeaderSize && icmp[0] == kEchoRequest && icmp[1] == 0 &&
           Read16(icmp, 6) == expected.sequence &&
           (expected.kind == SocketKind::Datagram || Read16(icmp, 4) == expected.identifier);
}

bool IsFailureReport(std::uint8_t type) {
    return type == kDestinationUnreachable || type == kTimeExceeded || type == kParameterProblem;
}

Verdict ClassifyIcmp(std::span<const std::uint8_t> icmp, std::uint32_t source,
                     const Expected& expected) {
    if (icmp.size() < kIcmpHeaderSize) {
        return Verdict::NotOurs;
    }
    if (icmp[0] == kEchoReply) {
        const bool own =
            icmp[1] == 0 && source == expected.destination &&
            Read16(icmp, 6) == expected.sequence &&
            (expected.kind == SocketKind::Datagram || Read16(icmp, 4) == expected.identifier);
        return own ? Verdict::OwnReply : Verdict::NotOurs;
    }
    // A datagram socket gets errors only through its error queue.
    if (expected.kind != SocketKind::Raw || !IsFailureReport(icmp[0])) {
        return Verdict::NotOurs;
    }
    // An error quotes the IP header of our request and its first 8 bytes.
    // Its sender may be any router on the way, so the quoted destination is
    // what ties it to this attempt.
    const std::span<const std::uint8_t> quoted = icmp.subspan(kIcmpHeaderSize);
    const std::span<const std::uint8_t> header = IPHeader(quoted);
    if (header.empty() || header[9] != kProtocolIcmp ||
        ReadAddress(header, 16) != expected.destination) {
        return Verdict::NotOurs;
    }
    return IsOwnRequest(quoted.subspan(header.size()), expected) ? Verdict::OwnError
                                                                 : Verdict::NotOurs;
}

}  // namespace

Verdict ClassifyDatagram(std::span<const std::uint8_t> datagram, std::uint32_t source,
                         const Expected& expected) {
    if (expected.kind == SocketKind::Datagram) {
        return ClassifyIcmp(datagram, source, expected);
    }
    const std::span<const std::uint8_t> header = IPHeader(datagram);
    if (header.empty() || header[9] != kProtocolIcmp || ReadAddress(header, 12) != source) {
        return Verdict::NotOurs;
    }
    // Link-layer padding may follow the packet; a packet longer than what
    // arrived is cut short and cannot be checked.
    const std::size_t total = Read16(header, 2);
    if (total < header.size() || total > datagram.size()) {
        return Verdict::NotOurs;
    }
    const std::span<const std::uint8_t> icmp =
        datagram.subspan(header.size(), total - header.size());
    // The kernel hands raw sockets their copy before ICMP checks the sum.
    if (InternetChecksum(icmp) != 0) {
        return Verdict::NotOurs;
    }
    return ClassifyIcmp(icmp, source, expected);
}

Verdict ClassifyError(std::span<const std::uint8_t> quoted, const ErrorReport& report,
                      const Expected& expected) {
    // A redirect or a source quench is advice, not a failure of the request.
    const bool own = report.origin == SO_EE_ORIGIN_ICMP && IsFailureReport(report.type) &&
                     report.destination == expected.destination && IsOwnRequest(quoted, expected);
    return own ? Verdict::OwnError : Verdict::NotOurs;
}

}  // namespace Morvek::Vantra::Hardware::detail
