#pragma once

#include "service/ServicePlatform.h"

namespace Morvek::Vantra::Hardware::detail {

/// The system calls themselves. Holds nothing.
class LinuxServicePlatform final : public LinuxNetPlatform<ServicePlatform> {
public:
    StreamOpened Open(int family) override;
    int Connect(int fd, const Address& address, std::uint16_t port) override;
    bool ConnectedToItself(int fd) override;
    int Poll(std::span<pollfd> watched, int timeoutMs) override;
    void Close(int fd, bool reset) override;
};

}  // namespace Morvek::Vantra::Hardware::detail
