// The reachability check's reading of received messages: the bytes a raw or
// datagram socket or the error queue hands over, which a hostile host on the
// network controls. Nothing is read outside the message (each lies in an
// allocation of its exact size), a message is taken for this attempt's reply
// or error only when its bytes really say so, and a genuine reply or error,
// with any options, data and padding, is always recognised.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "FuzzSupport.h"
#include "Packets.h"
#include "ping/Classify.h"

namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using detail::Expected;
using detail::SocketKind;
using detail::Verdict;
using Morvek::Vantra::Fuzzing::Require;
using PingTest::Bytes;

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kFailures[] = {3, 11, 12};  // unreachable, time exceeded, parameter
constexpr std::uint8_t kOriginIcmp = 2;            // SO_EE_ORIGIN_ICMP of <linux/errqueue.h>
constexpr std::uint32_t kLocal = 0x010012c6;       // 198.18.0.1 in network byte order

// The checks below read the wire format afresh, from RFC 791 and 792, rather
// than through the code they check.
std::uint16_t Be16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

std::uint32_t Address(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The one's-complement sum of the 16-bit words in [from, to).
std::uint16_t Sum(const Bytes& b, std::size_t from, std::size_t to) {
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < to; i += 2) {
        sum += static_cast<std::uint32_t>(b[i]) << 8 | (i + 1 < to ? b[i + 1] : 0);
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(sum);
}

// A correct Internet checksum makes the sum all ones.
bool ChecksumHolds(const Bytes& b, std::size_t from, std::size_t to) {
    return Sum(b, from, to) == 0xffff;
}

bool IsFailure(std::uint8_t type) {
    for (const std::uint8_t f : kFailures) {
        if (type == f) {
            return true;
        }
    }
    return false;
}

// An ICMP message at [at, end) of b, or none.
struct Span {
    std::size_t at = 0;
    std::size_t end = 0;
    bool valid = false;
};

// The ICMP message inside an IPv4 packet of protocol ICMP that fits in b,
// whose header names `source` as its sender when that is given.
Span IcmpInPacket(const Bytes& b, std::size_t at, std::size_t end, const std::uint32_t* source) {
    if (end - at < 20 || b[at] >> 4 != 4 || b[at + 9] != 1) {
        return {};
    }
    const std::size_t header = static_cast<std::size_t>(b[at] & 0x0f) * 4;
    if (header < 20 || header > end - at || (source != nullptr && Address(b, at + 12) != *source)) {
        return {};
    }
    return {at + header, end, true};
}

// The attempt's nonce at the front of the echo message's payload at `at`.
bool HoldsNonce(const Bytes& b, std::size_t at, std::size_t end, const Expected& e) {
    if (end - at < 16) {
        return false;
    }
    std::uint64_t nonce = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        nonce = nonce << 8 | b[at + 8 + i];
    }
    return nonce == e.nonce;
}

// The attempt's nonce as the payload of an echo message.
Bytes NonceBytes(const Expected& e) {
    Bytes bytes(8);
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(e.nonce >> (56 - 8 * i));
    }
    return bytes;
}

Bytes WithNonce(const Expected& e, const Bytes& more) {
    Bytes payload = NonceBytes(e);
    payload.insert(payload.end(), more.begin(), more.end());
    return payload;
}

// This attempt's request as quoted back: type 8, code 0, its sequence number,
// its nonce and, on a raw socket, its identifier.
bool QuotesOwnRequest(const Bytes& b, std::size_t at, std::size_t end, const Expected& e) {
    return end - at >= 8 && b[at] == kEchoRequest && b[at + 1] == 0 &&
           Be16(b, at + 6) == e.sequence && HoldsNonce(b, at, end, e) &&
           (e.kind == SocketKind::Datagram || Be16(b, at + 4) == e.identifier);
}

// Necessary for any message the receive queue delivers to count as this
// attempt's reply or error.
Verdict MostItCanBe(const Bytes& b, std::uint32_t source, const Expected& e) {
    Span icmp{0, b.size(), true};
    if (e.kind == SocketKind::Raw) {
        icmp = IcmpInPacket(b, 0, b.size(), &source);
        if (!icmp.valid) {
            return Verdict::NotOurs;
        }
        // The total length bounds the message; what follows is padding.
        const std::size_t total = Be16(b, 2);
        if (total < icmp.at || total > b.size()) {
            return Verdict::NotOurs;
        }
        icmp.end = total;
        if (!ChecksumHolds(b, icmp.at, icmp.end)) {
            return Verdict::NotOurs;
        }
    }
    if (icmp.end - icmp.at < 8) {
        return Verdict::NotOurs;
    }
    const std::uint8_t type = b[icmp.at];
    if (type == kEchoReply) {
        const bool own = b[icmp.at + 1] == 0 && source == e.destination &&
                         Be16(b, icmp.at + 6) == e.sequence &&
                         HoldsNonce(b, icmp.at, icmp.end, e) &&
                         (e.kind == SocketKind::Datagram || Be16(b, icmp.at + 4) == e.identifier);
        return own ? Verdict::OwnReply : Verdict::NotOurs;
    }
    // A datagram socket's errors come through the error queue only.
    if (e.kind == SocketKind::Datagram || !IsFailure(type)) {
        return Verdict::NotOurs;
    }
    const Span quoted = IcmpInPacket(b, icmp.at + 8, icmp.end, nullptr);
    if (!quoted.valid || Address(b, icmp.at + 8 + 16) != e.destination) {
        return Verdict::NotOurs;
    }
    return QuotesOwnRequest(b, quoted.at, quoted.end, e) ? Verdict::OwnError : Verdict::NotOurs;
}

Verdict MostItCanBe(const Bytes& quoted, const detail::ErrorReport& report, const Expected& e) {
    const bool own = report.origin == kOriginIcmp && IsFailure(report.type) &&
                     report.destination == e.destination &&
                     QuotesOwnRequest(quoted, 0, quoted.size(), e);
    return own ? Verdict::OwnError : Verdict::NotOurs;
}

// A verdict that claims more than the bytes carry is a forged packet accepted.
void RequireNoMoreThan(Verdict verdict, Verdict most) {
    Require(verdict == Verdict::NotOurs || verdict == most,
            "a message was taken for this attempt's, yet its bytes do not say so");
}

std::uint32_t ConsumeAddress(FuzzedDataProvider& in, std::uint32_t likely) {
    return in.ConsumeBool() ? likely : in.ConsumeIntegral<std::uint32_t>();
}

// A hostile sender computes its checksums, so that a lying length field
// does not show in the sum: sets the ICMP checksum of the message where its
// (perhaps damaged) IP header places the ICMP message.
void Reseal(Bytes& b, SocketKind kind) {
    std::size_t at = 0;
    std::size_t end = b.size();
    if (kind == SocketKind::Raw) {
        if (b.size() < 20) {
            return;
        }
        at = static_cast<std::size_t>(b[0] & 0x0f) * 4;
        end = std::min<std::size_t>(Be16(b, 2), b.size());
    }
    if (at + 4 > end) {
        return;
    }
    b[at + 2] = 0;
    b[at + 3] = 0;
    const auto checksum = static_cast<std::uint16_t>(~Sum(b, at, end));
    b[at + 2] = static_cast<std::uint8_t>(checksum >> 8);
    b[at + 3] = static_cast<std::uint8_t>(checksum & 0xff);
}

// Changes a few bytes, or cuts the message short, or leaves it; and may then
// fix its checksum.
void Damage(FuzzedDataProvider& in, Bytes& b, SocketKind kind) {
    const int changes = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < changes && !b.empty(); ++i) {
        b[in.ConsumeIntegralInRange<std::size_t>(0, b.size() - 1)] =
            in.ConsumeIntegral<std::uint8_t>();
    }
    if (in.ConsumeBool() && !b.empty()) {
        b.resize(in.ConsumeIntegralInRange<std::size_t>(0, b.size()));
    }
    if (in.ConsumeBool()) {
        Reseal(b, kind);
    }
}

Bytes ConsumeData(FuzzedDataProvider& in) {
    const auto bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 64));
    return Bytes(bytes.begin(), bytes.end());
}

void ReceiveQueue(FuzzedDataProvider& in, const Expected& e) {
    const int shape = in.ConsumeIntegralInRange(0, 2);
    std::uint32_t source = e.destination.V4();
    Bytes message;
    std::optional<Verdict> genuine;
    if (shape == 0) {
        // Any bytes at all, from anyone.
        source = ConsumeAddress(in, e.destination.V4());
        message = ConsumeData(in);
    } else if (shape == 1) {
        // The reply, with data, IP options and link-layer padding.
        const auto identifier =
            e.kind == SocketKind::Raw ? e.identifier : in.ConsumeIntegral<std::uint16_t>();
        message =
            PingTest::Icmp(kEchoReply, 0, identifier, e.sequence, WithNonce(e, ConsumeData(in)));
        if (e.kind == SocketKind::Raw) {
            message = PingTest::IPv4(source, kLocal, message, 1, in.ConsumeIntegralInRange(0, 10));
            message.resize(message.size() + in.ConsumeIntegralInRange(0, 32), 0);
        }
        genuine = Verdict::OwnReply;
    } else {
        // A router's error about the request, as a raw socket receives it.
        source = ConsumeAddress(in, 0xfe0012c6);
        const Bytes request =
            PingTest::IPv4(kLocal, e.destination.V4(),
                           PingTest::Icmp(kEchoRequest, 0, e.identifier, e.sequence, NonceBytes(e)),
                           1, in.ConsumeIntegralInRange(0, 10));
        const std::uint8_t type = kFailures[in.ConsumeIntegralInRange(0, 2)];
        message = PingTest::IPv4(
            source, kLocal, PingTest::IcmpError(type, in.ConsumeIntegral<std::uint8_t>(), request),
            1, in.ConsumeIntegralInRange(0, 10));
        genuine = e.kind == SocketKind::Raw ? Verdict::OwnError : Verdict::NotOurs;
    }
    const bool damaged = in.ConsumeBool();
    if (damaged) {
        Damage(in, message, e.kind);
    }
    const Bytes exact(message.begin(), message.end());
    const Verdict verdict = detail::Judge(detail::ReadDatagram(exact, source, e.kind), e);
    RequireNoMoreThan(verdict, MostItCanBe(exact, source, e));
    if (genuine && !damaged) {
        Require(verdict == *genuine, "a genuine reply or error was not recognised");
    }
}

void ErrorQueue(FuzzedDataProvider& in, const Expected& e) {
    detail::ErrorReport report;
    Bytes quoted;
    const bool genuine = in.ConsumeBool();
    if (genuine) {
        report = {kOriginIcmp,
                  kFailures[in.ConsumeIntegralInRange(0, 2)],
                  in.ConsumeIntegral<std::uint8_t>(),
                  e.destination,
                  {}};
        const auto identifier =
            e.kind == SocketKind::Raw ? e.identifier : in.ConsumeIntegral<std::uint16_t>();
        quoted = PingTest::Icmp(kEchoRequest, 0, identifier, e.sequence, NonceBytes(e));
    } else {
        report = {in.ConsumeIntegral<std::uint8_t>(),
                  in.ConsumeIntegral<std::uint8_t>(),
                  in.ConsumeIntegral<std::uint8_t>(),
                  ConsumeAddress(in, e.destination.V4()),
                  {}};
        quoted = ConsumeData(in);
    }
    const Bytes exact(quoted.begin(), quoted.end());
    const Verdict verdict = detail::Judge(detail::ReadError(exact, report), e);
    RequireNoMoreThan(verdict, MostItCanBe(exact, report, e));
    if (genuine) {
        Require(verdict == Verdict::OwnError, "a genuine error report was not recognised");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Expected e;
    e.kind = in.ConsumeBool() ? SocketKind::Raw : SocketKind::Datagram;
    e.identifier = in.ConsumeIntegral<std::uint16_t>();
    e.sequence = in.ConsumeIntegral<std::uint16_t>();
    e.nonce = in.ConsumeIntegral<std::uint64_t>();
    e.destination = ConsumeAddress(in, 0x010112c6);  // 198.18.1.1
    if (in.ConsumeBool()) {
        ReceiveQueue(in, e);
    } else {
        ErrorQueue(in, e);
    }
    return 0;
}
