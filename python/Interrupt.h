#pragma once

#include <pybind11/pybind11.h>

#include <stop_token>
#include <thread>
#include <utility>

// Long calls that Ctrl-C stops. The call runs in the calling thread with the
// GIL released and a std::stop_token; a SIGINT (or any signal Python
// handles) requests the stop, the call returns what it decided, and Python's
// handler then runs, which for SIGINT raises KeyboardInterrupt.
//
// Python learns of a signal only when its main thread runs Python code, and
// that thread is the one waiting in the call; the libraries start no thread.
// So while the call runs, Python's C-level handler writes the signal's number
// to a pipe of ours (its wakeup descriptor), and a short-lived watcher thread
// here, which never touches Python, turns that into a stop request. The
// watcher ends with the call.
namespace vantra_python {

class InterruptWatch {
public:
    /// With the GIL held. Off the main thread, where Python delivers no
    /// signals, nothing is watched.
    InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    /// Ends the watch; with the GIL held.
    ~InterruptWatch();

    std::stop_token Token() const { return stop_.get_token(); }

private:
    void Watch();

    std::stop_source stop_;
    int pipe_[2] = {-1, -1};
    int done_ = -1;  ///< an eventfd that ends the watcher
    int oldWakeup_ = -1;
    bool installed_ = false;
    std::thread watcher_;
};

/// `call(std::stop_token)` with the GIL released, stopped by Ctrl-C; then
/// raises what Python's signal handlers raise (KeyboardInterrupt), else
/// returns the call's result.
template <class Call>
auto Interruptible(Call&& call) {
    using Result = decltype(call(std::stop_token()));
    Result result{};
    {
        const InterruptWatch watch;
        const pybind11::gil_scoped_release release;
        result = std::forward<Call>(call)(watch.Token());
    }
    if (PyErr_CheckSignals() != 0) {
        throw pybind11::error_already_set();
    }
    return result;
}

}  // namespace vantra_python
