#include "service/LinuxServicePlatform.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/SocketAddress.h"

namespace Morvek::Vantra::Hardware::detail {

StreamOpened LinuxServicePlatform::Open(int family) {
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd >= 0 ? StreamOpened{fd, 0} : StreamOpened{-1, errno};
}

int LinuxServicePlatform::Connect(int fd, const Address& address, std::uint16_t port) {
    const SocketAddress to = ToSocketAddress(address, port);
    return connect(fd, to.Get(), to.length) == 0 ? 0 : errno;
}

bool LinuxServicePlatform::ConnectedToItself(int fd) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        return false;
    }
    return localLength == peerLength &&
           AddressOf(local, localLength) == AddressOf(peer, peerLength) &&
           PortOf(local) == PortOf(peer);
}

int LinuxServicePlatform::Poll(std::span<pollfd> watched, int timeoutMs) {
    const int ready = poll(watched.data(), watched.size(), timeoutMs);
    return ready >= 0 ? ready : -errno;
}

void LinuxServicePlatform::Close(int fd, bool reset) {
    if (reset) {
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close(fd);
}

}  // namespace Morvek::Vantra::Hardware::detail
