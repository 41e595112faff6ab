#include "ping/Classify.h"

#include <array>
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

bool IsFailureReport(std::uint8_t type, bool v6) {
    if (v6) {
        // Packet too big is advice: the requests are far below any MTU.
        return type == kDestinationUnreachable6 || type == kTimeExceeded6 ||
               type == kParameterProblem6;
    }
    return type == kDestinationUnreachable || type == kTimeExceeded || type == kParameterProblem;
}

// The nonce at the front of an echo message's payload, if it holds one.
std::optional<std::uint64_t> NonceOf(std::span<const std::uint8_t> icmp) {
    if (icmp.size() < kIcmpHeaderSize + kNonceSize) {
        return std::nullopt;
    }
    return ReadNonce(icmp.subspan(kIcmpHeaderSize));
}

// An error about the echo request whose ICMP header and payload `request`
// quotes, as far as the sender quoted it.
std::optional<Answer> ErrorAbout(std::span<const std::uint8_t> request, const Address& destination,
                                 std::uint8_t type, std::uint8_t code, const Address& sender) {
    const std::uint8_t echoRequest = destination.v6 ? kEchoRequest6 : kEchoRequest;
    if (request.size() < kIcmpHeaderSize || request[0] != echoRequest || request[1] != 0) {
        return std::nullopt;
    }
    return Answer{
        Verdict::OwnError, Read16(request, 4), Read16(request, 6), destination, type, code, sender,
        NonceOf(request)};
}

// An ICMPv6 error quotes the IPv6 header of the request (no extension
// headers: the check sends none) and as much of the request as fits in
// 1280 bytes.
std::optional<Answer> ReadIcmp6Error(std::span<const std::uint8_t> icmp, const Address& source) {
    const std::span<const std::uint8_t> quoted = icmp.subspan(kIcmpHeaderSize);
    if (quoted.size() < kIPv6HeaderSize || quoted[0] >> 4 != 6 || quoted[6] != kProtocolIcmp6) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> to{};
    std::memcpy(to.data(), quoted.subspan(24, 16).data(), to.size());
    return ErrorAbout(quoted.subspan(kIPv6HeaderSize), IPv6(to), icmp[0], icmp[1], source);
}

std::optional<Answer> ReadIcmp(std::span<const std::uint8_t> icmp, const Address& source,
                               SocketKind kind) {
    if (icmp.size() < kIcmpHeaderSize) {
        return std::nullopt;
    }
    if (icmp[0] == (source.v6 ? kEchoReply6 : kEchoReply)) {
        if (icmp[1] != 0) {
            return std::nullopt;
        }
        return Answer{Verdict::OwnReply, Read16(icmp, 4), Read16(icmp, 6), source, 0, 0, {},
                      NonceOf(icmp)};
    }
    // A datagram socket gets errors only through its error queue.
    if (kind != SocketKind::Raw || !IsFailureReport(icmp[0], source.v6)) {
        return std::nullopt;
    }
    if (source.v6) {
        return ReadIcmp6Error(icmp, source);
    }
    // An error quotes the IP header of our request and at least its first 8
    // bytes; Linux quotes up to 576 bytes in all, the nonce included.
    // Its sender may be any router on the way, so the quoted destination is
    // what ties it to a request.
    const std::span<const std::uint8_t> quoted = icmp.subspan(kIcmpHeaderSize);
    const std::span<const std::uint8_t> header = IPHeader(quoted);
    if (header.empty() || header[9] != kProtocolIcmp) {
        return std::nullopt;
    }
    return ErrorAbout(quoted.subspan(header.size()), Address(ReadAddress(header, 16)), icmp[0],
                      icmp[1], source);
}

}  // namespace

std::optional<Answer> ReadDatagram(std::span<const std::uint8_t> datagram, const Address& source,
                                   SocketKind kind) {
    if (kind == SocketKind::Datagram || source.v6) {
        return ReadIcmp(datagram, source, kind);
    }
    const std::span<const std::uint8_t> header = IPHeader(datagram);
    if (header.empty() || header[9] != kProtocolIcmp ||
        Address(ReadAddress(header, 12)) != source) {
        return std::nullopt;
    }
    // Link-layer padding may follow the packet; a packet longer than what
    // arrived is cut short and cannot be checked.
    const std::size_t total = Read16(header, 2);
    if (total < header.size() || total > datagram.size()) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> icmp =
        datagram.subspan(header.size(), total - header.size());
    // The kernel hands raw sockets their copy before ICMP checks the sum.
    if (InternetChecksum(icmp) != 0) {
        return std::nullopt;
    }
    return ReadIcmp(icmp, source, kind);
}

std::optional<Answer> ReadError(std::span<const std::uint8_t> quoted, const ErrorReport& report) {
    const bool v6 = report.destination.v6;
    if (report.origin != (v6 ? SO_EE_ORIGIN_ICMP6 : SO_EE_ORIGIN_ICMP) ||
        !IsFailureReport(report.type, v6)) {
        return std::nullopt;
    }
    return ErrorAbout(quoted, report.destination, report.type, report.code, report.offender);
}

Verdict Judge(const std::optional<Answer>& answer, const Expected& expected) {
    const bool own =
        answer.has_value() && answer->sequence == expected.sequence &&
        answer->destination == expected.destination && answer->nonce == expected.nonce &&
        (expected.kind == SocketKind::Datagram || answer->identifier == expected.identifier);
    return own ? answer->kind : Verdict::NotOurs;
}

}  // namespace Morvek::Vantra::Hardware::detail
