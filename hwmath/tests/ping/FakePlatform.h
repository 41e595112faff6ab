#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Packets.h"
#include "ping/Platform.h"

// A system for the reachability check that plays a script: which sockets
// open, what the resolver knows, and what arrives after each request, on a
// clock of its own that jumps to the next arrival or to the end of a wait, so
// that four timeouts take no time at all.
namespace PingTest {

using namespace std::chrono_literals;
using Morvek::Vantra::Hardware::detail::SocketKind;

/// What can arrive after a request. "Queued" ones land in the error queue,
/// the others in the receive queue.
enum class Packet {
    Reply,                 ///< the answer to the request
    ReplyWithPayload,      ///< the answer, with data after the nonce that the request did not have
    ReplyOtherNonce,       ///< right identifier, sequence and source, wrong nonce: a guess
    ReplyWithoutNonce,     ///< right identifier, sequence and source, no payload
    ReplyOtherSequence,    ///< an answer to a request this call did not send
    ReplyOtherIdentifier,  ///< another call's answer (raw sockets see them)
    ReplyOtherSource,      ///< an answer from another host
    ReplyBadChecksum,      ///< the answer, damaged on the way
    ReplyNonZeroCode,
    RequestLooped,  ///< the request itself, as a raw socket sees it on loopback
    Garbage,        ///< three bytes
    Truncated,      ///< the answer with 3000 bytes of data: more than any buffer holds
    Unreachable,    ///< host unreachable, as a raw socket receives the error
    UnreachableQueued,
    TimeExceededQueued,
    ParameterProblemQueued,
    RedirectQueued,
    SourceQuenchQueued,
    QueuedOtherSequence,     ///< host unreachable about a request this call did not send
    QueuedOtherDestination,  ///< host unreachable about a request to another host
    QueuedOtherNonce,        ///< host unreachable quoting the right header, another nonce
    QueuedShortQuote,        ///< host unreachable quoting only the 8-byte header (RFC 792)
    QueuedLocalOrigin,       ///< an error the local stack raised, not ICMP
    SocketError,             ///< a pending socket error alone, no queue entry
    /// What a hostile host that sees this request can forge for another's:
    /// a reply from `victim` with this request's identifier and nonce and its
    /// sequence number plus `offset`, ...
    SpoofedReply,
    /// ... or host unreachable from this request's destination quoting such
    /// a request to `victim`.
    SpoofedErrorQueued,
};

struct Arrival {
    std::chrono::nanoseconds after;  ///< since the request was sent
    Packet packet;
    std::uint32_t victim = 0;  ///< of the spoofed packets
    int offset = 0;
};

struct Script {
    int datagramOpenError = 0;  ///< errno for opening a datagram socket, 0 opens
    int rawOpenError = 0;
    /// The option (level, name) that setsockopt refuses.
    std::optional<std::pair<int, int>> failingOption{};
    std::map<std::string, std::uint32_t> names{};  ///< the resolver's first address of each
    /// Names whose look-up fails for want of descriptors or memory.
    std::vector<std::string> exhausted{};
    /// What arrives after the first, second, ... request.
    std::vector<std::vector<Arrival>> arrivals{};
    /// What arrives after the first, second, ... request to each destination.
    std::map<std::uint32_t, std::vector<std::vector<Arrival>>> byDestination{};
    std::vector<int> sendErrors{};  ///< errno of the first, second, ... send
    /// Interrupted waits (EINTR), each after this much time passed.
    std::vector<std::chrono::nanoseconds> interruptions{};
    /// A redirect in the error queue and this pending error, before any send.
    int pendingAtOpen = 0;
    /// The first so many sends each meet the pending error of a forged error
    /// about no request, which lands in the error queue just before them, as
    /// under a flood: the send fails with it and clears it.
    int floodedSends = 0;
    /// Sends (0 the first) that meet the pending error of an error whose
    /// queue entry an earlier read took: the kernel queues an error before
    /// it sets the pending error, and the read came between the two.
    std::vector<std::size_t> lateErrors{};
    /// Seeds the bits that Random hands out (splitmix64), so that a script
    /// always draws the same ones.
    std::uint64_t random = 0x5eed1234;
    /// Requests a stop through this source when the clock reaches `stopAt`
    /// (since the start), as another thread would.
    std::stop_source* stopper = nullptr;
    std::chrono::nanoseconds stopAt{0};
    int wakeUpOpenError = 0;  ///< errno for opening the wake-up descriptor
};

/// The addresses of the scene: this host, a router, the host that answers.
inline constexpr std::uint32_t kLocal = Address(198, 18, 0, 1);
inline constexpr std::uint32_t kRouter = Address(198, 18, 0, 254);
inline constexpr std::uint32_t kOther = Address(198, 18, 1, 99);

/// The identifier that a datagram socket's kernel writes into requests.
inline constexpr std::uint16_t kKernelIdentifier = 0x4b1d;

struct SentRequest {
    std::chrono::nanoseconds at;
    Bytes packet;
    std::uint32_t destination;
};

struct OptionSet {
    int level, name, value;
};

class FakePlatform final : public Morvek::Vantra::Hardware::detail::Platform {
public:
    explicit FakePlatform(Script script);

    Morvek::Vantra::Hardware::detail::Opened Open(SocketKind kind, bool v6) override;
    int SetOptionBytes(int fd, int level, int name, std::span<const std::uint8_t> value) override;
    int SetOption(int fd, int level, int name, int value) override;
    int SendTo(int fd, std::span<const std::uint8_t> packet,
               const Morvek::Vantra::Hardware::detail::Address& destination) override;
    Morvek::Vantra::Hardware::detail::Polled Poll(int fd, int fd6, int wakeFd,
                                                  int timeoutMs) override;
    Morvek::Vantra::Hardware::detail::Opened OpenWakeUp() override;
    void WakeUp(int fd) override;
    Morvek::Vantra::Hardware::detail::Received Receive(int fd,
                                                       std::span<std::uint8_t> buffer) override;
    Morvek::Vantra::Hardware::detail::QueuedError ReceiveError(
        int fd, std::span<std::uint8_t> buffer) override;
    int TakeSocketError(int fd) override;
    void Close(int fd) override;
    Morvek::Vantra::Hardware::detail::Resolution Resolve(const std::string& name,
                                                         bool v4Only) override;
    std::chrono::nanoseconds Now() override;
    void Random(std::span<std::uint8_t> bytes) override;

    /// Time since the fake was made.
    std::chrono::nanoseconds Elapsed() const { return now_ - kStart; }

    /// Every call but Now and Random, in order: "open raw", "close 3", ...
    std::vector<std::string> calls;
    std::vector<std::string> resolved;
    std::vector<SentRequest> sent;
    std::vector<OptionSet> options;
    std::optional<SocketKind> kind;  ///< of the socket that opened
    int opened = -1;                 ///< its descriptor

private:
    enum class Channel { ReceiveQueue, ErrorQueue, SocketErrorOnly };
    struct Event {
        Channel channel = Channel::ReceiveQueue;
        Bytes bytes;
        std::uint32_t source = 0;
        Morvek::Vantra::Hardware::detail::ErrorReport report;
        int error = 0;  ///< the socket error it raises
    };

    static constexpr std::chrono::nanoseconds kStart = 1000s;
    // A wait that never ends fails the test instead of hanging it.
    static constexpr int kMaxPolls = 100000;

    Event Make(const Arrival& arrival, const Bytes& request, std::uint32_t destination) const;
    void Deliver();
    Morvek::Vantra::Hardware::detail::Polled PollSocket(int fd, int timeoutMs);
    short Ready() const;

    Script script_;
    std::chrono::nanoseconds now_ = kStart;
    std::multimap<std::chrono::nanoseconds, Event> scheduled_;
    std::deque<Event> received_;
    std::deque<Event> errors_;
    std::map<std::uint32_t, std::size_t> sentTo_;
    int socketError_ = 0;
    int floodedSends_ = 0;
    int polls_ = 0;
    std::uint64_t randomState_ = 0;
    bool woken_ = false;
};

}  // namespace PingTest
