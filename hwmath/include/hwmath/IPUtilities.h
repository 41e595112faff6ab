#pragma once

#include <hwmath/Export.h>

#if __cplusplus >= 202002L

#include <hwmath/Version.h>
#include <hwmath/detail/TextRange.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Morvek::Vantra::Hardware {

/// Whether network hosts answer ICMP echo requests: `Ping` over IPv4, the
/// other members over IPv4 and IPv6. Every check sends at most four echo
/// requests of 2500 ms each to its host, one after the other, each with a
/// random sequence number and a random 64-bit nonce that the answer must
/// carry. Every call opens what it needs, releases everything and returns;
/// nothing is kept between calls, and any number of threads may check at
/// once.
class HWMATH_API IPUtilities {
public:
    /// What a reachability check found.
    enum class PingOutcome {
        /// The host answered one of the echo requests.
        Reachable,
        /// None of the four requests was answered: each timed out, was
        /// refused by an ICMP error or could not be sent; or the process ran
        /// out of resources to open an echo socket or to look the name up.
        NoReply,
        /// `address` is neither dotted IPv4 text, nor IPv6 text (except for
        /// `Ping`), nor a name with an address (or its first IPv4 address is
        /// 255.255.255.255, or the text holds a NUL character). No request
        /// was sent.
        AddressNotFound,
        /// This system does not let the process send ICMP echo requests at
        /// all, so nothing was checked: `address` was not even looked at.
        CheckNotPossible,
    };

    /// An ICMP error that refused a request: a router on the way, or the
    /// host itself, said why the request went no further.
    struct IcmpError {
        /// ICMP: 3 destination unreachable, 11 time exceeded, 12 parameter
        /// problem. ICMPv6: 1 destination unreachable, 3 time exceeded, 4
        /// parameter problem.
        std::uint8_t Type = 0;
        /// The reason within the type, e.g. 1 host unreachable, 13
        /// communication administratively prohibited (with ICMP type 3); 0
        /// no route, 1 administratively prohibited (with ICMPv6 type 1).
        std::uint8_t Code = 0;
        /// The address of whoever sent the error, as `Destination` is
        /// written; empty when the system did not say.
        std::string Sender;
    };

    /// What one check found, and why.
    struct PingReport {
        /// What the check found.
        PingOutcome Outcome = PingOutcome::NoReply;
        /// From the request to the answer that ended the check; NaN seconds
        /// when no answer did.
        std::chrono::duration<double> RoundTrip{std::numeric_limits<double>::quiet_NaN()};
        /// The address that was checked: dotted IPv4, or IPv6 text (RFC 5952)
        /// with "%" and the interface for a scope; empty when none was
        /// found or nothing was checked.
        std::string Destination;
        /// How many echo requests left for the host (0 to 4).
        int Requests = 0;
        /// The ICMP error that ended the last attempt, if one did.
        std::optional<IcmpError> LastError;
        /// The errno value with which the system refused to send the last
        /// attempt's request (ENETUNREACH, EHOSTUNREACH, EACCES ...); 0 when
        /// it left.
        int SendError = 0;
        /// True when a stop request ended the call before the check was
        /// decided; the outcome is then `NoReply`.
        bool Stopped = false;
    };

    IPUtilities() = default;

    /// True when the host given by name or dotted IPv4 text (`127.1`,
    /// `0x7f.0.0.1` and the other forms of `inet_addr`) answers an echo
    /// request, and also when the check cannot be carried out on this system;
    /// false when no address is found or no request is answered. Waits at
    /// most 10 s plus the name look-up.
    static bool Ping(std::string_view address);

    /// Refused: one call checks one host. Braces around two texts would
    /// otherwise make one view of the memory between them.
    static bool Ping(std::initializer_list<std::string_view> addresses) = delete;

    /// The same check as `Ping`, reporting why: for dotted IPv4 text and
    /// names with an IPv4 address, `Ping` is true exactly for `Reachable`
    /// and `CheckNotPossible`. Unlike `Ping` it also takes IPv6 text (`::1`,
    /// `fe80::1%eth0`) and names with only IPv6 addresses: a name's first
    /// IPv4 address in the resolver's order where it has one, else its first
    /// IPv6 address.
    static PingOutcome CheckReachability(std::string_view address);

    /// The same check as `CheckReachability`, reporting what happened.
    /// Never throws.
    static PingReport Report(std::string_view address);

    /// Refused: one call reports on one host; `CheckReachability` takes a list.
    static PingReport Report(std::initializer_list<std::string_view> addresses) = delete;

    /// Checks every host of `addresses` at once and reports on each, in the
    /// same order: each report is what `Report` would give for that host
    /// alone, so a list of hosts takes about as long as its slowest host
    /// (10 s for one that never answers) plus the name look-ups, which are
    /// made first, one after another. Numeric addresses never reach the
    /// resolver. The same text twice is checked twice. The requests of all
    /// hosts share one socket per address family and are paced so that its
    /// buffers never
    /// overflow; up to 16384 hosts are checked at a time, and a longer list
    /// in groups of that size, one after another. Throws std::bad_alloc
    /// when the reports cannot be stored.
    static std::vector<PingReport> CheckReachability(std::span<const std::string_view> addresses);

    /// The same check as `Ping`, IPv4 only, which a stop request through
    /// `stop` (from any thread) ends within a few milliseconds: a check not
    /// yet decided then answers false. Never throws.
    static bool Ping(std::string_view address, std::stop_token stop);

    /// The same check as `Report`, which a stop request through `stop` (from
    /// any thread) ends within a few milliseconds: a check not yet decided
    /// then comes back `NoReply` with `Stopped` set. The call holds one more
    /// descriptor while it runs (an eventfd); without one to spare it looks
    /// for the request every 10 ms instead. Never throws.
    static PingReport Report(std::string_view address, std::stop_token stop);

    /// The same checks as `CheckReachability` over a list, which a stop
    /// request through `stop` ends as `Report` with a token does: the hosts
    /// not yet decided, those not yet looked up included, come back `NoReply`
    /// with `Stopped` set, and the others as they were decided. Throws
    /// std::bad_alloc when the reports cannot be stored.
    static std::vector<PingReport> CheckReachability(std::span<const std::string_view> addresses,
                                                     std::stop_token stop);

    /// Called with a host's place in the list and its report, once.
    using PingReportCallback = std::function<void(std::size_t index, const PingReport& report)>;

    /// The same checks as `CheckReachability` with a stop token, which also
    /// hand each host's report to `onReport` on the calling thread as soon
    /// as its outcome is final (in the order the hosts are decided), and
    /// still return every report in the list's order. An exception thrown by
    /// `onReport` ends the call: every socket of the call is closed, then the
    /// exception reaches the caller.
    static std::vector<PingReport> CheckReachability(std::span<const std::string_view> addresses,
                                                     std::stop_token stop,
                                                     const PingReportCallback& onReport);

    /// The list form for a braced list of texts:
    /// `CheckReachability({"localhost", "127.0.0.2"})` checks both hosts.
    static std::vector<PingReport> CheckReachability(
        std::initializer_list<std::string_view> addresses) {
        return CheckReachability(
            std::span<const std::string_view>(addresses.begin(), addresses.size()));
    }

    /// The list form for any other range of texts (`std::vector<std::string>`,
    /// `std::array<const char*, N>` ...), in its order.
    template <Detail::TextRange Addresses>
    static std::vector<PingReport> CheckReachability(const Addresses& addresses) {
        return CheckReachability(std::span<const std::string_view>(Detail::TextViews(addresses)));
    }

    /// The braced list with a stop token.
    static std::vector<PingReport> CheckReachability(
        std::initializer_list<std::string_view> addresses, std::stop_token stop) {
        return CheckReachability(
            std::span<const std::string_view>(addresses.begin(), addresses.size()),
            std::move(stop));
    }

    /// Any other range of texts with a stop token.
    template <Detail::TextRange Addresses>
    static std::vector<PingReport> CheckReachability(const Addresses& addresses,
                                                     std::stop_token stop) {
        return CheckReachability(std::span<const std::string_view>(Detail::TextViews(addresses)),
                                 std::move(stop));
    }

    /// How the list form with options checks each host.
    struct PingOptions {
        /// Requests to a host that gives no answer, one after another: 1 to
        /// 100.
        int Attempts = 4;
        /// How long each request waits for its answer: 1 ms to one hour.
        std::chrono::milliseconds Timeout{2500};
    };

    /// The checks of `CheckReachability` over a list, each host given
    /// `options.Attempts` requests of `options.Timeout` in place of four of
    /// 2.5 s: a host that never answers holds the call for Attempts ×
    /// Timeout. A stop request through `stop` ends the call as it ends the
    /// overload with a token, and `onReport`, when given, has each host's
    /// report as soon as it is final, as in the overload with a callback.
    /// Hosts are checked in groups of 65536 / Attempts, one group after
    /// another. Throws std::invalid_argument for options out of range,
    /// std::bad_alloc when the reports cannot be stored.
    static std::vector<PingReport> CheckReachability(std::span<const std::string_view> addresses,
                                                     const PingOptions& options,
                                                     std::stop_token stop = {},
                                                     const PingReportCallback& onReport = {});

    /// The same for any other range of texts, in its order.
    template <Detail::TextRange Addresses>
    static std::vector<PingReport> CheckReachability(const Addresses& addresses,
                                                     const PingOptions& options,
                                                     std::stop_token stop = {},
                                                     const PingReportCallback& onReport = {}) {
        return CheckReachability(std::span<const std::string_view>(Detail::TextViews(addresses)),
                                 options, std::move(stop), onReport);
    }

    // The service check: whether a host accepts a TCP connection on a port.

    /// What a service check found.
    enum class ServiceOutcome {
        /// The host accepted the connection.
        Open,
        /// The host answered that nothing listens on the port: a reset, or
        /// an ICMP port unreachable (ECONNREFUSED).
        Refused,
        /// No answer within the timeout, an ICMP error other than port
        /// unreachable (host unreachable, administratively prohibited ...),
        /// a connect the system refused to start (no route), or the process
        /// ran out of resources to look the name up; LastError says which.
        NoAnswer,
        /// `address` is neither numeric IPv4 or IPv6 text nor a name with an
        /// address (or its first IPv4 address is 255.255.255.255, or the text
        /// holds a NUL character). Nothing was sent.
        AddressNotFound,
        /// This system gives the process no TCP socket of the address's
        /// family (EACCES, EPERM, EAFNOSUPPORT), or no descriptor to look up
        /// the interface of an IPv6 zone (EMFILE ...). Nothing was sent.
        CheckNotPossible,
    };

    /// What one service check found, and why.
    struct ServiceReport {
        /// What the check found.
        ServiceOutcome Outcome = ServiceOutcome::NoAnswer;
        /// From the start of the connect to the answer that decided it
        /// (Open, Refused, or an ICMP error); NaN seconds when none did.
        std::chrono::duration<double> ConnectTime{std::numeric_limits<double>::quiet_NaN()};
        /// The address that was checked: dotted IPv4, or IPv6 text (with
        /// `%` and the zone as the address text gave it, a name or a number,
        /// for a scoped one); empty when none was found.
        std::string Destination;
        /// The errno value that ended the check: ECONNREFUSED, ETIMEDOUT,
        /// EHOSTUNREACH, ENETUNREACH, EMFILE ...; 0 when Open, and when no
        /// connect was made unless a look-up failed for want of resources.
        int LastError = 0;
        /// The call was stopped before this host was decided; its outcome is
        /// NoAnswer.
        bool Stopped = false;
    };

    /// Starts a TCP connection to `port` of every host of `addresses` at
    /// once and reports on each, in the same order; a connection that is
    /// made is reset at once, without sending any data. Addresses are names
    /// or numeric text: IPv4 as `Ping` reads it, or IPv6 (`::1`,
    /// `fe80::1%eth0`). Numeric text never reaches the resolver; a name is
    /// looked up first, one after another, and its resolver's first IPv4
    /// address is checked, else its first IPv6 address. Each host has
    /// `timeout` from the start of its connect; connects start 16 a
    /// millisecond, so the call takes about `timeout` plus the look-ups.
    /// Needs no privilege. Holds one descriptor per connect in flight, at
    /// most 4096; when the process runs out of descriptors a host waits for
    /// one of the call's connects to end. Throws std::invalid_argument for
    /// a timeout below 0 or above one hour, std::bad_alloc when the reports
    /// cannot be stored.
    static std::vector<ServiceReport> CheckService(
        std::span<const std::string_view> addresses, std::uint16_t port,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(2500));

    /// The same check, ended within 50 ms by a stop request on `stop`: every
    /// host not decided by then is NoAnswer with `Stopped` set. A name
    /// look-up under way is not cut short; the next one is not started.
    static std::vector<ServiceReport> CheckService(
        std::span<const std::string_view> addresses, std::uint16_t port, std::stop_token stop,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(2500));

    /// Called with a host's place in the list and its report, once.
    using ServiceReportCallback =
        std::function<void(std::size_t index, const ServiceReport& report)>;

    /// The same check with a stop token, which also hands each host's report
    /// to `onReport` on the calling thread as soon as its outcome is final
    /// (in the order the hosts are decided), and still returns every report
    /// in the list's order. An exception thrown by `onReport` ends the call:
    /// every socket of the call is closed, then the exception reaches the
    /// caller.
    static std::vector<ServiceReport> CheckService(std::span<const std::string_view> addresses,
                                                   std::uint16_t port, std::stop_token stop,
                                                   std::chrono::milliseconds timeout,
                                                   const ServiceReportCallback& onReport);

    /// The service check of one host.
    static ServiceReport CheckService(
        std::string_view address, std::uint16_t port,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(2500)) {
        return CheckService(std::span<const std::string_view>(&address, 1), port, timeout).front();
    }

    /// The list form for a braced list of texts:
    /// `CheckService({"scope1", "scope2"}, 5025)` checks both hosts.
    static std::vector<ServiceReport> CheckService(
        std::initializer_list<std::string_view> addresses, std::uint16_t port,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(2500)) {
        return CheckService(std::span<const std::string_view>(addresses.begin(), addresses.size()),
                            port, timeout);
    }

    /// The braced list with a stop token.
    static std::vector<ServiceReport> CheckService(
        std::initializer_list<std::string_view> addresses, std::uint16_t port, std::stop_token stop,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(2500)) {
        return CheckService(std::span<const std::string_view>(addresses.begin(), addresses.size()),
                            port, std::move(stop), timeout);
    }

    /// The list form for any other range of texts, in its order.
    template <Detail::TextRange Addresses>
    static std::vector<ServiceReport> CheckService(
        const Addresses& addresses, std::uint16_t port,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(2500)) {
        return CheckService(std::span<const std::string_view>(Detail::TextViews(addresses)), port,
                            timeout);
    }

    /// Any other range of texts with a stop token.
    template <Detail::TextRange Addresses>
    static std::vector<ServiceReport> CheckService(
        const Addresses& addresses, std::uint16_t port, std::stop_token stop,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(2500)) {
        return CheckService(std::span<const std::string_view>(Detail::TextViews(addresses)), port,
                            std::move(stop), timeout);
    }
};

}  // namespace Morvek::Vantra::Hardware

#endif
