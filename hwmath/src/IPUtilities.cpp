#include <callguard/CallGuard.h>
#include <hwmath/IPUtilities.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "ping/Ping.h"
#include "service/ServiceCheck.h"

namespace Morvek::Vantra::Hardware {

bool IPUtilities::Ping(std::string_view address) { return Ping(address, std::stop_token()); }

bool IPUtilities::Ping(std::string_view address, std::stop_token stop) {
    // IPv4 only, as it always was: IPv6 text is a name to it.
    const CallGuard::Guard guard;
    try {
        return detail::IsReachableAnswer(
            detail::Check(std::span(&address, 1), std::move(stop), detail::Families::IPv4Only)
                .front()
                .Outcome);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

IPUtilities::PingOutcome IPUtilities::CheckReachability(std::string_view address) {
    return Report(address).Outcome;
}

IPUtilities::PingReport IPUtilities::Report(std::string_view address) {
    return Report(address, std::stop_token());
}

IPUtilities::PingReport IPUtilities::Report(std::string_view address, std::stop_token stop) {
    // The socket calls leave their errno behind.
    const CallGuard::Guard guard;
    try {
        return detail::Check(std::span(&address, 1), std::move(stop)).front();
    } catch (const std::bad_alloc&) {
        // Out of memory for the check's state, as for the socket: no answer,
        // and no exception, which the flag's callers do not expect.
        return {};
    }
}

std::vector<IPUtilities::PingReport> IPUtilities::CheckReachability(
    std::span<const std::string_view> addresses) {
    return CheckReachability(addresses, std::stop_token());
}

std::vector<IPUtilities::PingReport> IPUtilities::CheckReachability(
    std::span<const std::string_view> addresses, std::stop_token stop) {
    const CallGuard::Guard guard;
    return detail::Check(addresses, std::move(stop));
}

std::vector<IPUtilities::PingReport> IPUtilities::CheckReachability(
    std::span<const std::string_view> addresses, std::stop_token stop,
    const PingReportCallback& onReport) {
    const CallGuard::Guard guard;
    return detail::Check(addresses, std::move(stop), detail::Families::Both, {}, onReport);
}

std::vector<IPUtilities::PingReport> IPUtilities::CheckReachability(
    std::span<const std::string_view> addresses, const PingOptions& options, std::stop_token stop,
    const PingReportCallback& onReport) {
    const CallGuard::Guard guard;
    if (options.Attempts < 1 || options.Attempts > 100) {
        throw std::invalid_argument(
            "IPUtilities::CheckReachability: Attempts must be 1 to 100, not " +
            std::to_string(options.Attempts));
    }
    if (options.Timeout < std::chrono::milliseconds(1) || options.Timeout > std::chrono::hours(1)) {
        throw std::invalid_argument(
            "IPUtilities::CheckReachability: Timeout must be 1 ms to one hour, not " +
            std::to_string(options.Timeout.count()) + " ms");
    }
    return detail::Check(addresses, std::move(stop), detail::Families::Both,
                         {options.Attempts, options.Timeout}, onReport);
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

std::vector<IPUtilities::ServiceReport> IPUtilities::CheckService(
    std::span<const std::string_view> addresses, std::uint16_t port,
    std::stop_token stop,  // NOLINT(performance-unnecessary-value-param)
    std::chrono::milliseconds timeout, const ServiceReportCallback& onReport) {
    const CallGuard::Guard guard;
    return detail::CheckService(addresses, port, timeout, stop, onReport);
}

}  // namespace Morvek::Vantra::Hardware
