#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/Address.h"
#include "net/NetPlatform.h"

// Every system service the echo check uses, behind one interface so that a
// test can replace the system. Errors come back as errno values (0 for none).
namespace Morvek::Vantra::Hardware::detail {

/// The two ways Linux lets a process send echo requests: an ICMP datagram
/// socket (the kernel owns the identifier and strips the IP header) where
/// net.ipv4.ping_group_range allows it, else a raw ICMP socket (CAP_NET_RAW),
/// which sees every ICMP packet of the host with its IP header.
enum class SocketKind { Datagram, Raw };

/// What the kernel reports with an entry of the error queue (IP_RECVERR): the
/// sock_extended_err fields and the destination of the request it quotes.
struct ErrorReport {
    std::uint8_t origin = 0;  ///< SO_EE_ORIGIN_*
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    Address destination;
    Address offender;  ///< who sent the error; all zero when unknown
};

struct Opened {
    int fd = -1;
    int error = 0;
};

struct Polled {
    int result = 0;    ///< as poll(2): > 0 ready, 0 timed out, < 0 failed with `error`
    short events = 0;  ///< of the socket
    int error = 0;
    bool woken = false;  ///< the wake-up descriptor is readable
    short events6 = 0;   ///< of the ICMPv6 socket
};

struct Received {
    std::size_t length = 0;  ///< bytes stored in the buffer
    bool truncated = false;  ///< the message was longer than the buffer
    Address source;
    int error = 0;
};

struct QueuedError {
    std::size_t length = 0;  ///< bytes of the quoted request stored in the buffer
    ErrorReport report;
    int error = 0;  ///< EAGAIN when the queue is empty
};

class Platform : public NetPlatform {
public:
    /// An ICMP socket of `kind` (ICMPv6 when `v6`), non-blocking and closed
    /// on exec.
    virtual Opened Open(SocketKind kind, bool v6) = 0;
    /// setsockopt with a value of any size (an ICMPv6 filter).
    virtual int SetOptionBytes(int fd, int level, int name,
                               std::span<const std::uint8_t> value) = 0;
    /// setsockopt with an int-sized value.
    virtual int SetOption(int fd, int level, int name, int value) = 0;
    /// Sends the whole of `packet` to `destination`.
    virtual int SendTo(int fd, std::span<const std::uint8_t> packet,
                       const Address& destination) = 0;
    /// Waits for input on `fd` or `fd6` (errors are always reported) or for
    /// `wakeFd` to become readable; a negative descriptor is none. `events`
    /// are fd's, `events6` fd6's.
    virtual Polled Poll(int fd, int fd6, int wakeFd, int timeoutMs) = 0;
    /// A descriptor that WakeUp makes readable (an eventfd), non-blocking and
    /// closed on exec.
    virtual Opened OpenWakeUp() = 0;
    /// Makes `fd` of OpenWakeUp readable. Any thread may call it, during a
    /// call on another.
    virtual void WakeUp(int fd) = 0;
    /// One message of the receive queue, without waiting.
    virtual Received Receive(int fd, std::span<std::uint8_t> buffer) = 0;
    /// One entry of the error queue, without waiting.
    virtual QueuedError ReceiveError(int fd, std::span<std::uint8_t> buffer) = 0;
    virtual void Close(int fd) = 0;
    /// Fills `bytes` with unpredictable bits, fresh from the system on every
    /// call (getrandom).
    virtual void Random(std::span<std::uint8_t> bytes) = 0;
};

}  // namespace Morvek::Vantra::Hardware::detail
