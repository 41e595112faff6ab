#include "Interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <system_error>
#include <thread>

namespace vantra_python {

namespace {

namespace py = pybind11;

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// Python's wakeup descriptor (signal.set_wakeup_fd), to which its C-level
// handler writes the number of each signal, set to a pipe of ours while it
// lives; made and ended with the GIL held.
class WakeupPipe {
public:
    WakeupPipe() {
        const py::module_ threading = py::module_::import("threading");
        if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) {
            return;
        }
        // Python wants its wakeup descriptor non-blocking.
        std::array<int, 2> ends{-1, -1};
        if (pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
            return;
        }
        read_.emplace(ends[0]);
        write_.emplace(ends[1]);
        // Through the module: not every interpreter exports the C function.
        try {
            old_ = py::module_::import("signal").attr("set_wakeup_fd")(ends[1]).cast<int>();
        } catch (const py::error_already_set&) {
            return;  // an interpreter that refuses it: nothing is watched
        }
        installed_ = true;
    }
    WakeupPipe(const WakeupPipe&) = delete;
    WakeupPipe& operator=(const WakeupPipe&) = delete;
    ~WakeupPipe() {
        if (installed_) {
            try {
                py::module_::import("signal").attr("set_wakeup_fd")(old_);
            } catch (const py::error_already_set&) {
                // The interpreter is shutting down; the error is cleared here.
            }
        }
    }

    bool Installed() const { return installed_; }

    // Waits, without the GIL, until `done` is readable (true) or a signal
    // came (false). Whoever had the wakeup descriptor before (asyncio, say)
    // hears of the signals too.
    bool Wait(int done) const {
        for (;;) {
            std::array<pollfd, 2> watched{pollfd{read_->Get(), POLLIN, 0}, pollfd{done, POLLIN, 0}};
            if (poll(watched.data(), watched.size(), -1) < 0) {
                continue;  // EINTR: the signal's byte is in the pipe
            }
            if (watched[1].revents != 0) {
                return true;
            }
            std::array<std::uint8_t, 64> signals{};
            const ssize_t n = read(read_->Get(), signals.data(), signals.size());
            if (n > 0) {
                if (old_ >= 0) {
                    [[maybe_unused]] const ssize_t passed =
                        write(old_, signals.data(), static_cast<std::size_t>(n));
                }
                return false;
            }
        }
    }

private:
    std::optional<Descriptor> read_;
    std::optional<Descriptor> write_;
    int old_ = -1;
    bool installed_ = false;
};

void RunHere(const std::function<void()>& work) {
    const py::gil_scoped_release release;
    work();
}

}  // namespace

void RunInterruptibly(const std::function<void()>& work, std::stop_source& stop) {
    {
        const WakeupPipe wakeup;
        const Descriptor done(wakeup.Installed() ? eventfd(0, EFD_CLOEXEC) : -1);
        std::optional<std::jthread> worker;
        if (done.Get() >= 0) {
            try {
                worker.emplace([&work, &done] {
                    work();
                    const std::uint64_t one = 1;
                    [[maybe_unused]] const ssize_t written = write(done.Get(), &one, sizeof one);
                });
            } catch (const std::system_error&) {
                // No thread to spare: the call runs as it would unwatched.
            }
        }
        if (!worker) {
            RunHere(work);
        } else {
            for (;;) {
                bool finished = false;
                {
                    const py::gil_scoped_release release;
                    finished = wakeup.Wait(done.Get());
                }
                if (finished) {
                    break;
                }
                if (PyErr_CheckSignals() != 0) {
                    // The handler raised: the call stops and its result,
                    // or its failure, gives way to the exception.
                    const py::error_already_set raised;
                    stop.request_stop();
                    {
                        const py::gil_scoped_release release;
                        worker.reset();
                    }
                    throw raised;
                }
            }
            const py::gil_scoped_release release;
            worker.reset();
        }
    }
    if (PyErr_CheckSignals() != 0) {
        throw py::error_already_set();
    }
}

}  // namespace vantra_python
