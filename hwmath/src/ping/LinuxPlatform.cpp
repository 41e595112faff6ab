#include "ping/LinuxPlatform.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "net/SocketAddress.h"
#include "ping/ErrorQueue.h"

namespace Morvek::Vantra::Hardware::detail {

Opened LinuxPlatform::Open(SocketKind kind, bool v6) {
    const int type = kind == SocketKind::Datagram ? SOCK_DGRAM : SOCK_RAW;
    const int fd = socket(v6 ? AF_INET6 : AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          v6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP));
    return fd >= 0 ? Opened{fd, 0} : Opened{-1, errno};
}

int LinuxPlatform::SetOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

int LinuxPlatform::SetOptionBytes(int fd, int level, int name,
                                  std::span<const std::uint8_t> value) {
    return setsockopt(fd, level, name, value.data(), static_cast<socklen_t>(value.size())) == 0
               ? 0
               : errno;
}

int LinuxPlatform::SendTo(int fd, std::span<const std::uint8_t> packet,
                          const Address& destination) {
    const SocketAddress to = ToSocketAddress(destination);
    const ssize_t sent = sendto(fd, packet.data(), packet.size(), 0, to.Get(), to.length);
    if (sent < 0) {
        return errno;
    }
    return static_cast<std::size_t>(sent) == packet.size() ? 0 : EMSGSIZE;
}

Polled LinuxPlatform::Poll(int fd, int fd6, int wakeFd, int timeoutMs) {
    // poll skips an entry whose descriptor is negative.
    std::array<pollfd, 3> watched{pollfd{fd, POLLIN, 0}, pollfd{fd6, POLLIN, 0},
                                  pollfd{wakeFd, POLLIN, 0}};
    const int result = poll(watched.data(), watched.size(), timeoutMs);
    if (result < 0) {
        return Polled{result, 0, errno, false, 0};
    }
    return Polled{result, watched[0].revents, 0, wakeFd >= 0 && watched[2].revents != 0,
                  watched[1].revents};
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
    sockaddr_storage from{};
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t length = recvmsg(fd, &message, MSG_DONTWAIT);
    if (length < 0) {
        return Received{0, false, {}, errno};
    }
    return Received{static_cast<std::size_t>(length), (message.msg_flags & MSG_TRUNC) != 0,
                    AddressOf(from, message.msg_namelen), 0};
}

QueuedError LinuxPlatform::ReceiveError(int fd, std::span<std::uint8_t> buffer) {
    // The destination of the quoted request comes as the message's address,
    // the ICMP type, code and sender as a sock_extended_err control message.
    sockaddr_storage to{};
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
    queued.report.destination = AddressOf(to, message.msg_namelen);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        const bool record = (header->cmsg_level == SOL_IP && header->cmsg_type == IP_RECVERR) ||
                            (header->cmsg_level == SOL_IPV6 && header->cmsg_type == IPV6_RECVERR);
        if (record && header->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err))) {
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(header), sizeof error);
            queued.report.origin = error.ee_origin;
            queued.report.type = error.ee_type;
            queued.report.code = error.ee_code;
            // The offender's address follows the record (SO_EE_OFFENDER).
            const std::size_t room = header->cmsg_len - CMSG_LEN(sizeof error);
            sockaddr_storage offender{};
            std::memcpy(&offender, CMSG_DATA(header) + sizeof error,
                        std::min(room, sizeof offender));
            queued.report.offender =
                AddressOf(offender, static_cast<socklen_t>(std::min(room, sizeof offender)));
        }
    }
    return queued;
}

void LinuxPlatform::Close(int fd) { close(fd); }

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
