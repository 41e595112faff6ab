#include "ping/LinuxPlatform.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "ping/ErrorQueue.h"
#include "ping/Resolver.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

std::uint32_t SourceOf(const msghdr& message, const sockaddr_in& from) {
    return message.msg_namelen >= sizeof from && from.sin_family == AF_INET ? from.sin_addr.s_addr
                                                                            : 0;
}

}  // namespace

Opened LinuxPlatform::Open(SocketKind kind) {
    const int type = kind == SocketKind::Datagram ? SOCK_DGRAM : SOCK_RAW;
    const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    return fd >= 0 ? Opened{fd, 0} : Opened{-1, errno};
}

int LinuxPlatform::SetOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

int LinuxPlatform::SendTo(int fd, std::span<const std::uint8_t> packet, std::uint32_t destination) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const ssize_t sent = sendto(fd, packet.data(), packet.size(), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0) {
        return errno;
    }
    return static_cast<std::size_t>(sent) == packet.size() ? 0 : EMSGSIZE;
}

Polled LinuxPlatform::Poll(int fd, int wakeFd, int timeoutMs) {
    // poll skips an entry whose descriptor is negative.
    std::array<pollfd, 2> watched{pollfd{fd, POLLIN, 0}, pollfd{wakeFd, POLLIN, 0}};
    const int result = poll(watched.data(), watched.size(), timeoutMs);
    if (result < 0) {
        return Polled{result, 0, errno, false};
    }
    return Polled{result, watched[0].revents, 0, wakeFd >= 0 && watched[1].revents != 0};
}

Opened LinuxPlatform::OpenWakeUp() {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd >= 0 ? Opened{fd, 0} : Opened{-1, errno};
}

void LinuxPlatform::WakeUp(int fd) {
    // A counter already at its limit is readable anyway: the error is no loss.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

Received LinuxPlatform::Receive(int fd, std::span<std::uint8_t> buffer) {
    sockaddr_in from{};
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t length = recvmsg(fd, &message, MSG_DONTWAIT);
    if (length < 0) {
        return Received{0, false, 0, errno};
    }
    return Received{static_cast<std::size_t>(length), (message.msg_flags & MSG_TRUNC) != 0,
                    SourceOf(message, from), 0};
}

QueuedError LinuxPlatform::ReceiveError(int fd, std::span<std::uint8_t> buffer) {
    // The destination of the quoted request comes as the message's address,
    // the ICMP type, code and sender as a sock_extended_err control message.
    sockaddr_in to{};
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<unsigned char, 256> control{};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t length = recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (length < 0) {
        return QueuedError{0, {}, errno};
    }
    QueuedError queued{static_cast<std::size_t>(length), {}, 0};
    queued.report.destination = SourceOf(message, to);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_IP && header->cmsg_type == IP_RECVERR &&
            header->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err))) {
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(header), sizeof error);
            queued.report.origin = error.ee_origin;
            queued.report.type = error.ee_type;
            queued.report.code = error.ee_code;
            // The offender's address follows the record (SO_EE_OFFENDER).
            sockaddr_in offender{};
            if (header->cmsg_len >= CMSG_LEN(sizeof error + sizeof offender)) {
                std::memcpy(&offender, CMSG_DATA(header) + sizeof error, sizeof offender);
                queued.report.offender =
                    offender.sin_family == AF_INET ? offender.sin_addr.s_addr : 0;
            }
        }
    }
    return queued;
}

int LinuxPlatform::TakeSocketError(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

void LinuxPlatform::Close(int fd) { close(fd); }

Resolution LinuxPlatform::Resolve(const std::string& name) { return ResolveFirstIPv4(name); }

std::chrono::nanoseconds LinuxPlatform::Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void LinuxPlatform::Random(std::span<std::uint8_t> bytes) {
    // The kernel's pool: it blocks only before the pool is first ready, at
    // boot. Without getrandom at all (ENOSYS, before Linux 3.17), the clock
    // and this stack's place in memory, mixed (splitmix64), still differ
    // between calls and threads, though a host that sees its own requests
    // might guess them.
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    std::uint64_t mixed = static_cast<std::uint64_t>(Now().count()) ^
                          static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&filled));
    for (; filled < bytes.size(); ++filled) {
        mixed += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = mixed;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        bytes[filled] = static_cast<std::uint8_t>(z ^ (z >> 31));
    }
}

}  // namespace Morvek::Vantra::Hardware::detail
