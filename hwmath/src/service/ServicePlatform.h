#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

// Every system service the service check uses, behind one interface so that
// a test can replace the system. Errors come back as errno values (0 for
// none).
namespace Morvek::Vantra::Hardware::detail {

/// An IPv4 or IPv6 address to connect to.
struct Endpoint {
    int family = 0;                        ///< AF_INET or AF_INET6
    std::array<std::uint8_t, 16> bytes{};  ///< network byte order; IPv4 in the first four
    std::uint32_t scope = 0;               ///< IPv6 interface index; 0 for none
};

/// What the resolver answered for a name, or the numeric parser for text.
struct Located {
    enum class Status { Found, NotFound, OutOfResources };
    Status status = Status::NotFound;
    Endpoint endpoint;
};

struct StreamOpened {
    int fd = -1;
    int error = 0;
};

class ServicePlatform {
public:
    ServicePlatform() = default;
    ServicePlatform(const ServicePlatform&) = delete;
    ServicePlatform& operator=(const ServicePlatform&) = delete;
    virtual ~ServicePlatform() = default;

    /// A TCP socket of `family`, non-blocking and closed on exec.
    virtual StreamOpened Open(int family) = 0;
    /// Starts a connection to `endpoint`, `port`: 0 when it is made already,
    /// EINPROGRESS when it is under way, else why it cannot be.
    virtual int Connect(int fd, const Endpoint& endpoint, std::uint16_t port) = 0;
    /// poll(2) over `watched`: the number ready, or -errno.
    virtual int Poll(std::span<pollfd> watched, int timeoutMs) = 0;
    /// Reads and clears the socket's pending error (SO_ERROR).
    virtual int TakeSocketError(int fd) = 0;
    /// Closes `fd`; with `reset`, a made connection ends with a reset at
    /// once (SO_LINGER 0) instead of the closing handshake.
    virtual void Close(int fd, bool reset) = 0;
    /// The resolver's first address of `name`: IPv4, else IPv6.
    virtual Located Resolve(const std::string& name) = 0;
    /// A monotonic clock.
    virtual std::chrono::nanoseconds Now() = 0;
};

}  // namespace Morvek::Vantra::Hardware::detail
