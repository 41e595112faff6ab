// Any address text through the shared parser and the reachability check, on
// a scripted system that never touches a network. Dotted IPv4 text must mean
// what glibc's inet_aton makes of it, IPv6 text what inet_pton makes of it
// with its zone kept, and neither reach the resolver; other text goes to the
// resolver unchanged; every request goes to the address found; the socket is
// closed exactly once; and no call is answered Reachable unless the host's
// own reply came back, whatever else arrived.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "FakePlatform.h"
#include "FuzzSupport.h"
#include "net/AddressText.h"
#include "ping/Ping.h"

namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using detail::PingOutcome;
using detail::SocketKind;
using Morvek::Vantra::Fuzzing::Require;
using PingTest::Packet;

constexpr std::uint32_t kAllOnes = 0xffffffff;
constexpr std::uint32_t kLoopback = 0x0100007f;  // 127.0.0.1 in network byte order
constexpr int kAttempts = 4;

constexpr Packet kPackets[] = {Packet::Reply,
                               Packet::ReplyWithPayload,
                               Packet::ReplyOtherSequence,
                               Packet::ReplyOtherIdentifier,
                               Packet::ReplyOtherSource,
                               Packet::ReplyBadChecksum,
                               Packet::ReplyNonZeroCode,
                               Packet::RequestLooped,
                               Packet::Garbage,
                               Packet::Truncated,
                               Packet::Unreachable,
                               Packet::UnreachableQueued,
                               Packet::TimeExceededQueued,
                               Packet::QueuedOtherSequence,
                               Packet::QueuedOtherDestination,
                               Packet::QueuedLocalOrigin,
                               Packet::RedirectQueued,
                               Packet::SocketError};

// A datagram socket's kernel delivers only replies that carry the socket's
// identifier, so there another identifier stands for a scene that cannot
// happen, and the check rightly trusts the kernel. The scripted "other host"
// is no other when the text led to it.
bool IsGenuineReply(Packet p, SocketKind kind, std::uint32_t destination) {
    return p == Packet::Reply || p == Packet::ReplyWithPayload ||
           (kind == SocketKind::Datagram && p == Packet::ReplyOtherIdentifier) ||
           (destination == PingTest::kOther && p == Packet::ReplyOtherSource);
}

// The destination the text must lead to, or none; whether it was numeric.
struct Expectation {
    bool numeric = false;
    bool found = false;
    std::uint32_t destination = 0;
    /// IPv6 text, which the scripted system (IPv4 only) cannot check; or
    /// text with a scope, which depends on this machine's interfaces.
    bool v6 = false;
    bool scoped = false;
};

Expectation Expect(const std::string& text, const PingTest::Script& script) {
    // The C parser would stop at a NUL and check a shorter text.
    if (text.find('\0') != std::string::npos) {
        return {};
    }
    in_addr parsed{};
    if (inet_aton(text.c_str(), &parsed) != 0 && parsed.s_addr != kAllOnes) {
        return {true, true, parsed.s_addr == 0 ? kLoopback : parsed.s_addr};
    }
    const std::string beforeScope = text.substr(0, text.find('%'));
    std::array<std::uint8_t, 16> bytes{};
    if (beforeScope.find(':') != std::string::npos &&
        inet_pton(AF_INET6, beforeScope.c_str(), bytes.data()) == 1) {
        Expectation v6;
        v6.v6 = beforeScope.size() == text.size();
        v6.scoped = !v6.v6;
        return v6;
    }
    // No name holds a colon: such text is found by no resolver.
    if (text.find(':') != std::string::npos) {
        return {true, false, 0};
    }
    const auto known = script.names.find(text);
    if (known == script.names.end() || known->second == kAllOnes) {
        return {};
    }
    return {false, true, known->second == 0 ? kLoopback : known->second};
}

// The shared IPv6 parser: found only where inet_pton reads the text before
// "%", with a scope exactly when a zone was given, and what the report shows
// reads back as the same address and scope.
void CheckIPv6Parser(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        return;  // Locate refuses it before parsing
    }
    const detail::Resolution parsed = detail::ParseIPv6(text);
    const std::string beforeScope = text.substr(0, text.find('%'));
    std::array<std::uint8_t, 16> bytes{};
    const bool isAddress = beforeScope.find(':') != std::string::npos &&
                           inet_pton(AF_INET6, beforeScope.c_str(), bytes.data()) == 1;
    Require(isAddress || parsed.status == detail::Resolution::Status::NotFound,
            "text that is no IPv6 address was read as one");
    if (parsed.status != detail::Resolution::Status::Found) {
        return;
    }
    Require(parsed.address.v6 && parsed.address.bytes == bytes,
            "IPv6 text read as another address");
    Require((parsed.address.scope != 0) == (beforeScope.size() != text.size()),
            "a zone was dropped or made up");
    const detail::Resolution again = detail::ParseIPv6(detail::ToText(parsed.address, parsed.zone));
    Require(again.status == detail::Resolution::Status::Found && again.address == parsed.address &&
                again.address.scope == parsed.address.scope,
            "the text shown reads back as another address");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    PingTest::Script script;
    if (in.ConsumeBool()) {
        script.datagramOpenError = EACCES;  // left to a raw socket
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::vector<PingTest::Arrival> arrivals;
        const int count = in.ConsumeIntegralInRange(0, 3);
        for (int i = 0; i < count; ++i) {
            const Packet p = kPackets[in.ConsumeIntegralInRange<std::size_t>(
                0, sizeof kPackets / sizeof kPackets[0] - 1)];
            arrivals.push_back({std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 3000)), p});
        }
        script.arrivals.push_back(std::move(arrivals));
    }
    script.random = in.ConsumeIntegral<std::uint32_t>();
    // What the resolver knows of the text: nothing, all ones, or an address.
    const int known = in.ConsumeIntegralInRange(0, 2);
    const std::uint32_t resolvedTo = known == 1 ? kAllOnes : in.ConsumeIntegral<std::uint32_t>();
    const std::string text = in.ConsumeRemainingBytesAsString();
    if (known != 0) {
        script.names[text] = resolvedTo;
    }

    CheckIPv6Parser(text);
    const Expectation expected = Expect(text, script);
    PingTest::FakePlatform fake(script);
    const PingOutcome outcome = detail::Report(text, fake).Outcome;
    if (expected.v6 || expected.scoped) {
        Require(!expected.v6 || (outcome == PingOutcome::CheckNotPossible && fake.resolved.empty()),
                "IPv6 text went to the resolver, or was checked on a system without ICMPv6");
        Require(!expected.v6 || fake.sent.empty(), "a request for IPv6 text went out over IPv4");
        return 0;
    }

    Require(!expected.numeric || fake.resolved.empty(), "dotted IPv4 text reached the resolver");
    Require(expected.numeric || text.find('\0') != std::string::npos ||
                (fake.resolved.size() == 1 && fake.resolved[0] == text),
            "a name did not reach the resolver exactly once, as it is");
    if (!expected.found) {
        Require(outcome == PingOutcome::AddressNotFound, "no address, yet not AddressNotFound");
    } else {
        Require(outcome == PingOutcome::Reachable || outcome == PingOutcome::NoReply,
                "an address was found, yet the check did not answer for it");
    }
    Require(fake.sent.size() <= kAttempts, "more than four requests");
    Require(expected.found || fake.sent.empty(), "a request was sent without an address");
    for (const auto& request : fake.sent) {
        Require(request.destination == expected.destination, "a request went elsewhere");
    }
    const SocketKind kind = fake.kind.value_or(SocketKind::Datagram);
    bool genuineReply = false;
    for (const auto& arrivals : script.arrivals) {
        for (const auto& arrival : arrivals) {
            genuineReply =
                genuineReply || IsGenuineReply(arrival.packet, kind, expected.destination);
        }
    }
    Require(outcome != PingOutcome::Reachable || genuineReply,
            "Reachable, yet the host never replied");
    // A lone reply in time to the first request must end the check there.
    const auto& first = script.arrivals[0];
    if (expected.found && first.size() == 1 &&
        IsGenuineReply(first[0].packet, kind, expected.destination) &&
        first[0].after < std::chrono::milliseconds(2500)) {
        Require(outcome == PingOutcome::Reachable && fake.sent.size() == 1,
                "the host replied at once, yet the check did not say so");
    }
    const auto closes = std::count(fake.calls.begin(), fake.calls.end(), "close 3");
    Require(closes == (fake.opened >= 0 ? 1 : 0), "the socket was not closed exactly once");
    return 0;
}
