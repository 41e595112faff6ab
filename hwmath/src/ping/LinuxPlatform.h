#pragma once

#include "ping/Platform.h"

namespace Morvek::Vantra::Hardware::detail {

/// The system calls themselves. Holds nothing: one may serve any number of
/// threads, though each check makes its own.
class LinuxPlatform final : public LinuxNetPlatform<Platform> {
public:
    Opened Open(SocketKind kind, bool v6) override;
    int SetOption(int fd, int level, int name, int value) override;
    int SetOptionBytes(int fd, int level, int name, std::span<const std::uint8_t> value) override;
    int SendTo(int fd, std::span<const std::uint8_t> packet, const Address& destination) override;
    Polled Poll(int fd, int fd6, int wakeFd, int timeoutMs) override;
    Opened OpenWakeUp() override;
    void WakeUp(int fd) override;
    Received Receive(int fd, std::span<std::uint8_t> buffer) override;
    QueuedError ReceiveError(int fd, std::span<std::uint8_t> buffer) override;
    void Close(int fd) override;
    void Random(std::span<std::uint8_t> bytes) override;
};

}  // namespace Morvek::Vantra::Hardware::detail
