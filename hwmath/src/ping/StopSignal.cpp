#include "ping/StopSignal.h"

#include <utility>

namespace Morvek::Vantra::Hardware::detail {

StopSignal::StopSignal(Platform& platform, std::stop_token stop)
    : platform_(platform), stop_(std::move(stop)) {
    if (!stop_.stop_possible()) {
        return;
    }
    const Opened opened = platform_.OpenWakeUp();
    if (opened.fd < 0) {
        return;
    }
    fd_ = opened.fd;
    // Rings at once when the stop was requested before.
    ring_.emplace(stop_, Ring{&platform_, fd_});
}

StopSignal::~StopSignal() {
    ring_.reset();
    if (fd_ >= 0) {
        platform_.Close(fd_);
    }
}

}  // namespace Morvek::Vantra::Hardware::detail
