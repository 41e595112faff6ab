#include "ping/EchoChannel.h"

#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace Morvek::Vantra::Hardware::detail {

namespace {

constexpr int kTimeToLive = 255;
constexpr int kTypeOfService = 0;

// Entries of either queue read at one wake-up; whatever a flood leaves is
// read at the next, within the same deadline.
constexpr int kReadsAtOnce = 64;

// A send that fails with the pending error of an ICMP error that arrived
// just before, about an earlier request, is tried again this often.
constexpr int kSendTries = 4;

constexpr int kReceiveQueueBytes = 1 << 20;
// Requests to hosts on-link that answer no ARP wait in the neighbour queue
// for about 3 s, each charged to the socket: thousands of them fill the
// default 208 KiB and block every send of the socket.
constexpr int kSendQueueBytes = 4 << 20;

// Room for an IP header with options and an ICMP error quoting a request
// (576 bytes at most from RFC 1812 routers).
constexpr std::size_t kReceiveBufferSize = 1500;

// Types a raw socket lets through: replies and the errors about requests.
constexpr std::uint32_t kRawTypesKept = 1U << kEchoReply | 1U << kDestinationUnreachable |
                                        1U << kSourceQuench | 1U << kRedirect |
                                        1U << kTimeExceeded | 1U << kParameterProblem;

// The system refuses or lacks the facility itself, as opposed to running out
// of a resource.
bool IsUnavailable(int error) {
    return error == EACCES || error == EPERM || error == EAFNOSUPPORT || error == EPROTONOSUPPORT;
}

int RemainingMilliseconds(std::chrono::nanoseconds remaining) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(remaining).count());
}

}  // namespace

EchoChannel::EchoChannel(Platform& platform) : platform_(platform) {
    identifier_ = static_cast<std::uint16_t>(RandomBits());
    bool unavailable = true;
    for (const SocketKind kind : {SocketKind::Datagram, SocketKind::Raw}) {
        const Opened opened = platform_.Open(kind);
        if (opened.fd >= 0) {
            fd_ = opened.fd;
            kind_ = kind;
            state_ = Configure() && MakeShuffle() ? State::Open : State::Failed;
            return;
        }
        unavailable = unavailable && IsUnavailable(opened.error);
    }
    state_ = unavailable ? State::Unavailable : State::Failed;
}

EchoChannel::~EchoChannel() {
    if (fd_ >= 0) {
        platform_.Close(fd_);
    }
}

bool EchoChannel::Configure() {
    // Don't-fragment cleared: IP_PMTUDISC_DONT. IP_RECVERR queues ICMP
    // errors about our requests, so that a refusal ends an attempt at once.
    const bool set = platform_.SetOption(fd_, IPPROTO_IP, IP_TTL, kTimeToLive) == 0 &&
                     platform_.SetOption(fd_, IPPROTO_IP, IP_TOS, kTypeOfService) == 0 &&
                     platform_.SetOption(fd_, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DONT) == 0 &&
                     platform_.SetOption(fd_, IPPROTO_IP, IP_RECVERR, 1) == 0;
    // The filter names the types to drop.
    if (!set ||
        (kind_ == SocketKind::Raw &&
         platform_.SetOption(fd_, SOL_RAW, ICMP_FILTER, static_cast<int>(~kRawTypesKept)) != 0)) {
        return false;
    }
    // Room for the answers of many hosts at once, and for the floods of other
    // traffic that a raw socket sees. The kernel caps it at
    // net.core.rmem_max; a refusal leaves the default, which only holds less.
    // The same for the requests waiting to leave, up to net.core.wmem_max.
    platform_.SetOption(fd_, SOL_SOCKET, SO_RCVBUF, kReceiveQueueBytes);
    platform_.SetOption(fd_, SOL_SOCKET, SO_SNDBUF, kSendQueueBytes);
    return true;
}

bool EchoChannel::MakeShuffle() {
    // Out of memory for it, the channel fails as for want of a socket.
    try {
        sequences_.resize(kMaxRequests);
        requestOf_.resize(kMaxRequests);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < kMaxRequests; ++i) {
        sequences_[i] = static_cast<std::uint16_t>(i);
        requestOf_[i] = static_cast<std::uint16_t>(i);
    }
    return true;
}

std::uint64_t EchoChannel::RandomBits() {
    if (poolUsed_ == pool_.size()) {
        std::array<std::uint8_t, sizeof pool_> bytes{};
        platform_.Random(bytes);
        std::memcpy(pool_.data(), bytes.data(), sizeof pool_);
        poolUsed_ = 0;
    }
    return pool_[poolUsed_++];
}

void EchoChannel::DrawNext() {
    // A uniform place among those not yet taken, without modulo bias.
    const std::size_t next = destinations_.size();
    const std::uint64_t range = kMaxRequests - next;
    const std::uint64_t limit = (std::uint64_t{1} << 32) / range * range;
    std::uint64_t bits = RandomBits() & 0xffffffff;
    while (bits >= limit) {
        bits = RandomBits() & 0xffffffff;
    }
    const std::size_t chosen = next + static_cast<std::size_t>(bits % range);
    std::swap(sequences_[next], sequences_[chosen]);
    requestOf_[sequences_[next]] = static_cast<std::uint16_t>(next);
    requestOf_[sequences_[chosen]] = static_cast<std::uint16_t>(chosen);
    nextNonce_ = RandomBits();
    drawn_ = true;
}

EchoChannel::SendResult EchoChannel::Send(std::uint32_t destination) {
    const std::size_t request = destinations_.size();
    if (!drawn_) {
        DrawNext();
    }
    const EchoRequest packet = MakeEchoRequest(identifier_, sequences_[request], nextNonce_);
    // A pending error would fail the send: what arrived for earlier requests
    // is read first.
    ReadErrors();
    for (int tries = 1;; ++tries) {
        const std::chrono::nanoseconds at = platform_.Now();
        const int error = platform_.SendTo(fd_, packet, destination);
        if (error == EAGAIN || error == ENOBUFS) {
            return {Sent::Blocked, error, 0, at};
        }
        if (error != 0 && tries < kSendTries && ReadErrors()) {
            continue;
        }
        destinations_.push_back(destination);
        nonces_.push_back(nextNonce_);
        drawn_ = false;
        return {error == 0 ? Sent::Left : Sent::Failed, error, request, at};
    }
}

bool EchoChannel::Wait(std::chrono::nanoseconds deadline, int wakeFd) {
    const std::size_t before = arrivals_.size();
    for (;;) {
        const std::chrono::nanoseconds now = platform_.Now();
        if (now >= deadline) {
            return true;
        }
        const Polled polled = platform_.Poll(fd_, wakeFd, RemainingMilliseconds(deadline - now));
        if (polled.result < 0 && polled.error != EINTR) {
            return false;
        }
        if (polled.woken) {
            return true;
        }
        if (polled.result <= 0) {
            continue;
        }
        // Errors first: while one is pending, reading the receive queue
        // returns it instead of a message.
        if ((polled.events & POLLERR) != 0) {
            ReadErrors();
        }
        if ((polled.events & POLLIN) != 0) {
            ReadMessages();
        }
        if ((polled.events & (POLLNVAL | POLLHUP)) != 0) {
            return false;
        }
        if (arrivals_.size() > before) {
            return true;
        }
    }
}

std::vector<Arrival> EchoChannel::TakeArrivals() { return std::exchange(arrivals_, {}); }

bool EchoChannel::ReadErrors() {
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};
    bool any = false;
    for (int i = 0; i < kReadsAtOnce; ++i) {
        const QueuedError queued = platform_.ReceiveError(fd_, buffer);
        if (queued.error != 0) {
            break;
        }
        any = true;
        const std::size_t length = std::min(queued.length, buffer.size());
        Keep(ReadError(std::span(buffer).first(length), queued.report));
    }
    platform_.TakeSocketError(fd_);
    return any;
}

void EchoChannel::ReadMessages() {
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};
    for (int i = 0; i < kReadsAtOnce; ++i) {
        const Received received = platform_.Receive(fd_, buffer);
        // A failed read is the pending error, which the error queue explains.
        if (received.error != 0) {
            return;
        }
        if (!received.truncated) {
            const std::size_t length = std::min(received.length, buffer.size());
            Keep(ReadDatagram(std::span(buffer).first(length), received.source, kind_));
        }
    }
}

void EchoChannel::Keep(const std::optional<Answer>& answer) {
    if (!answer) {
        return;
    }
    if (requestOf_.empty()) {
        return;
    }
    const std::size_t request = requestOf_[answer->sequence];
    if (request >= destinations_.size()) {
        return;
    }
    const Expected expected{kind_, identifier_, answer->sequence, destinations_[request],
                            nonces_[request]};
    if (Judge(answer, expected) != Verdict::NotOurs) {
        arrivals_.push_back({request, *answer, platform_.Now()});
    }
}

}  // namespace Morvek::Vantra::Hardware::detail
