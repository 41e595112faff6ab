#include "ping/Ping.h"

#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>

#include "ping/LinuxPlatform.h"
#include "ping/NumericAddress.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

constexpr int kAttempts = 4;
constexpr std::chrono::milliseconds kTimeout{2500};
constexpr int kTimeToLive = 255;
constexpr int kTypeOfService = 0;

// Error-queue entries read in one go; whatever a flood leaves is read at the
// next wake-up, within the same deadline.
constexpr int kErrorsAtOnce = 64;

// Room for an IP header with options and an ICMP error quoting a request
// (576 bytes at most from RFC 1812 routers).
constexpr std::size_t kReceiveBufferSize = 1500;

constexpr std::uint32_t kLoopback =
    std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{127, 0, 0, 1});

// Types a raw socket lets through: replies and the errors about requests.
constexpr std::uint32_t kRawTypesKept = 1U << kEchoReply | 1U << kDestinationUnreachable |
                                        1U << kSourceQuench | 1U << kRedirect |
                                        1U << kTimeExceeded | 1U << kParameterProblem;

// What opening an echo socket can run into.
enum class OpenState { Open, Unavailable, Failed };

// The system refuses or lacks the facility itself, as opposed to running out
// of a resource.
bool IsUnavailable(int error) {
    return error == EACCES || error == EPERM || error == EAFNOSUPPORT || error == EPROTONOSUPPORT;
}

// The call's one echo socket: a datagram socket where the system allows it,
// else a raw one, set up for the request of every attempt. Closed when the
// call ends, whichever way.
class EchoSocket {
public:
    explicit EchoSocket(Platform& platform) : platform_(platform) {
        bool unavailable = true;
        for (const SocketKind kind : {SocketKind::Datagram, SocketKind::Raw}) {
            const Opened opened = platform_.Open(kind);
            if (opened.fd >= 0) {
                fd_ = opened.fd;
                kind_ = kind;
                state_ = Configure() ? OpenState::Open : OpenState::Failed;
                return;
            }
            unavailable = unavailable && IsUnavailable(opened.error);
        }
        state_ = unavailable ? OpenState::Unavailable : OpenState::Failed;
    }
    EchoSocket(const EchoSocket&) = delete;
    EchoSocket& operator=(const EchoSocket&) = delete;
    ~EchoSocket() {
        if (fd_ >= 0) {
            platform_.Close(fd_);
        }
    }

    OpenState State() const { return state_; }
    SocketKind Kind() const { return kind_; }
    int Fd() const { return fd_; }

private:
    bool Configure() {
        // Don't-fragment cleared: IP_PMTUDISC_DONT. IP_RECVERR queues ICMP
        // errors about our requests, so that a refusal ends an attempt at once.
        const bool set =
            platform_.SetOption(fd_, IPPROTO_IP, IP_TTL, kTimeToLive) == 0 &&
            platform_.SetOption(fd_, IPPROTO_IP, IP_TOS, kTypeOfService) == 0 &&
            platform_.SetOption(fd_, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DONT) == 0 &&
            platform_.SetOption(fd_, IPPROTO_IP, IP_RECVERR, 1) == 0;
        // The filter names the types to drop.
        return set && (kind_ != SocketKind::Raw ||
                       platform_.SetOption(fd_, SOL_RAW, ICMP_FILTER,
                                           static_cast<int>(~kRawTypesKept)) == 0);
    }

    Platform& platform_;
    int fd_ = -1;
    SocketKind kind_ = SocketKind::Datagram;
    OpenState state_ = OpenState::Failed;
};

// Where the request for `address` goes: dotted IPv4 text as the numeric
// parser reads it, else the resolver's first address.
Resolution FindDestination(const std::string& address, Platform& platform) {
    // The C functions would stop at a NUL and check a shorter text.
    if (address.find('\0') != std::string::npos) {
        return {};
    }
    std::uint32_t destination = ParseNumericAddress(address);
    if (destination == kNoAddress) {
        const Resolution resolved = platform.Resolve(address);
        if (resolved.status != Resolution::Status::Found || resolved.address == kNoAddress) {
            return {resolved.status == Resolution::Status::Found ? Resolution::Status::NotFound
                                                                 : resolved.status,
                    0};
        }
        destination = resolved.address;
    }
    // Linux delivers 0.0.0.0 to this host, which answers from 127.0.0.1.
    return {Resolution::Status::Found, destination == 0 ? kLoopback : destination};
}

int RemainingMilliseconds(std::chrono::nanoseconds remaining) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(remaining).count());
}

// Empties the error queue and clears the pending error, which would
// otherwise fail the next send.
void DiscardErrors(Platform& platform, int fd, std::span<std::uint8_t> buffer) {
    for (int i = 0; i < kErrorsAtOnce && platform.ReceiveError(fd, buffer).error == 0; ++i) {
    }
    platform.TakeSocketError(fd);
}

// Reads the error queue; stops at the first error about this attempt.
Verdict ReadErrors(Platform& platform, int fd, std::span<std::uint8_t> buffer,
                   const Expected& expected) {
    for (int i = 0; i < kErrorsAtOnce; ++i) {
        const QueuedError queued = platform.ReceiveError(fd, buffer);
        if (queued.error != 0) {
            break;
        }
        const std::size_t length = std::min(queued.length, buffer.size());
        if (ClassifyError(buffer.first(length), queued.report, expected) == Verdict::OwnError) {
            return Verdict::OwnError;
        }
    }
    platform.TakeSocketError(fd);
    return Verdict::NotOurs;
}

Verdict ReadOne(Platform& platform, int fd, std::span<std::uint8_t> buffer,
                const Expected& expected) {
    const Received received = platform.Receive(fd, buffer);
    // A failed read is the pending error, which the error queue explains.
    if (received.error != 0 || received.truncated) {
        return Verdict::NotOurs;
    }
    const std::size_t length = std::min(received.length, buffer.size());
    return ClassifyDatagram(buffer.first(length), received.source, expected);
}

// One request and the wait for its answer, on one deadline: strays,
// interruptions and advice loop back to it; an error about the request or a
// failed send ends the attempt at once.
bool Attempt(Platform& platform, int fd, const Expected& expected) {
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};
    DiscardErrors(platform, fd, buffer);
    const EchoRequest request = MakeEchoRequest(expected.identifier, expected.sequence);
    const std::chrono::nanoseconds deadline = platform.Now() + kTimeout;
    if (platform.SendTo(fd, request, expected.destination) != 0) {
        return false;
    }
    for (;;) {
        const std::chrono::nanoseconds now = platform.Now();
        if (now >= deadline) {
            return false;
        }
        const Polled polled = platform.Poll(fd, RemainingMilliseconds(deadline - now));
        if (polled.result < 0 && polled.error != EINTR) {
            return false;
        }
        if (polled.result <= 0) {
            continue;
        }
        // Errors first: while one is pending, reading the receive queue
        // returns it instead of a message.
        if ((polled.events & POLLERR) != 0 &&
            ReadErrors(platform, fd, buffer, expected) == Verdict::OwnError) {
            return false;
        }
        if ((polled.events & POLLIN) != 0) {
            const Verdict verdict = ReadOne(platform, fd, buffer, expected);
            if (verdict != Verdict::NotOurs) {
                return verdict == Verdict::OwnReply;
            }
        }
        if ((polled.events & (POLLNVAL | POLLHUP)) != 0) {
            return false;
        }
    }
}

}  // namespace

PingOutcome Ping(const std::string& address, Platform& platform) {
    // The facility is tried first: where the system has none, the answer
    // does not depend on the address.
    const EchoSocket socket(platform);
    if (socket.State() == OpenState::Unavailable) {
        return PingOutcome::CheckNotPossible;
    }
    // A name that does not exist is reported as such even when the socket
    // failed to open for want of resources; a look-up that failed for want
    // of them says nothing about the name.
    const Resolution destination = FindDestination(address, platform);
    if (destination.status == Resolution::Status::NotFound) {
        return PingOutcome::AddressNotFound;
    }
    if (destination.status == Resolution::Status::OutOfResources ||
        socket.State() != OpenState::Open) {
        return PingOutcome::NoReply;
    }
    // Raw sockets of all processes see every reply, so the identifier is
    // drawn per call; the sequence numbers tell the attempts apart.
    const std::uint32_t random = platform.Random();
    Expected expected{socket.Kind(), static_cast<std::uint16_t>(random & 0xffff), 0,
                      destination.address};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        expected.sequence = static_cast<std::uint16_t>((random >> 16) + attempt);
        if (Attempt(platform, socket.Fd(), expected)) {
            return PingOutcome::Reachable;
        }
    }
    return PingOutcome::NoReply;
}

PingOutcome Ping(const std::string& address) {
    LinuxPlatform platform;
    return Ping(address, platform);
}

bool IsReachableAnswer(PingOutcome outcome) {
    return outcome == PingOutcome::Reachable || outcome == PingOutcome::CheckNotPossible;
}

}  // namespace Morvek::Vantra::Hardware::detail
