#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

// Long calls that Ctrl-C stops. Python runs its signal handlers only in the
// main thread, between Python instructions, so a long call must not hold that
// thread: the call runs on a thread of the bindings' own (the libraries start
// none) with a std::stop_token, while the main thread waits with the GIL
// released and runs the Python handler of each signal that comes. A handler
// that returns (a timer, SIGUSR1, SIGCHLD) leaves the call running; one that
// raises (KeyboardInterrupt, for SIGINT by default) requests the stop, waits
// for the call to end, and the call leaves with that exception.
namespace vantra_python {

/// Runs `work`, which must not touch Python, as above; with the GIL held.
/// Off the main thread, where Python delivers no signals, or without a pipe
/// or a thread to spare, `work` runs in this thread with the GIL released, and
/// the signals wait for its end. Either way the handlers of signals still
/// pending run at the end, and what they raise leaves instead of the result.
void RunInterruptibly(const std::function<void()>& work, std::stop_source& stop);

/// `call(std::stop_token)` run by RunInterruptibly: its result, what it
/// throws, or what a signal's handler raises.
template <class Call>
auto Interruptible(Call&& call) {
    using Result = decltype(call(std::stop_token()));
    std::optional<Result> result;
    std::exception_ptr failure;
    std::stop_source stop;
    RunInterruptibly(
        [&] {
            try {
                result.emplace(std::forward<Call>(call)(stop.get_token()));
            } catch (...) {
                failure = std::current_exception();
            }
        },
        stop);
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*result);
}

}  // namespace vantra_python
