#include <callguard/CallGuard.h>
#include <hwmath/IPUtilities.h>

#include <new>

#include "ping/Ping.h"
#include "service/ServiceCheck.h"

namespace Morvek::Vantra::Hardware {

bool IPUtilities::Ping(std::string_view address) {
    return detail::IsReachableAnswer(CheckReachability(address));
}

IPUtilities::PingOutcome IPUtilities::CheckReachability(std::string_view address) {
    return Report(address).Outcome;
}

IPUtilities::PingReport IPUtilities::Report(std::string_view address) {
    // The socket calls leave their errno behind.
    const CallGuard::Guard guard;
    try {
        return detail::Check(std::span(&address, 1)).front();
    } catch (const std::bad_alloc&) {
        // Out of memory for the check's state, as for the socket: no answer,
        // and no exception, which the flag's callers do not expect.
        return {};
    }
}

std::vector<IPUtilities::PingReport> IPUtilities::CheckReachability(
    std::span<const std::string_view> addresses) {
    const CallGuard::Guard guard;
    return detail::Check(addresses);
}

std::vector<IPUtilities::ServiceReport> IPUtilities::CheckService(
    std::span<const std::string_view> addresses, std::uint16_t port,
    std::chrono::milliseconds timeout) {
    const CallGuard::Guard guard;
    return detail::CheckService(addresses, port, timeout, std::stop_token());
}

// A stop token by value, as std::jthread hands it over; the check only reads it.
std::vector<IPUtilities::ServiceReport> IPUtilities::CheckService(
    std::span<const std::string_view> addresses, std::uint16_t port,
    std::stop_token stop,  // NOLINT(performance-unnecessary-value-param)
    std::chrono::milliseconds timeout) {
    const CallGuard::Guard guard;
    return detail::CheckService(addresses, port, timeout, stop);
}

}  // namespace Morvek::Vantra::Hardware
