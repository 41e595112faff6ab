#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ping/Icmp.h"
#include "ping/Platform.h"

// What one received message says about the requests of a socket. Pure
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
    std::uint16_t sequence = 0;  ///< the number the request was found by
    Address destination;
    std::uint64_t nonce = 0;  ///< the request's payload
};

/// An echo reply, or an ICMP error that quotes an echo request: which
/// request it is about, and for an error, what it said and who said it.
struct Answer {
    Verdict kind = Verdict::NotOurs;  ///< OwnReply or OwnError for the request it names
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    Address destination;    ///< the request's: a reply's sender, an error's quoted one
    std::uint8_t type = 0;  ///< of an error
    std::uint8_t code = 0;
    Address sender;  ///< of an error; all zero when unknown
    /// The nonce that a reply echoes or an error quotes; none when the
    /// message holds fewer than kNonceSize bytes of payload.
    std::optional<std::uint64_t> nonce;
};

/// One message from the receive queue of a socket of `kind`: on a raw IPv4
/// socket the IP header and the ICMP message, on a datagram socket and on
/// any ICMPv6 socket the ICMP message alone (the kernel has checked an
/// ICMPv6 message's sum). `source` is the sender's address as the socket
/// reported it; an IPv6 one means an ICMPv6 socket.
std::optional<Answer> ReadDatagram(std::span<const std::uint8_t> datagram, const Address& source,
                                   SocketKind kind);

/// One entry of the error queue: `quoted` holds the ICMP header of the
/// request that the error is about, as the kernel returns it; an IPv6
/// destination in `report` means an ICMPv6 error. Advice (a
/// redirect, a source quench) and errors of the local stack are no answer.
std::optional<Answer> ReadError(std::span<const std::uint8_t> quoted, const ErrorReport& report);

/// What `answer` means to the attempt that sent `expected`: its own only
/// with the request's destination and nonce (and on a raw socket its
/// identifier). The channel finds the request by the answer's sequence
/// number, so that number always matches; the destination and the nonce,
/// which a host of the list cannot predict for another's request, decide.
Verdict Judge(const std::optional<Answer>& answer, const Expected& expected);

}  // namespace Morvek::Vantra::Hardware::detail
