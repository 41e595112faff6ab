#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ping/Classify.h"
#include "ping/Platform.h"

namespace Morvek::Vantra::Hardware::detail {

/// An answer to one of a channel's requests, as it arrived.
struct Arrival {
    std::size_t request = 0;  ///< the number the channel gave the request
    Answer answer;
    std::chrono::nanoseconds at{0};  ///< when it was read
};

/// Echo requests and what comes back for them, over one ICMP socket: a
/// datagram socket where the system allows it, else a raw one, set up with
/// the request options of every check. The channel numbers its requests in
/// the order they are handed to the system, and an arrival counts only when
/// it answers one of them, from or about that request's destination, with its
/// nonce. Every request has a sequence number of its own, drawn at random
/// from those the channel has not used (so a channel carries at most
/// kMaxRequests), and a random nonce: a host that sees its own requests
/// learns nothing about the others'. Another system needs only a channel of
/// its own. The socket is closed when the channel ends.
class EchoChannel {
public:
    static constexpr std::size_t kMaxRequests = 65536;

    enum class State {
        Open,
        /// The system refuses or lacks the facility itself.
        Unavailable,
        /// It ran out of a resource, or refused an option.
        Failed,
    };

    enum class Sent {
        Left,
        /// The socket's buffer is full (EAGAIN, ENOBUFS): nothing was sent and
        /// no number given; the same request may be tried again later.
        Blocked,
        /// The system refused the request (no route, say): `error` says why.
        Failed,
    };

    struct SendResult {
        Sent status = Sent::Failed;
        int error = 0;
        std::size_t request = 0;         ///< the number given, unless blocked
        std::chrono::nanoseconds at{0};  ///< when it was handed over
    };

    /// The identifier of the channel's requests is random too: raw sockets
    /// of all processes see every reply.
    explicit EchoChannel(Platform& platform);
    EchoChannel(const EchoChannel&) = delete;
    EchoChannel& operator=(const EchoChannel&) = delete;
    ~EchoChannel();

    /// Of the IPv4 socket, which the channel opens at once.
    State Status() const { return state_; }
    /// Opens the ICMPv6 socket, once, for the IPv6 destinations.
    State OpenV6();

    /// Sends the next echo request to `destination`. The channel must be
    /// open for its family and have sent fewer than kMaxRequests.
    SendResult Send(const Address& destination);

    /// Waits until something answers one of the requests, `wakeFd` (if not
    /// negative) becomes readable, or until `deadline` (on the platform's
    /// clock); strays and interruptions do not end the wait. False when the
    /// socket itself failed.
    bool Wait(std::chrono::nanoseconds deadline, int wakeFd);

    /// The answers read since the last call, in the order they were read.
    std::vector<Arrival> TakeArrivals();

private:
    struct Socket {
        int fd = -1;
        SocketKind kind = SocketKind::Datagram;
        bool v6 = false;
    };

    State OpenSocket(Socket& socket, bool v6);
    bool Configure(const Socket& socket);
    void SizeBuffers(int fd);
    // The identity, which DrawNext shuffles; false without the memory.
    bool MakeShuffle();
    // Random bits from the system, drawn in batches.
    std::uint64_t RandomBits();
    // Picks the sequence number and nonce of the next request: a step of a
    // Fisher-Yates shuffle of all sequence numbers, made only when needed.
    void DrawNext();
    // Reads the error queue and clears the pending error; true when the
    // queue held anything.
    bool ReadErrors(const Socket& socket);
    void ReadMessages(const Socket& socket);
    void Keep(const std::optional<Answer>& answer, SocketKind kind);

    Platform& platform_;
    std::array<Socket, 2> sockets_{};  ///< IPv4, IPv6
    State state_ = State::Failed;
    State state6_ = State::Failed;
    bool triedV6_ = false;
    std::uint16_t identifier_ = 0;
    /// sequences_[n] is request n's sequence number; requestOf_ the inverse.
    std::vector<std::uint16_t> sequences_;
    std::vector<std::uint16_t> requestOf_;
    bool drawn_ = false;  ///< the next request's number and nonce are drawn
    std::uint64_t nextNonce_ = 0;
    std::vector<Address> destinations_;  ///< of each request, by number
    std::vector<std::uint64_t> nonces_;  ///< of each request, by number
    std::array<std::uint64_t, 64> pool_{};
    std::size_t poolUsed_ = 64;
    std::vector<Arrival> arrivals_;
};

}  // namespace Morvek::Vantra::Hardware::detail
