#include "service/LinuxServicePlatform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "service/ServiceResolver.h"

namespace Morvek::Vantra::Hardware::detail {

StreamOpened LinuxServicePlatform::Open(int family) {
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd >= 0 ? StreamOpened{fd, 0} : StreamOpened{-1, errno};
}

int LinuxServicePlatform::Connect(int fd, const Endpoint& endpoint, std::uint16_t port) {
    int result = 0;
    if (endpoint.family == AF_INET) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        std::memcpy(&to.sin_addr, endpoint.bytes.data(), 4);
        result = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } else {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(port);
        to.sin6_scope_id = endpoint.scope;
        std::memcpy(&to.sin6_addr, endpoint.bytes.data(), 16);
        result = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    return result == 0 ? 0 : errno;
}

int LinuxServicePlatform::Poll(std::span<pollfd> watched, int timeoutMs) {
    const int ready = poll(watched.data(), watched.size(), timeoutMs);
    return ready >= 0 ? ready : -errno;
}

int LinuxServicePlatform::TakeSocketError(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

void LinuxServicePlatform::Close(int fd, bool reset) {
    if (reset) {
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close(fd);
}

Located LinuxServicePlatform::Resolve(const std::string& name) { return ResolveFirstAddress(name); }

std::chrono::nanoseconds LinuxServicePlatform::Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace Morvek::Vantra::Hardware::detail
