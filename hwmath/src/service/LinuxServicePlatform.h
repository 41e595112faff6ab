#pragma once

#include "service/ServicePlatform.h"

namespace Morvek::Vantra::Hardware::detail {

/// The system calls themselves. Holds nothing.
class LinuxServicePlatform final : public ServicePlatform {
public:
    StreamOpened Open(int family) override;
    int Connect(int fd, const Endpoint& endpoint, std::uint16_t port) override;
    int Poll(std::span<pollfd> watched, int timeoutMs) override;
    int TakeSocketError(int fd) override;
    void Close(int fd, bool reset) override;
    Located Resolve(const std::string& name) override;
    std::chrono::nanoseconds Now() override;
};

}  // namespace Morvek::Vantra::Hardware::detail
