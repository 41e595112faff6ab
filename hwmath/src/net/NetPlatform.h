#pragma once

#include <chrono>
#include <string>

#include "net/Resolver.h"

namespace Morvek::Vantra::Hardware::detail {

/// The system services that both checks use, behind one interface so that
/// a test can replace the system. Errors come back as errno values (0 for
/// none).
class NetPlatform {
public:
    NetPlatform() = default;
    NetPlatform(const NetPlatform&) = delete;
    NetPlatform& operator=(const NetPlatform&) = delete;
    virtual ~NetPlatform() = default;

    /// The first address that the system's resolver answers for `name`:
    /// IPv4 where it has one, else IPv6 (only IPv4 when `v4Only`).
    virtual Resolution Resolve(const std::string& name, bool v4Only) = 0;
    /// A monotonic clock.
    virtual std::chrono::nanoseconds Now() = 0;
    /// Reads and clears the socket's pending error (SO_ERROR).
    virtual int TakeSocketError(int fd) = 0;
};

/// The system's own services of NetPlatform, for a platform `Base` derived
/// from it.
template <class Base>
class LinuxNetPlatform : public Base {
public:
    Resolution Resolve(const std::string& name, bool v4Only) override {
        return ResolveFirst(name, v4Only);
    }
    std::chrono::nanoseconds Now() override;
    int TakeSocketError(int fd) override;
};

/// CLOCK_MONOTONIC.
std::chrono::nanoseconds MonotonicNow();
/// The socket's pending error, read and cleared (SO_ERROR).
int TakePendingError(int fd);

template <class Base>
std::chrono::nanoseconds LinuxNetPlatform<Base>::Now() {
    return MonotonicNow();
}

template <class Base>
int LinuxNetPlatform<Base>::TakeSocketError(int fd) {
    return TakePendingError(fd);
}

}  // namespace Morvek::Vantra::Hardware::detail
