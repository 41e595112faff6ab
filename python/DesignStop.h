#pragma once

#include <stop_token>
#include <system_error>

#include "Interrupt.h"

namespace vantra_python {

// `design(token)` with the GIL released, stopped by Ctrl-C: the design ends
// with std::system_error (operation_canceled), and KeyboardInterrupt, or
// whatever the signal's Python handler raises, leaves instead. A signal whose
// handler raises nothing stops the design all the same; it then starts again,
// as if no signal had come.
template <class Design>
auto InterruptibleDesign(const Design& design) {
    using Result = decltype(design(std::stop_token()));
    for (;;) {
        bool stopped = false;
        Result result = Interruptible([&](std::stop_token token) {
            try {
                return design(token);
            } catch (const std::system_error& e) {
                if (e.code() != std::errc::operation_canceled) {
                    throw;
                }
                stopped = true;
                return Result{};
            }
        });
        if (!stopped) {
            return result;
        }
    }
}

}  // namespace vantra_python
