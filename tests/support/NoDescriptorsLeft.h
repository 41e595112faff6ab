#pragma once

// A scope in which the process has no descriptor to spare: the soft limit
// is lowered and every descriptor below it taken; both come back at the end.

#include <sys/resource.h>
#include <unistd.h>

#include <vector>

class NoDescriptorsLeft {
public:
    NoDescriptorsLeft() {
        if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
            return;
        }
        rlimit low = saved_;
        low.rlim_cur = 64;
        lowered_ = setrlimit(RLIMIT_NOFILE, &low) == 0;
        for (int fd = dup(0); fd >= 0; fd = dup(0)) {
            held_.push_back(fd);
        }
    }
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;
    ~NoDescriptorsLeft() {
        for (const int fd : held_) {
            close(fd);
        }
        if (lowered_) {
            setrlimit(RLIMIT_NOFILE, &saved_);
        }
    }

    /// Whether the scope holds: the limit lowered and reached.
    bool Holds() const { return lowered_ && !held_.empty(); }

private:
    rlimit saved_{};
    bool lowered_ = false;
    std::vector<int> held_;
};
