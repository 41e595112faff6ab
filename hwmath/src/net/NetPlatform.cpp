#include "net/NetPlatform.h"

#include <sys/socket.h>
#include <time.h>

#include <cerrno>

namespace Morvek::Vantra::Hardware::detail {

std::chrono::nanoseconds MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

int TakePendingError(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

}  // namespace Morvek::Vantra::Hardware::detail
