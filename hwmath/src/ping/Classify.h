#pragma once

#include <cstdint>
#include <span>

#include "ping/Icmp.h"

// What one received message means to the attempt that is waiting for it. Pure
// functions over the bytes as the socket delivered them: they read only
// inside the span, whatever its length fields claim, and accept nothing that
// a packet of another host, call or attempt could match by accident.
namespace Morvek::Vantra::Hardware::detail {

enum class Verdict {
    OwnReply,  ///< the echo reply to this attempt's request
    OwnError,  ///< an ICMP error that quotes this attempt's request
    NotOurs,   ///< anything else: another call's traffic, a redirect, noise
};

/// What the waiting attempt sent.
struct Expected {
    SocketKind kind = SocketKind::Datagram;
    /// Checked on raw sockets only: a datagram socket's kernel puts its own
    /// identifier into the request and delivers only replies that carry it.
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    std::uint32_t destination = 0;  ///< network byte order
};

/// One message from the receive queue: on a raw socket the IP header and the
/// ICMP message, on a datagram socket the ICMP message alone. `source` is the
/// sender's address as the socket reported it (network byte order).
Verdict ClassifyDatagram(std::span<const std::uint8_t> datagram, std::uint32_t source,
                         const Expected& expected);

/// What the kernel reports with an entry of the error queue (IP_RECVERR): the
/// sock_extended_err fields and the destination of the request it quotes.
struct ErrorReport {
    std::uint8_t origin = 0;  ///< SO_EE_ORIGIN_*
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    std::uint32_t destination = 0;  ///< network byte order
};

/// One entry of the error queue: `quoted` holds the ICMP header of the
/// request that the error is about, as the kernel returns it.
Verdict ClassifyError(std::span<const std::uint8_t> quoted, const ErrorReport& report,
                      const Expected& expected);

}  // namespace Morvek::Vantra::Hardware::detail
