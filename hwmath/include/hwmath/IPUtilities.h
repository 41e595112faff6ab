#pragma once

#include <hwmath/Export.h>
#include <hwmath/Version.h>

#include <string_view>

namespace Morvek::Vantra::Hardware {

/// Whether a network host answers ICMP echo requests (IPv4). Every call opens
/// what it needs, sends at most four echo requests of 2500 ms each, one after
/// the other, releases everything and returns; nothing is kept between calls,
/// and any number of threads may check at once.
class HWMATH_API IPUtilities {
public:
    /// What a reachability check found.
    enum class PingOutcome {
        /// The host answered one of the echo requests.
        Reachable,
        /// None of the four requests was answered: each timed out, was
        /// refused by an ICMP error or could not be sent; or the process ran
        /// out of resources to open an echo socket.
        NoReply,
        /// `address` is neither dotted IPv4 text nor a name with an IPv4
        /// address (or its first address is 255.255.255.255, or the text holds
        /// a NUL character). No request was sent.
        AddressNotFound,
        /// This system does not let the process send ICMP echo requests at
        /// all, so nothing was checked: `address` was not even looked at.
        CheckNotPossible,
    };

    IPUtilities() = default;

    /// True when the host given by name or dotted IPv4 text (`127.1`,
    /// `0x7f.0.0.1` and the other forms of `inet_addr`) answers an echo
    /// request, and also when the check cannot be carried out on this system;
    /// false when no address is found or no request is answered. Waits at
    /// most 10 s plus the name look-up.
    static bool Ping(std::string_view address);

    /// The same check as `Ping`, reporting why: `Ping` is true exactly for
    /// `Reachable` and `CheckNotPossible`.
    static PingOutcome CheckReachability(std::string_view address);
};

}  // namespace Morvek::Vantra::Hardware
