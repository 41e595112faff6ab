#include "Interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <system_error>

namespace vantra_python {

InterruptWatch::InterruptWatch() {
    const pybind11::module_ threading = pybind11::module_::import("threading");
    if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) {
        return;
    }
    // Python wants its wakeup descriptor non-blocking.
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    done_ = eventfd(0, EFD_CLOEXEC);
    if (done_ < 0) {
        return;
    }
    // Through the module: not every interpreter exports the C function.
    oldWakeup_ = pybind11::module_::import("signal").attr("set_wakeup_fd")(pipe_[1]).cast<int>();
    installed_ = true;
    try {
        watcher_ = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
        // No thread to spare: the call runs as it would without the watch.
    }
}

InterruptWatch::~InterruptWatch() {
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(done_, &one, sizeof one);
        watcher_.join();
    }
    if (installed_) {
        try {
            pybind11::module_::import("signal").attr("set_wakeup_fd")(oldWakeup_);
        } catch (const pybind11::error_already_set&) {
            // The interpreter is shutting down; the error is cleared here.
        }
    }
    for (const int fd : {pipe_[0], pipe_[1], done_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void InterruptWatch::Watch() {
    for (;;) {
        std::array<pollfd, 2> watched{pollfd{pipe_[0], POLLIN, 0}, pollfd{done_, POLLIN, 0}};
        if (poll(watched.data(), watched.size(), -1) < 0) {
            continue;  // EINTR
        }
        if (watched[1].revents != 0) {
            return;
        }
        std::array<std::uint8_t, 64> signals{};
        const ssize_t n = read(pipe_[0], signals.data(), signals.size());
        if (n > 0) {
            // Whoever had the wakeup descriptor before (asyncio, say) hears
            // of the signals too.
            if (oldWakeup_ >= 0) {
                [[maybe_unused]] const ssize_t passed =
                    write(oldWakeup_, signals.data(), static_cast<std::size_t>(n));
            }
            stop_.request_stop();
        }
    }
}

}  // namespace vantra_python
