#pragma once

#include <poll.h>

#include <cstdint>
#include <span>

#include "net/Address.h"
#include "net/NetPlatform.h"

// Every system service the service check uses, behind one interface so that
// a test can replace the system. Errors come back as errno values (0 for
// none).
namespace Morvek::Vantra::Hardware::detail {

struct StreamOpened {
    int fd = -1;
    int error = 0;
};

class ServicePlatform : public NetPlatform {
public:
    /// A TCP socket of `family`, non-blocking and closed on exec.
    virtual StreamOpened Open(int family) = 0;
    /// Starts a connection to `address`, `port`: 0 when it is made already,
    /// EINPROGRESS when it is under way, else why it cannot be.
    virtual int Connect(int fd, const Address& address, std::uint16_t port) = 0;
    /// Whether the connection made on `fd` has its own local address and
    /// port for its peer's.
    virtual bool ConnectedToItself(int fd) = 0;
    /// poll(2) over `watched`: the number ready, or -errno.
    virtual int Poll(std::span<pollfd> watched, int timeoutMs) = 0;
    /// Closes `fd`; with `reset`, a made connection ends with a reset at
    /// once (SO_LINGER 0) instead of the closing handshake.
    virtual void Close(int fd, bool reset) = 0;
};

}  // namespace Morvek::Vantra::Hardware::detail
