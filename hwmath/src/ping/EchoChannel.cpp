#include "ping/EchoChannel.h"

#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "ping/RawFilter.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

constexpr int kTimeToLive = 255;
constexpr int kTypeOfService = 0;

// Entries of either queue read at one wake-up; whatever a flood leaves is
// read at the next, within the same deadline.
constexpr int kReadsAtOnce = 64;

// A send that fails with the pending error of an ICMP error that arrived
// just before (about an earlier request, or forged about none) is tried
// again, up to this often at once: the failed send took the error, and under
// a flood of errors another may arrive before each try. Then the host is set
// aside as at a full buffer.
constexpr int kSendTries = 256;

// The kernel queues an error before it sets the pending error: a read of the
// queue between the two leaves a pending error with an empty queue, which
// fails one send. A refusal of the system's own fails every try, so only
// this many in a row with an empty queue end the attempt.
constexpr int kUnexplainedFailures = 2;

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
    state_ = OpenSocket(sockets_[0], false);
    if (state_ == State::Open && !MakeShuffle()) {
        state_ = State::Failed;
    }
}

EchoChannel::State EchoChannel::OpenV6() {
    if (sockets_[1].fd < 0 && state6_ == State::Failed && !triedV6_) {
        triedV6_ = true;
        state6_ = OpenSocket(sockets_[1], true);
    }
    return state6_;
}

EchoChannel::State EchoChannel::OpenSocket(Socket& socket, bool v6) {
    bool unavailable = true;
    for (const SocketKind kind : {SocketKind::Datagram, SocketKind::Raw}) {
        const Opened opened = platform_.Open(kind, v6);
        if (opened.fd >= 0) {
            socket = {opened.fd, kind, v6};
            return Configure(socket) ? State::Open : State::Failed;
        }
        unavailable = unavailable && IsUnavailable(opened.error);
    }
    return unavailable ? State::Unavailable : State::Failed;
}

EchoChannel::~EchoChannel() {
    for (const Socket& socket : sockets_) {
        if (socket.fd >= 0) {
            platform_.Close(socket.fd);
        }
    }
}

bool EchoChannel::Configure(const Socket& socket) {
    const int fd = socket.fd;
    if (socket.v6) {
        // The same options for ICMPv6 (IPV6_RECVERR, as IP_RECVERR below, on a
        // datagram socket only); its filter holds a bit for every type to
        // pass.
        icmp6_filter filter{};
        ICMP6_FILTER_SETBLOCKALL(&filter);
        for (const std::uint8_t type : {kEchoReply6, kDestinationUnreachable6, kPacketTooBig6,
                                        kTimeExceeded6, kParameterProblem6}) {
            ICMP6_FILTER_SETPASS(type, &filter);
        }
        const bool set =
            platform_.SetOption(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, kTimeToLive) == 0 &&
            platform_.SetOption(fd, IPPROTO_IPV6, IPV6_TCLASS, kTypeOfService) == 0 &&
            platform_.SetOption(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, IPV6_PMTUDISC_DONT) == 0 &&
            (socket.kind == SocketKind::Raw ||
             platform_.SetOption(fd, IPPROTO_IPV6, IPV6_RECVERR, 1) == 0);
        if (!set ||
            (socket.kind == SocketKind::Raw &&
             platform_.SetOptionBytes(
                 fd, IPPROTO_ICMPV6, ICMP6_FILTER,
                 std::span(reinterpret_cast<const std::uint8_t*>(&filter), sizeof filter)) != 0)) {
            return false;
        }
        SizeBuffers(fd);
        return true;
    }
    // Don't-fragment cleared: IP_PMTUDISC_DONT. On a datagram socket,
    // IP_RECVERR queues the ICMP errors about our requests, so that a
    // refusal ends an attempt at once. A raw socket receives the errors
    // themselves; with IP_RECVERR every error of the host, forged ones
    // included, would also become a pending error that fails the next read.
    const bool set =
        platform_.SetOption(fd, IPPROTO_IP, IP_TTL, kTimeToLive) == 0 &&
        platform_.SetOption(fd, IPPROTO_IP, IP_TOS, kTypeOfService) == 0 &&
        platform_.SetOption(fd, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DONT) == 0 &&
        (socket.kind == SocketKind::Raw || platform_.SetOption(fd, IPPROTO_IP, IP_RECVERR, 1) == 0);
    if (!set) {
        return false;
    }
    if (socket.kind == SocketKind::Raw) {
        // ICMP_FILTER names the types to drop. The socket filter drops, in
        // the kernel, what has not our identifier; where it is refused, the
        // same messages are read and found not ours.
        if (platform_.SetOption(fd, SOL_RAW, ICMP_FILTER, static_cast<int>(~kRawTypesKept)) != 0) {
            return false;
        }
        RawFilter program = RawEchoFilter(identifier_);
        const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
        platform_.SetOptionBytes(
            fd, SOL_SOCKET, SO_ATTACH_FILTER,
            std::span(reinterpret_cast<const std::uint8_t*>(&filter), sizeof filter));
    }
    SizeBuffers(fd);
    return true;
}

void EchoChannel::SizeBuffers(int fd) {
    // Room for the answers of many hosts at once, and for the floods of other
    // traffic that a raw socket sees. The kernel caps it at
    // net.core.rmem_max; a refusal leaves the default, which only holds less.
    // The same for the requests waiting to leave, up to net.core.wmem_max.
    platform_.SetOption(fd, SOL_SOCKET, SO_RCVBUF, kReceiveQueueBytes);
    platform_.SetOption(fd, SOL_SOCKET, SO_SNDBUF, kSendQueueBytes);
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

EchoChannel::SendResult EchoChannel::Send(const Address& destination) {
    Socket& socket = sockets_[destination.v6 ? 1 : 0];
    const std::size_t request = destinations_.size();
    if (!drawn_) {
        DrawNext();
    }
    const EchoRequest packet =
        MakeEchoRequest(identifier_, sequences_[request], nextNonce_, destination.v6);
    // A pending error would fail the send: what arrived for earlier requests
    // is read first.
    ReadErrors(socket);
    int unexplained = 0;
    for (int tries = 1;; ++tries) {
        const std::chrono::nanoseconds at = platform_.Now();
        const int error = platform_.SendTo(socket.fd, packet, destination);
        if (error == EAGAIN || error == ENOBUFS) {
            return {Sent::Blocked, error, 0, at};
        }
        if (error != 0) {
            unexplained = ReadErrors(socket) ? 0 : unexplained + 1;
            if (unexplained < kUnexplainedFailures) {
                if (tries < kSendTries) {
                    continue;
                }
                // Errors keep arriving faster than the tries: the host waits
                // its turn as at a full buffer, and the attempt is not spent.
                return {Sent::Blocked, error, 0, at};
            }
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
        const Polled polled = platform_.Poll(sockets_[0].fd, sockets_[1].fd, wakeFd,
                                             RemainingMilliseconds(deadline - now));
        if (polled.result < 0 && polled.error != EINTR) {
            return false;
        }
        if (polled.woken) {
            return true;
        }
        if (polled.result <= 0) {
            continue;
        }
        bool healthy = true;
        const std::array<short, 2> ready{polled.events, polled.events6};
        for (std::size_t i = 0; i < ready.size(); ++i) {
            const Socket& socket = sockets_[i];
            const short events = ready[i];
            // Errors first: while one is pending, reading the receive queue
            // returns it instead of a message.
            if ((events & POLLERR) != 0) {
                ReadErrors(socket);
            }
            if ((events & POLLIN) != 0) {
                ReadMessages(socket);
            }
            healthy = healthy && (events & (POLLNVAL | POLLHUP)) == 0;
        }
        if (!healthy) {
            return false;
        }
        if (arrivals_.size() > before) {
            return true;
        }
    }
}

std::vector<Arrival> EchoChannel::TakeArrivals() { return std::exchange(arrivals_, {}); }

bool EchoChannel::ReadErrors(const Socket& socket) {
    if (socket.fd < 0) {
        return false;
    }
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};
    bool any = false;
    for (int i = 0; i < kReadsAtOnce; ++i) {
        const QueuedError queued = platform_.ReceiveError(socket.fd, buffer);
        if (queued.error != 0) {
            break;
        }
        any = true;
        const std::size_t length = std::min(queued.length, buffer.size());
        Keep(ReadError(std::span(buffer).first(length), queued.report), socket.kind);
    }
    platform_.TakeSocketError(socket.fd);
    return any;
}

void EchoChannel::ReadMessages(const Socket& socket) {
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};
    for (int i = 0; i < kReadsAtOnce; ++i) {
        const Received received = platform_.Receive(socket.fd, buffer);
        if (received.error == EAGAIN || received.error == EWOULDBLOCK) {
            return;
        }
        // Any other failure is a pending error, which the read took and the
        // error queue explains: the messages behind it are read all the same.
        if (received.error != 0) {
            continue;
        }
        if (!received.truncated) {
            const std::size_t length = std::min(received.length, buffer.size());
            Keep(ReadDatagram(std::span(buffer).first(length), received.source, socket.kind),
                 socket.kind);
        }
    }
}

void EchoChannel::Keep(const std::optional<Answer>& answer, SocketKind kind) {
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
    const Expected expected{kind, identifier_, answer->sequence, destinations_[request],
                            nonces_[request]};
    if (Judge(answer, expected) != Verdict::NotOurs) {
        arrivals_.push_back({request, *answer, platform_.Now()});
    }
}

}  // namespace Morvek::Vantra::Hardware::detail
