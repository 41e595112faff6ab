#pragma once

#include <optional>
#include <stop_token>

#include "ping/Platform.h"

namespace Morvek::Vantra::Hardware::detail {

/// A call's stop token as a descriptor to poll with the socket: a stop
/// request, on any thread, makes it readable, so that a wait ends at once.
/// Without a token that can be stopped it holds nothing; where the
/// descriptor cannot be opened, Descriptor is -1 and the caller looks at
/// Requested often instead.
class StopSignal {
public:
    StopSignal(Platform& platform, std::stop_token stop);
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    ~StopSignal();

    bool Possible() const { return stop_.stop_possible(); }
    bool Requested() const { return stop_.stop_requested(); }
    int Descriptor() const { return fd_; }

private:
    struct Ring {
        Platform* platform;
        int fd;
        void operator()() const noexcept { platform->WakeUp(fd); }
    };

    Platform& platform_;
    std::stop_token stop_;
    int fd_ = -1;
    // Last, so that it is unregistered before the descriptor closes.
    std::optional<std::stop_callback<Ring>> ring_;
};

}  // namespace Morvek::Vantra::Hardware::detail
