#pragma once

#include <chrono>
#include <cstddef>

namespace Morvek::Vantra::Hardware::detail {

/// At most `perInterval` starts (requests or connects) in each interval,
/// the interval opened by its first start.
class Pace {
public:
    Pace(std::size_t perInterval, std::chrono::nanoseconds interval)
        : perInterval_(perInterval), interval_(interval) {}

    /// When the next start may be: `now`, or the end of a full interval.
    std::chrono::nanoseconds NextStart(std::chrono::nanoseconds now) {
        if (started_ == perInterval_) {
            if (now < opened_ + interval_) {
                return opened_ + interval_;
            }
            started_ = 0;
        }
        if (started_ == 0) {
            opened_ = now;
        }
        return now;
    }

    /// Counts a start made when NextStart allowed it.
    void Started() { ++started_; }

private:
    std::size_t perInterval_;
    std::chrono::nanoseconds interval_;
    std::size_t started_ = 0;
    std::chrono::nanoseconds opened_{0};
};

}  // namespace Morvek::Vantra::Hardware::detail
